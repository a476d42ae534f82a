#pragma once
#include <cstddef>
#include <cstdint>

#include "disk/CDataBase.h"

class IRSData;

// A candidate partition inferred by a scan from file-system evidence found on the device.
class CSearchedPartitionInfo {
public:
    enum Kind { kNtfs = 0, kFat = 1, kExFat = 2, kBase = 3 };

    // Bytes of the base fields in a scan-state file; the variants append their own behind.
    static constexpr size_t kSavedSize = 77;

    virtual ~CSearchedPartitionInfo() = default;
    // The base fields as 77 little-endian bytes. The size keeps only its low 32 bits there
    // (the file format has 4 bytes for it); the name and the check state are not saved.
    virtual void Save(IRSData& archive);
    // Reads what Save wrote. The size's high 32 bits keep the value they had.
    virtual void Load(IRSData& archive);
    virtual int GetKind() const { return kBase; }
    // The evidence bits of the variant that found the candidate; 0 for the base record.
    virtual uint32_t GetEvidenceFlags() const { return 0; }

    uint32_t m_nFileSystemType = 0;  // 1 FAT12, 2 FAT16, 3 FAT32, 4 NTFS, 8 the carved-files partition, 9 exFAT
    uint8_t m_nSectorsPerCluster = 0;
    char m_szName[30] = {};
    uint64_t m_nFirstSector = 0;  // where cluster numbering starts
    uint64_t m_nVolumeStart = 0;  // the volume's boot sector
    uint64_t m_nFileHits = 0;
    uint64_t m_nDirectoryHits = 0;
    uint64_t m_nReserved1 = 0;
    uint64_t m_nReserved2 = 0;
    uint32_t m_nReserved3 = 0;
    uint64_t m_nSize = 0;  // sectors
    uint64_t m_nScore = 1;
    double m_dRank = 0.0;
    uint8_t m_nCheckState = 0;
};

// Gives every candidate a rank between 0 and 1 from its evidence counts.
void RankPartitions(PartitionList& list);
// Orders the candidates by rank, best first; equal ranks keep their order.
void SortPartitionsByScore(PartitionList& list);
