#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/model/ByteView.h"

// The exFAT boot region: twelve sectors from the volume's first, the main one, and the same
// twelve again from sector 12, the backup. Sector 0 is the boot sector, sectors 1 to 8 boot
// code, 9 and 10 OEM data, and sector 11 holds the region's checksum 128 times over.
//
// Boot sector fields read here (all little-endian):
// offset width field
//    3     8   "EXFAT   "
//   11    53   must be zero (where a FAT boot sector keeps its geometry)
//   64     8   partition offset (not trusted)
//   72     8   volume length, in sectors
//   80     4   FAT offset, in sectors from the volume's first
//   84     4   FAT length, in sectors
//   88     4   cluster heap offset, in sectors from the volume's first (cluster 2)
//   92     4   cluster count
//   96     4   first cluster of the root directory
//  100     4   volume serial number
//  106     2   volume flags (left out of the checksum)
//  108     1   bytes per sector, as a power of two (only 9 is read: 512-byte sectors)
//  109     1   sectors per cluster, as a power of two
//  110     1   number of FATs (1 or 2)
//  112     1   percent in use (left out of the checksum)
//  510     2   signature 55 AA
// A volume whose sectors are larger than 512 bytes is not read: the scan counts in 512-byte
// sectors, as the FAT side does.

// A necessary condition for an exFAT boot sector in a few byte comparisons: the name and the
// signature.
inline bool MayBeExFatBootSector(const uint8_t* sector) {
    return sector[3] == 'E' && sector[4] == 'X' && sector[5] == 'F' && sector[6] == 'A' && sector[7] == 'T' &&
           sector[8] == ' ' && sector[9] == ' ' && sector[10] == ' ' && sector[510] == 0x55 && sector[511] == 0xAA;
}

// The checksum of a boot region's first eleven sectors (`region` holds at least 11 x 512
// bytes): a 32-bit value rotated right by one before each byte is added, the volume flags and
// the percent in use left out.
uint32_t ExFatBootChecksum(ByteView region);

// True when sector 11 of the region (12 x 512 bytes) repeats the checksum of sectors 0 to 10
// all through, and sector 0 is a boot sector CExFATBootSector accepts.
bool IsValidExFatBootRegion(ByteView region);

// A view of one exFAT boot sector (not owned). IsValid tells whether its fields describe a
// volume this program reads: 512-byte sectors, clusters of at most 32 MiB, one or two FATs
// that fit before the cluster heap, a FAT long enough for the clusters, a heap that holds them
// inside the volume and a root cluster among them. Every accessor reads the field as it
// stands.
class CExFATBootSector {
public:
    static constexpr size_t kRegionSectors = 12;  // one boot region, the checksum sector included
    static constexpr uint32_t kSectorBytes = 512;
    static constexpr uint32_t kMaxClusterShift = 16;  // 32 MiB clusters of 512-byte sectors

    explicit CExFATBootSector(ByteView sector);

    bool IsValid() const { return m_bValid; }
    uint64_t GetVolumeLength() const { return m_Sector.U64(72); }
    uint32_t GetFatOffset() const { return m_Sector.U32(80); }
    uint32_t GetFatLength() const { return m_Sector.U32(84); }
    uint32_t GetClusterHeapOffset() const { return m_Sector.U32(88); }
    uint32_t GetClusterCount() const { return m_Sector.U32(92); }
    uint32_t GetRootCluster() const { return m_Sector.U32(96); }
    uint32_t GetSerialNumber() const { return m_Sector.U32(100); }
    uint8_t GetClusterShift() const { return m_Sector.U8(109); }
    uint8_t GetNumberOfFats() const { return m_Sector.U8(110); }

private:
    bool CheckFields() const;

    ByteView m_Sector;
    bool m_bValid = false;
};
