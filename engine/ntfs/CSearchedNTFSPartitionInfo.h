#pragma once
#include <cstdint>
#include <memory>

#include "engine/search/CSearchedPartitionInfo.h"

// A candidate NTFS partition with the evidence the NTFS search controller gathered for it.
class CSearchedNTFSPartitionInfo : public CSearchedPartitionInfo {
public:
    static constexpr uint64_t kUnknown = ~uint64_t{0};
    static constexpr uint32_t kNtfsFileSystem = 4;
    // Bytes the NTFS fields add behind the base fields in a scan-state file.
    static constexpr size_t kNtfsSavedSize = 96;

    // Evidence bits.
    enum : uint32_t {
        kBootSector = 0x01,        // NTFS boot sector at the start
        kBackupBootSector = 0x02,  // backup boot sector at start + sector count
        kMirrorConfirmsMft = 0x04, // record 0 of the MFT seen where the $MFTMirr pairing puts it
        kMftRecord = 0x08,         // a $MFT record gives this start
        kMftInMirror = 0x10,       // a $MFT record seen inside $MFTMirr gives this start
        kIndexRecord = 0x20,       // an INDX record placed through a directory's index runs
        kFirstRestartPage = 0x40,  // first $LogFile restart page at the start of $LogFile
        kSecondRestartPage = 0x80, // second restart page 8 sectors later
    };

    void Save(IRSData& archive) override;
    void Load(IRSData& archive) override;
    int GetKind() const override { return kNtfs; }
    uint32_t GetEvidenceFlags() const override { return m_nEvidenceFlags; }

    uint64_t m_nVolumeSerial = 0;
    uint32_t m_nConstant = 2;  // written to scan-state files, otherwise unused
    uint32_t m_nEvidenceFlags = 0;
    uint64_t m_bMftStartKnown = 0;
    uint64_t m_nClusters = kUnknown;
    uint64_t m_nLogFileHitSectors = kUnknown;
    uint64_t m_nAttrDefHitSectors = kUnknown;
    uint64_t m_nUpCaseHitSectors = kUnknown;
    uint64_t m_nMftStartSector = kUnknown;
    uint64_t m_nLogFileRecordSector = kUnknown;
    uint64_t m_nAttrDefRecordSector = kUnknown;
    uint64_t m_nUpCaseRecordSector = kUnknown;
    uint64_t m_nBitmapSectors = kUnknown;
};

// A candidate from one piece of evidence: a structure seen at `evidenceSector` that lies at
// cluster `lcn` of its volume puts the volume's start `lcn` x `sectorsPerCluster` sectors
// before it. Null when that start would be negative, or less than 4 KiB (8 sectors of 512
// bytes, one sector of 4096) before the evidence, or the cluster size is 0. The candidate runs in whole clusters to the device's end.
std::unique_ptr<CSearchedNTFSPartitionInfo> CreateNtfsCandidate(uint8_t sectorsPerCluster, uint32_t flags,
                                                                uint64_t evidenceSector, uint64_t lcn,
                                                                uint64_t deviceSectors);
// The start sector the candidate of that evidence would have, without making it; false when
// CreateNtfsCandidate would make none.
bool NtfsCandidateStart(uint8_t sectorsPerCluster, uint64_t evidenceSector, uint64_t lcn, uint64_t& start);
