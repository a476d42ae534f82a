#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/search/CSearchedPartitionInfo.h"

// An exFAT volume found by the exFAT search controller: the base candidate (file-system type
// kFsExFat; first sector = cluster 2, the start of the cluster heap; volume start = the main
// boot sector) with the geometry its boot region gave and the evidence it was found by. The
// base's sectors per cluster holds the count when it fits its byte, else 0: the cluster shift
// here is the one to read.
class CExFATSearchedPartitionInfo : public CSearchedPartitionInfo {
public:
    // Evidence flags.
    static constexpr uint32_t kFromMainBoot = 0x01;    // a boot region with its checksum at the volume's start
    static constexpr uint32_t kFromBackupBoot = 0x02;  // the backup region, twelve sectors in
    static constexpr uint32_t kFirstFatSeen = 0x04;    // a FAT's first sector where the boot sector puts it
    static constexpr uint32_t kSecondFatSeen = 0x08;
    static constexpr uint32_t kRootSeen = 0x10;  // the root directory's first sector, with its bitmap entry

    // Bytes this variant appends to the base fields in a scan-state file.
    static constexpr size_t kOwnSavedSize = 34;

    void Save(IRSData& archive) override;
    void Load(IRSData& archive) override;
    int GetKind() const override { return kExFat; }
    uint32_t GetEvidenceFlags() const override { return m_nFlags; }

    // The sectors of one cluster.
    uint64_t ClusterSectors() const { return uint64_t(1) << (m_nClusterShift & 31); }

    uint32_t m_nFatOffset = 0;  // from the volume start
    uint32_t m_nFatLength = 0;
    uint32_t m_nClusterCount = 0;
    uint32_t m_nRootCluster = 0;
    uint32_t m_nSerialNumber = 0;
    uint8_t m_nClusterShift = 0;
    uint8_t m_nNumberOfFats = 0;
    uint32_t m_nFlags = 0;
    uint64_t m_nVolumeLength = 0;  // m_nSize whole: the base keeps only its low 32 bits in a file
};
