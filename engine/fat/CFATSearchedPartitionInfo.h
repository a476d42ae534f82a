#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/search/CSearchedPartitionInfo.h"

// A FAT partition inferred by the FAT search controller: the base candidate (file-system
// type 1 FAT12, 2 FAT16, 3 FAT32; first sector = cluster 2; volume start = the boot sector)
// with the FAT geometry and the evidence it was made from.
class CFATSearchedPartitionInfo : public CSearchedPartitionInfo {
public:
    // Evidence flags.
    static constexpr uint32_t kFromFat12Boot = 0x01;
    static constexpr uint32_t kFromFat16Boot = 0x02;
    static constexpr uint32_t kFromFat32Boot = 0x04;
    static constexpr uint32_t kFromFat32Backup = 0x08;  // the backup 6 sectors after the boot sector
    static constexpr uint32_t kFromDirectory = 0x10;
    static constexpr uint32_t kFirstFatSeen = 0x40;
    static constexpr uint32_t kLoadFirstFat = 0x80;
    static constexpr uint32_t kSecondFatSeen = 0x100;
    static constexpr uint32_t kLoadSecondFat = 0x200;
    static constexpr uint32_t kAnyBootSector = 0x0F;

    // Bytes this variant appends to the base fields in a scan-state file.
    static constexpr size_t kOwnSavedSize = 18;

    void Save(IRSData& archive) override;
    void Load(IRSData& archive) override;
    int GetKind() const override { return kFat; }
    uint32_t GetEvidenceFlags() const override { return m_nFlags; }

    uint16_t m_nReservedSectors = 0;
    uint32_t m_nSectorsPerFat = 0;
    uint32_t m_nClusterCount = 0;
    uint32_t m_nRoot = 0;  // FAT32: the root cluster; FAT12/16: sectors of the root region
    uint32_t m_nFlags = 0;
};
