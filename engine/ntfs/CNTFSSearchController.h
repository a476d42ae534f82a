#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/ntfs/DirectoryEvidence.h"
#include "engine/ntfs/LogFileFinder.h"
#include "engine/ntfs/MetadataFileFinder.h"
#include "engine/ntfs/MftRecordCollector.h"
#include "engine/ntfs/NtfsCandidateSet.h"
#include "engine/ntfs/NtfsEvidence.h"
#include "engine/search/IFileSystemSearchController.h"

// The NTFS search controller: cuts every block of a scan into 512-byte pieces, recognises NTFS
// boot sectors, $LogFile restart pages, index records, MFT FILE records and the content of
// $AttrDef and $UpCase in them, and hands them to the evidence finders, which turn them into
// candidate partitions. When the scan ends it scores and prunes the candidates; it opens a
// chosen one into a tree of found files through the NTFS tree builder.
//
// The block the scan hands over is read-only: records are checked and fixed up in copies, and
// the copies that carry a record across the boundary of two blocks belong to the controller.
class CNTFSSearchController : public IFileSystemSearchController {
public:
    CNTFSSearchController();
    ~CNTFSSearchController() override;

    void SetDevice(IDevice* device) override { m_pDevice = device; }
    void SetBlockSectors(int /*sectorsPerBlock*/) override {}
    void ResetSearch() override;
    void FinishSearch(iSearch* panel) override;
    int ExamineSectors(const unsigned char* buffer, uint64_t firstSector, uint64_t sectorCount,
                       SearchSnapshotInfo* snapshot) override;
    int GetKind() override { return kNtfs; }
    void GetFoundPartitions(PartitionList& list, IDevice* device) override;
    void SetRawFileInfoList(CRawFileInfoList* list) override { m_pRawFileList = list; }
    void SetProgressStep(uint64_t step) override { m_nProgressStep = step; }
    void SaveState(IRSData& archive) override;
    void LoadState(IRSData& archive) override;
    CRootNode* OpenPartition(CSearchedPartitionInfo* candidate, IDevice* device, iSearch* panel) override;
    bool SupportsFileSystem(int fileSystemKind) override { return fileSystemKind == 4; }

    NtfsCandidateSet& Candidates() { return m_Candidates; }
    const MftEvidenceList& GetMftEvidence() const { return m_MftEvidence; }
    const RecordRangeList& GetRecordRanges() const { return m_RecordRanges; }

    // The score of a candidate from its evidence bits and content hits (at most 110).
    static uint64_t ScoreCandidate(const CSearchedNTFSPartitionInfo& c);

private:
    // What one block contributed.
    struct BlockCounts {
        uint64_t bootSectors = 0;
        uint64_t fileRecords = 0;
    };

    void ExaminePiece(const uint8_t* piece, uint64_t sector, uint64_t unit, size_t available, BlockCounts& counts);
    void OnBootSector(uint64_t sector, const uint8_t* boot);
    std::unique_ptr<CSearchedNTFSPartitionInfo> CreateBootCandidate(const uint8_t* boot, uint64_t start,
                                                                    uint32_t bits) const;
    void StitchIndexRecord(uint64_t sector, const uint8_t* piece, size_t available);
    void ExamineIndexRecord(uint64_t sector, const uint8_t* bytes, size_t available);
    bool DispatchFileRecord(uint64_t sector, uint64_t unit, const uint8_t* piece, size_t available);
    bool ExamineFileRecord(uint64_t sector, uint64_t unit, const uint8_t* bytes, size_t available);
    void RouteFileRecord(uint64_t sector, const FileRecordFacts& facts);
    // Whether a valid record that no finder takes joins the record ranges.
    bool KeepsOtherRecord(const FileRecordFacts& facts) const;
    void FillMetadataFacts(CSearchedNTFSPartitionInfo& c) const;
    void PruneCandidates();
    void FreeFinders();

    uint64_t m_nProgressStep = 0;
    IDevice* m_pDevice = nullptr;
    CRawFileInfoList* m_pRawFileList = nullptr;  // not owned
    NtfsCandidateSet m_Candidates;
    MftEvidenceList m_MftEvidence;
    RecordRangeList m_RecordRanges;
    std::unique_ptr<MftRecordCollector> m_pMftCollector;
    std::unique_ptr<MetadataFileFinder> m_pAttrDef;
    std::unique_ptr<MetadataFileFinder> m_pUpCase;
    std::unique_ptr<LogFileFinder> m_pLogFile;
    std::unique_ptr<DirectoryEvidence> m_pDirectories;
    uint64_t m_nUnitsPerSector = 1;
    const TableContentHints* m_pTableHints;

    // A FILE record whose first half ended a block.
    bool m_bFileKept = false;
    uint64_t m_nFileKeptSector = 0;
    uint64_t m_nFileKeptUnit = 0;
    uint8_t m_FileStitch[1024] = {};
    // An index record whose first pieces ended a block.
    bool m_bIndexKept = false;
    uint64_t m_nIndexKeptSector = 0;
    size_t m_nIndexKeptPieces = 0;
    uint8_t m_IndexStitch[4096] = {};
    // Copies in which records are checked and fixed up.
    uint8_t m_FileScratch[4096] = {};
    uint8_t m_IndexScratch[4096] = {};
};
