#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "engine/exfat/CExFATSearchedPartitionInfo.h"
#include "engine/fat/FatDirectorySectorSet.h"
#include "engine/search/IFileSystemSearchController.h"

class CExFATBootSector;

// The exFAT search controller: looks at every sector of a scan for exFAT boot regions (the
// main one and the backup twelve sectors on, each checked by its checksum sector), for the
// first sectors of FATs and root directories where a boot sector said they would be, and for
// directory clusters, sectors that begin with an entry set whose checksum holds (maybe after
// the last entries of a set begun before): the folders
// a quick format left behind are found by those. At the end of a run the candidates with a
// FAT or a root directory seen are scored and handed over with the list.
//
// Each sector costs a test of its first byte unless that byte is one of the few that begin
// these structures (0xEB, 0xF8, 0x85, 0x05, 0x83, 0x03, 0x81, and 0xC0, 0xC1, 0x40, 0x41 where a
// folder's cluster begins inside a set).
class CExFATSearchController : public IFileSystemSearchController {
public:
    static constexpr int kSectorBytes = 512;

    CExFATSearchController();
    ~CExFATSearchController() override;

    void SetDevice(IDevice* device) override { m_pDevice = device; }
    void SetBlockSectors(int /*sectorsPerBlock*/) override {}
    void ResetSearch() override;
    void FinishSearch(iSearch* /*panel*/) override {}
    int ExamineSectors(const unsigned char* buffer, uint64_t firstSector, uint64_t sectorCount,
                       SearchSnapshotInfo* snapshot) override;
    int GetKind() override { return kExFat; }
    void GetFoundPartitions(PartitionList& list, IDevice* device) override;
    void SetRawFileInfoList(CRawFileInfoList* /*list*/) override {}
    void SetProgressStep(uint64_t step) override { m_nProgressStep = step; }
    void SaveState(IRSData& archive) override;
    void LoadState(IRSData& archive) override;
    CRootNode* OpenPartition(CSearchedPartitionInfo* candidate, IDevice* device, iSearch* panel) override;
    bool SupportsFileSystem(int fileSystemKind) override;
    uint64_t UndecidedFrom() override { return m_nUndecidedFrom; }

    // The sectors that begin with an entry set (their clusters all ones).
    const FatDirectorySectorSet& DirectorySectors() const { return m_DirectorySectors; }
    size_t CandidateCount() const { return m_Candidates.size(); }

private:
    using Candidate = CExFATSearchedPartitionInfo;

    void ExamineSector(const uint8_t* buffer, uint64_t index, uint64_t count, uint64_t s);
    void AnalyseBootRegion(const uint8_t* buffer, uint64_t index, uint64_t count, uint64_t s);
    void AddCandidate(uint64_t volumeStart, const CExFATBootSector& boot, uint32_t flag);
    Candidate* FindCandidate(uint64_t volumeStart, uint32_t serial);
    void MarkFatFound(uint64_t s);
    uint64_t CountDirectoryHits(const Candidate& c) const;
    void ClearEvidence();

    uint64_t m_nProgressStep = 0;
    uint64_t m_nUndecidedFrom = kNothingUndecided;
    IDevice* m_pDevice = nullptr;
    // By volume start; shared with the found-partition list once handed over.
    std::multimap<uint64_t, std::shared_ptr<Candidate>> m_Candidates;
    std::multimap<uint64_t, Candidate*> m_ExpectedFats;
    std::set<uint64_t> m_RootSectors;
    FatDirectorySectorSet m_DirectorySectors;
};
