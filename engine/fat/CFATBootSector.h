#pragma once
#include <cstdint>

#include "engine/model/ByteView.h"

// FAT boot-sector tests. Each takes the 512 bytes of one sector (a shorter view never
// passes). Only the fields and bounds below are tested; the bytes-per-sector field is not.
//
// offset width field
//   13     1   sectors per cluster
//   14     2   reserved sectors
//   16     1   number of FATs
//   17     2   root-directory entries (FAT12/16)
//   19     2   total sectors, 16-bit
//   22     2   sectors per FAT (FAT12/16)
//   32     4   total sectors, 32-bit
//   36     4   sectors per FAT (FAT32)
//   44     4   root-directory cluster (FAT32)
//   54     8   file-system type text (FAT12/16)
//   82     8   file-system type text (FAT32)
//  510     2   signature 55 AA
bool IsFat12BootSector(ByteView sector);
bool IsFat16BootSector(ByteView sector);
bool IsFat32BootSector(ByteView sector);

// A necessary condition of the three tests over the 512 bytes of a sector, in three byte
// comparisons: two FATs and the signature.
inline bool MayBeFatBootSector(const uint8_t* sector) {
    return sector[16] == 2 && sector[510] == 0x55 && sector[511] == 0xAA;
}

// A view of one boot sector (not owned) and its FAT type: 1 FAT12, 2 FAT16, 3 FAT32 by the
// first test that accepts it in that order, 0 none. Every accessor answers 0 for type 0.
class CFATBootSector {
public:
    explicit CFATBootSector(ByteView sector);

    int GetType() const { return m_nType; }
    uint8_t GetSectorsPerCluster() const;
    uint16_t GetReservedSectors() const;
    uint8_t GetNumberOfFats() const;
    uint16_t GetRootEntries() const;
    uint32_t GetSectorsPerFat() const;
    uint32_t GetRootCluster() const;
    // The volume's size in sectors as the boot sector records it: the 16-bit count (FAT12),
    // the 16-bit or else the 32-bit count (FAT16), the 32-bit count (FAT32).
    uint32_t GetTotalSectors() const;
    // Sectors of the FAT12/16 root-directory region (root entries / 16); 0 for FAT32.
    uint32_t GetRootDirSectors() const;

private:
    ByteView m_Sector;
    int m_nType = 0;
};

// The first sector of a cluster of the volume whose boot sector is at `volumeStart`; all ones
// for type 0.
uint64_t ClusterToSector(uint64_t volumeStart, const CFATBootSector& boot, uint64_t cluster);
