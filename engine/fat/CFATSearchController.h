#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/fat/CFATSearchedPartitionInfo.h"
#include "engine/fat/FatDirectorySectorSet.h"
#include "engine/search/IFileSystemSearchController.h"

// A file named in a FAT directory entry, kept to compare with the carving hits.
struct CFileEntryInfo {
    uint16_t m_nTypeId = 0;         // carving type id of its extension; 0 when unknown
    uint64_t m_nFirstCluster = 0;   // the entry's cluster minus 2
    uint64_t m_nEntrySector = 0;    // sector of the directory entry
};

// Fills the entry for a file of that name; false (entry untouched) when the cluster or the
// sector has its top bit set. Counts the file in the found-file counters by its extension.
bool MakeFileEntryInfo(CFileEntryInfo& entry, const char* name, int length, uint64_t cluster, uint64_t sector);

// The FAT search controller: looks at every sector of a scan for FAT boot sectors (and
// FAT32 backups), for the first sectors of FAT copies where a boot sector said they would be,
// and for directory sectors, whose "." entry tells where a volume's data area must begin.
// At the end of a run the candidates are scored and handed over with the list.
class CFATSearchController : public IFileSystemSearchController {
public:
    static constexpr int kSectorBytes = 512;

    CFATSearchController();
    ~CFATSearchController() override;

    void SetDevice(IDevice* device) override { m_pDevice = device; }
    void SetBlockSectors(int sectorsPerBlock) override { m_nBlockSectors = sectorsPerBlock; }
    void ResetSearch() override;
    void FinishSearch(iSearch* /*panel*/) override {}
    int ExamineSectors(const unsigned char* buffer, uint64_t firstSector, uint64_t sectorCount,
                       SearchSnapshotInfo* snapshot) override;
    int GetKind() override { return kFat; }
    void GetFoundPartitions(PartitionList& list, IDevice* device) override;
    void SetRawFileInfoList(CRawFileInfoList* list) override { m_pRawFileList = list; }
    void SetProgressStep(uint64_t step) override { m_nProgressStep = step; }
    void SaveState(IRSData& archive) override;
    void LoadState(IRSData& archive) override;
    CRootNode* OpenPartition(CSearchedPartitionInfo* candidate, IDevice* device, iSearch* panel) override;
    bool SupportsFileSystem(int fileSystemKind) override { return fileSystemKind >= 1 && fileSystemKind <= 3; }
    uint64_t UndecidedFrom() override { return m_nUndecidedFrom; }

    const FatDirectorySectorSet& DirectorySectors() const { return m_DirectorySectors; }
    size_t CandidateCount() const { return m_Candidates.size(); }

private:
    using Candidate = CFATSearchedPartitionInfo;

    void ExamineSector(const uint8_t* sector, uint64_t s, SearchSnapshotInfo* snapshot);
    void ExamineDirectorySector(const uint8_t* sector, uint64_t s, SearchSnapshotInfo* snapshot);
    bool AnalyseBootSector(uint64_t s, const uint8_t* sector);
    std::unique_ptr<Candidate> MakeCandidateFromBootSector(uint64_t volumeStart, const uint8_t* sector, bool backup);
    // Keeps a candidate unless the list is full (false: dropped).
    bool AddCandidate(std::shared_ptr<Candidate> candidate);
    void InsertWithFatPositions(std::unique_ptr<Candidate> candidate);
    void MarkFatCopyFound(uint64_t s);
    void InferPartitionFromDirectory(uint64_t s, uint32_t dotCluster);
    std::unique_ptr<Candidate> MakeCandidateFromDirectory(uint64_t s, uint32_t dotCluster, uint32_t spc,
                                                          uint32_t largestCluster);
    struct FatFit {
        int type = 0;
        uint64_t clusters = 0;
        uint64_t sectorsPerFat = 0;
    };
    FatFit InferFatType(uint64_t dataStart, uint32_t spc, uint32_t largestCluster);
    struct DataAreaVerdict {
        bool directory = false;        // the guessed data area starts with a directory
        uint32_t largestCluster = 0;   // the analysis's largest cluster when it does
        bool undecided = false;        // the disk stopped responding: nothing is known
    };
    DataAreaVerdict AnalyseDataAreaStart(uint64_t dataStart, uint32_t spc);
    Candidate* FindCandidate(uint64_t firstSector, uint32_t spc);
    void AddFileEntries(const uint8_t* sector, uint64_t s);
    uint64_t CountFileHits(const Candidate& candidate) const;
    void ClearEvidence();
    uint64_t DeviceSectors();

    uint64_t m_nProgressStep = 0;
    int m_nBlockSectors = 0;
    uint64_t m_nUndecidedFrom = kNothingUndecided;
    IDevice* m_pDevice = nullptr;
    CRawFileInfoList* m_pRawFileList = nullptr;
    // By first sector; shared with the found-partition list once handed over, so that a paused
    // scan goes on adding evidence to the candidates it has shown.
    std::multimap<uint64_t, std::shared_ptr<Candidate>> m_Candidates;
    std::multimap<uint64_t, Candidate*> m_ExpectedFats;
    FatDirectorySectorSet m_DirectorySectors;
    std::vector<CFileEntryInfo> m_FileEntries;
    // What the disk says of a guessed data area, by first sector x 256 + sectors per cluster:
    // every folder of a volume guesses the same places, and the disk does not change in a scan.
    std::unordered_map<uint64_t, DataAreaVerdict> m_DataAreaVerdicts;
};
