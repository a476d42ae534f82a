#pragma once
#include <cstdint>

#include "disk/CDataBase.h"

// A candidate partition inferred by a scan from file-system evidence found on the device.
class CSearchedPartitionInfo {
public:
    enum Kind { kNtfs = 0, kFat = 1, kBase = 3 };

    virtual ~CSearchedPartitionInfo() = default;
    virtual int GetKind() const { return kBase; }

    uint32_t m_nFileSystemType = 0;  // 1 FAT12, 2 FAT16, 3 FAT32, 4 NTFS, 8 the carved-files partition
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
