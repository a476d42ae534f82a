/*
 * Writes and reads an exFAT candidate's own fields in a scan-state file. After the base fields
 * comes a fixed block of kOwnSavedSize (34) little-endian bytes. Save and Load share its offsets
 * and order, so a field moved in one must move in the other.
 */
#include "engine/exfat/CExFATSearchedPartitionInfo.h"

#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

void CExFATSearchedPartitionInfo::Save(IRSData& archive) {
    CSearchedPartitionInfo::Save(archive);
    uint8_t raw[kOwnSavedSize];
    le::Put32(raw + 0, m_nFatOffset);
    le::Put32(raw + 4, m_nFatLength);
    le::Put32(raw + 8, m_nClusterCount);
    le::Put32(raw + 12, m_nRootCluster);
    le::Put32(raw + 16, m_nSerialNumber);
    raw[20] = m_nClusterShift;
    raw[21] = m_nNumberOfFats;
    // Bytes 22 to 29 hold the whole 64-bit volume length, and the flags at 30 to 33 end the block
    // at byte 34.
    le::Put64(raw + 22, m_nVolumeLength);
    le::Put32(raw + 30, m_nFlags);
    archive.Write(raw, sizeof raw);
}

void CExFATSearchedPartitionInfo::Load(IRSData& archive) {
    CSearchedPartitionInfo::Load(archive);
    uint8_t raw[kOwnSavedSize];
    // This runs after the base has read its own fields, mirroring the order Save wrote them.
    archive.Read(raw, sizeof raw);
    m_nFatOffset = le::Get32(raw + 0);
    m_nFatLength = le::Get32(raw + 4);
    m_nClusterCount = le::Get32(raw + 8);
    m_nRootCluster = le::Get32(raw + 12);
    m_nSerialNumber = le::Get32(raw + 16);
    m_nClusterShift = raw[20];
    m_nNumberOfFats = raw[21];
    m_nVolumeLength = le::Get64(raw + 22);
    m_nFlags = le::Get32(raw + 30);
    // The size the base keeps loses its high bits in the file.
    m_nSize = m_nVolumeLength;
}
