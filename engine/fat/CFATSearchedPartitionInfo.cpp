/*
 * Saves the FAT geometry and evidence flags after the base candidate's fields as one 18-byte
 * little-endian block, and loads them in the same order.
 */
#include "engine/fat/CFATSearchedPartitionInfo.h"

#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

void CFATSearchedPartitionInfo::Save(IRSData& archive) {
    CSearchedPartitionInfo::Save(archive);
    uint8_t raw[kOwnSavedSize];
    le::Put16(raw + 0, m_nReservedSectors);
    le::Put32(raw + 2, m_nSectorsPerFat);
    le::Put32(raw + 6, m_nClusterCount);
    le::Put32(raw + 10, m_nRoot);
    le::Put32(raw + 14, m_nFlags);
    archive.Write(raw, sizeof raw);
}

void CFATSearchedPartitionInfo::Load(IRSData& archive) {
    // Offsets match Save: a 16-bit count at 0, then 32-bit values at 2, 6, 10 and 14.
    CSearchedPartitionInfo::Load(archive);
    uint8_t raw[kOwnSavedSize];
    archive.Read(raw, sizeof raw);
    m_nReservedSectors = le::Get16(raw + 0);
    m_nSectorsPerFat = le::Get32(raw + 2);
    m_nClusterCount = le::Get32(raw + 6);
    m_nRoot = le::Get32(raw + 10);
    m_nFlags = le::Get32(raw + 14);
}
