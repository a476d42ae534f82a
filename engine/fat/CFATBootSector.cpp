/*
 * Classifies a boot sector as FAT12, FAT16 or FAT32 by plausibility checks on its fields. It reads
 * those fields through CFATBootSector, whose type gates every accessor. ClusterToSector uses them
 * to place a cluster in the data area, which comes after the reserved sectors, the FATs and the
 * FAT12/16 root region.
 */
#include "engine/fat/CFATBootSector.h"

namespace {

constexpr size_t kSectorBytes = 512;

// Sectors per cluster must be 1, 2, 4 … 128; v & (v − 1) clears the lowest set bit, so it is zero
// only for a power of two.
bool IsPowerOfTwoUpTo128(uint8_t v) { return v != 0 && v <= 128 && (v & (v - 1)) == 0; }

// What the FAT12 and FAT16 tests share: the type text at 54, two FATs, a power-of-two
// cluster size, 224 to 2048 root entries in whole sectors, the signature.
bool IsFat1xBootSector(ByteView s, const char* typeText) {
    if (!s.Has(0, kSectorBytes)) return false;
    const uint16_t rootEntries = s.U16(17);
    // A root-entry count that is a multiple of 16 fills whole 512-byte sectors at 32 bytes per
    // entry.
    return s.EqualsNoCase(54, typeText, 8) && s.U8(16) == 2 && IsPowerOfTwoUpTo128(s.U8(13)) &&
           rootEntries >= 224 && rootEntries <= 2048 && rootEntries % 16 == 0 && s.U8(510) == 0x55 &&
           s.U8(511) == 0xAA;
}

}  // namespace

bool IsFat12BootSector(ByteView s) {
    const uint16_t perFat = s.U16(22);
    // FAT12 also caps sectors per FAT at 200.
    return IsFat1xBootSector(s, "FAT12   ") && perFat >= 1 && perFat <= 200;
}

bool IsFat16BootSector(ByteView s) { return IsFat1xBootSector(s, "FAT16   ") && s.U16(22) >= 1; }

bool IsFat32BootSector(ByteView s) {
    if (!s.Has(0, kSectorBytes)) return false;
    // FAT32 has no root-entry region to test; its 32-bit sectors-per-FAT count must be nonzero
    // instead.
    return s.EqualsNoCase(82, "FAT32   ", 8) && s.U8(16) == 2 && IsPowerOfTwoUpTo128(s.U8(13)) && s.U32(36) >= 1 &&
           s.U8(510) == 0x55 && s.U8(511) == 0xAA;
}

CFATBootSector::CFATBootSector(ByteView sector) : m_Sector(sector) {
    // The order matters: a sector that passes more than one test takes the first type.
    if (IsFat12BootSector(sector))
        m_nType = 1;
    else if (IsFat16BootSector(sector))
        m_nType = 2;
    else if (IsFat32BootSector(sector))
        m_nType = 3;
}

uint8_t CFATBootSector::GetSectorsPerCluster() const { return m_nType != 0 ? m_Sector.U8(13) : 0; }
uint16_t CFATBootSector::GetReservedSectors() const { return m_nType != 0 ? m_Sector.U16(14) : 0; }
uint8_t CFATBootSector::GetNumberOfFats() const { return m_nType != 0 ? m_Sector.U8(16) : 0; }
uint16_t CFATBootSector::GetRootEntries() const { return m_nType == 1 || m_nType == 2 ? m_Sector.U16(17) : 0; }
// 16 entries of 32 bytes per 512-byte sector, so 512 root entries take 32 sectors.
uint32_t CFATBootSector::GetRootDirSectors() const { return GetRootEntries() / 16u; }

uint32_t CFATBootSector::GetSectorsPerFat() const {
    if (m_nType == 3) return m_Sector.U32(36);
    return m_nType != 0 ? m_Sector.U16(22) : 0;
}

uint32_t CFATBootSector::GetRootCluster() const { return m_nType == 3 ? m_Sector.U32(44) : 0; }

uint32_t CFATBootSector::GetTotalSectors() const {
    switch (m_nType) {
        case 1: return m_Sector.U16(19);
        // FAT16 falls back to the 32-bit count when the 16-bit one is 0.
        case 2: return m_Sector.U16(19) != 0 ? m_Sector.U16(19) : m_Sector.U32(32);
        case 3: return m_Sector.U32(32);
        default: return 0;
    }
}

uint64_t ClusterToSector(uint64_t volumeStart, const CFATBootSector& boot, uint64_t cluster) {
    if (boot.GetType() == 0) return ~uint64_t(0);
    const uint64_t dataStart = volumeStart + boot.GetReservedSectors() +
                               uint64_t(boot.GetNumberOfFats()) * boot.GetSectorsPerFat() + boot.GetRootDirSectors();
    // Cluster 2 is the first data cluster. With 32 reserved sectors, two FATs of 100 sectors, no
    // root region and 8 sectors per cluster, cluster 5 lands at volumeStart + 232 + 24.
    return dataStart + (cluster - 2) * boot.GetSectorsPerCluster();
}
