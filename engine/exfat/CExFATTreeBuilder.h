#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/exfat/ExFatEntrySet.h"
#include "engine/fat/FatDirectorySectorSet.h"

class CExFATAllocationBitmap;
class CExFATSearchedPartitionInfo;
class CExFATTable;
class CFATDataRun;
class CNode;
class CRootNode;
class IDevice;
class iSearch;

// Opens one exFAT candidate into a tree of found files: the root directory and every folder
// below it, live and deleted entry sets alike (the files of a deleted folder count as
// deleted), then the directory clusters the scan saw that no folder of that tree holds: the
// folders of an earlier format of the volume. Those are put back under the folder whose entry
// set points at their first cluster (exFAT folders have no "." or ".." entries), or under
// "Extra Found Files" when no such folder is left. Lives for one build.
//
// Every cluster is read as a directory at most once, and a chain is followed at most as far
// as its file's length, so the cost stays linear in the disk whatever it holds.
class CExFATTreeBuilder {
public:
    // A directory is read up to this many bytes (exFAT allows 256 MiB; a camera's hold a few).
    static constexpr uint64_t kMaxDirectoryBytes = uint64_t(16) << 20;

    CExFATTreeBuilder(iSearch* panel, IDevice* device, const CExFATSearchedPartitionInfo& candidate);
    ~CExFATTreeBuilder();
    CExFATTreeBuilder(const CExFATTreeBuilder&) = delete;
    CExFATTreeBuilder& operator=(const CExFATTreeBuilder&) = delete;

    // The tree, or null (probe mode, or no memory).
    CRootNode* BuildTree(const FatDirectorySectorSet& directories, uint64_t step);

    // Exposed for tests: the sectors (counted from the cluster heap) of `length` bytes from
    // `firstCluster`, contiguous or along the FAT chain. A chain that ends early, loops or
    // leaves the volume is cut there and the rest taken as following on (in a lost folder: in
    // the clusters no known file holds); a run that would pass the volume's end stops there.
    // Either adds kStatusChainCut to `status`. Null for a length of 0 or a first cluster
    // outside the volume.
    std::unique_ptr<CFATDataRun> BuildDataRun(uint32_t firstCluster, uint64_t length, bool followFat,
                                              uint16_t& status);

private:
    // The entry sets of one directory cluster that no folder of the live tree holds.
    struct LostCluster {
        std::vector<ExFatEntrySet> sets;
        uint32_t start = 0;        // the first cluster of the folder it belongs to
        CNode* folder = nullptr;   // that folder's node, on the first cluster's record
    };

    CRootNode* CreateRoot();
    CNode* CreateFolderNode(const char* name, uint16_t status, uint32_t firstCluster);
    CNode* GetExtraNode();
    bool IsCluster(uint64_t cluster) const { return cluster >= 2 && cluster - 2 < m_nClusterCount; }
    uint64_t ClusterBytes() const { return uint64_t(512) << m_nClusterShift; }
    bool ReadCluster(uint32_t cluster, uint8_t* buffer);
    // The bytes of a directory: `length` bytes from its first cluster (0: as far as its chain
    // goes), stopping at a cluster read as a directory before.
    std::vector<uint8_t> ReadDirectory(uint32_t firstCluster, uint64_t length, bool followFat);
    void WalkLiveTree();
    void ParseDirectory(CNode* folder, const std::vector<uint8_t>& bytes, bool isRoot,
                        std::vector<std::pair<CNode*, ExFatEntrySet>>& subfolders);
    void ReadRootEntry(const uint8_t* entry);
    CNode* AddEntrySet(CNode* folder, const ExFatEntrySet& set);
    void MarkOverwritten();
    void CollectLostClusters(const FatDirectorySectorSet& directories);
    void PlaceLostFolders();
    void ReportProgress(uint64_t k);
    void ClaimClusters(uint64_t first, uint64_t count);
    void ClaimKnownClusters();
    // Appends up to `count` clusters from `cluster` on that no file is known to hold, claiming
    // them; the number appended.
    uint64_t TakeUnclaimed(uint64_t cluster, uint64_t count, CFATDataRun& runs);

    iSearch* m_pPanel;
    IDevice* m_pDevice;
    uint64_t m_nVolumeStart;
    uint64_t m_nHeapStart;
    uint64_t m_nVolumeSectors;
    uint32_t m_nClusterCount;
    uint32_t m_nRootCluster;
    uint8_t m_nClusterShift;
    std::unique_ptr<CExFATTable> m_pTable;
    std::unique_ptr<CExFATAllocationBitmap> m_pBitmap;
    uint32_t m_nBitmapCluster = 0;
    uint64_t m_nBitmapLength = 0;
    CRootNode* m_pRoot = nullptr;
    CNode* m_pExtra = nullptr;
    std::unordered_set<uint32_t> m_Visited;  // clusters read as directories
    std::vector<CNode*> m_DeletedFiles;       // checked against the bitmap at the end
    std::map<uint32_t, LostCluster> m_Lost;
    // While the files of lost folders are placed: the clusters known to be held (first -> end),
    // by folders and by the contiguous files of the old entries. A chain the format cleared
    // goes on in the clusters none of them holds, as the driver took them when it wrote it.
    bool m_bUseClaims = false;
    std::map<uint64_t, uint64_t> m_Claimed;
};

// Builds the tree of an exFAT candidate (see CExFATTreeBuilder) and removes the folders left
// empty; null in probe mode or when nothing could be built.
CRootNode* BuildExFatTree(iSearch* panel, const FatDirectorySectorSet& directories,
                          const CExFATSearchedPartitionInfo& candidate, IDevice* device, uint64_t step);

// Runs BuildExFatTree on a worker thread while the calling thread keeps its windows alive;
// null when the thread cannot be started.
CRootNode* StartExFatTreeWorker(iSearch* panel, const FatDirectorySectorSet& directories,
                                const CExFATSearchedPartitionInfo& candidate, IDevice* device, uint64_t step);
