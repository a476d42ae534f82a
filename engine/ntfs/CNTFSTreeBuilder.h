#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/ntfs/CNTFSFileProperties.h"
#include "engine/ntfs/NtfsEvidence.h"

class CNode;
class CRawFileInfoList;
class CRootNode;
class CSearchedPartitionInfo;
class CSearchedNTFSPartitionInfo;
class IDevice;
class iSearch;
class MftRecordSet;

// Opens a found NTFS partition into a tree of its folders and image files: re-reads the FILE
// records the scan saw inside it, describes each base record, links the descriptions by their
// parent references from the root folder (record 5) down, and gathers records whose parents
// cannot be reached into numbered group folders. Deleted records are listed and marked.
//
// In probe mode (`m_nListingMode` 0) it builds nothing and only tells, in
// `m_bProbeNtfsFileFound`, whether the partition holds usable files.
class CNTFSTreeBuilder {
public:
    static constexpr uint64_t kUnknown = ~uint64_t{0};
    // Orphans per group folder.
    static constexpr size_t kGroupSize = 299;

    CNTFSTreeBuilder() = default;
    ~CNTFSTreeBuilder();
    CNTFSTreeBuilder(const CNTFSTreeBuilder&) = delete;
    CNTFSTreeBuilder& operator=(const CNTFSTreeBuilder&) = delete;

    // Builds on a worker thread while the calling thread keeps its windows alive; the root
    // (owned by the caller) or null.
    CRootNode* Run(const MftEvidenceList& evidence, const RecordRangeList& ranges, CSearchedPartitionInfo* candidate,
                   CRawFileInfoList* rawFiles, IDevice* device, iSearch* panel, uint64_t progressStep);

    // One described base FILE record.
    struct Description {
        bool directory = false;
        uint64_t sector = 0;
        uint64_t parent = kUnknown;
        uint64_t own = kUnknown;
        std::unique_ptr<CNTFSFileProperties> properties;
    };

    // Describes one record (`size` bytes available, on-disk form; left as it came) found at
    // `sector`: null for records that fail the checks, metadata files, files that are no
    // images, and records whose data cannot lie in the volume. Public for the fuzz target.
    std::unique_ptr<Description> DescribeRecord(uint8_t* record, size_t size, uint64_t sector, size_t offsetInSector,
                                                const MftEvidence* mft);

    // Sets the volume the builder works on (done by Run).
    void SetVolume(uint64_t start, uint8_t sectorsPerCluster, uint64_t clusters, IDevice* device);

    // Links descriptions whose parents cannot be reached from the root: orphan folders adopt
    // the orphans whose parent they are, never closing a cycle, and the rest go into numbered
    // group folders under `groupParent`, or under a "NoName" folder that is returned (null
    // when nothing is left). Public for the tests.
    CNode* LinkOrphans(std::vector<std::unique_ptr<Description>>& orphans, CNode* groupParent);

private:
    // Records start in the first `count` sectors; `read` sectors are read so that the last
    // record lies whole in the window.
    struct Window {
        uint64_t first;
        uint32_t count;
        uint32_t read;
    };
    struct MftEntry {
        const MftEvidence* mft = nullptr;
        std::vector<std::unique_ptr<Description>> descriptions;
        CNode* node = nullptr;  // collects the entry's tree; owned
    };

    void BuildNtfsTree();
    void SelectMftEvidence();
    std::vector<Window> CollectWindows() const;
    void WalkRecordWindows();
    void ProcessWindow(const Window& w);
    void ExamineRecord(uint8_t* record, size_t size, uint64_t sector, size_t offsetInSector);
    MftEntry* FindOwningMft(uint64_t sector);
    uint64_t RecordNumberOfSector(const MftEvidence& mft, uint64_t sector, size_t offsetInSector) const;
    std::unique_ptr<CNTFSFileProperties> MakeFileProperties(MftRecordSet& set, uint64_t reference, uint64_t& parent);
    void Probe(Description& d);
    void ListDescription(MftEntry* entry, std::unique_ptr<Description> d);
    void BuildEntryTree(MftEntry& entry);
    void GroupIntoFolders(const std::vector<CNode*>& orphans, CNode* parent);
    CNode* MakeNode(std::unique_ptr<Description> d);
    void ReportProgress(bool linking);
    void FreeLeftovers();

    std::vector<MftEntry> m_Entries;
    std::vector<std::unique_ptr<Description>> m_Outside;
    uint64_t m_nStart = 0;
    uint8_t m_nSectorsPerCluster = 0;
    uint64_t m_nClusters = 0;
    IDevice* m_pDevice = nullptr;
    iSearch* m_pPanel = nullptr;
    CSearchedNTFSPartitionInfo* m_pCandidate = nullptr;
    uint64_t m_nProgressStep = 0;
    const MftEvidenceList* m_pEvidence = nullptr;
    const RecordRangeList* m_pRanges = nullptr;
    int m_nBytesPerSector = 512;
    CRootNode* m_pRoot = nullptr;
    std::vector<uint8_t> m_Buffer;  // one window of records
};

// A made-up folder: attributes 0x10, size 0, no runs.
std::unique_ptr<CNTFSFileProperties> MakeFolderProperties(const char* name, uint8_t statusFlags);
