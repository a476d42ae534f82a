/*
 * Stores an NTFS candidate's own fields after the base partition fields as one fixed little-endian
 * block, and creates candidates from a record whose cluster number is known. Save and Load walk
 * the same layout in the same order: the serial, the constant and the evidence flags, then ten
 * 64-bit fields from byte 16. CreateNtfsCandidate finds the volume start by subtracting the
 * record's cluster offset from its sector, then sizes the volume from that start to the device
 * end.
 */
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"

#include <algorithm>

#include "disk/CDataBase.h"
#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

void CSearchedNTFSPartitionInfo::Save(IRSData& archive) {
    CSearchedPartitionInfo::Save(archive);
    // The ten 64-bit fields end at byte 96 of the block.
    uint8_t raw[kNtfsSavedSize];
    le::Put64(raw + 0, m_nVolumeSerial);
    le::Put32(raw + 8, m_nConstant);
    le::Put32(raw + 12, m_nEvidenceFlags);
    const uint64_t fields[] = {m_bMftStartKnown,     m_nClusters,          m_nLogFileHitSectors,
                               m_nAttrDefHitSectors, m_nUpCaseHitSectors,  m_nMftStartSector,
                               m_nLogFileRecordSector, m_nAttrDefRecordSector, m_nUpCaseRecordSector,
                               m_nBitmapSectors};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) le::Put64(raw + 16 + 8 * i, fields[i]);
    archive.Write(raw, sizeof raw);
}

void CSearchedNTFSPartitionInfo::Load(IRSData& archive) {
    CSearchedPartitionInfo::Load(archive);
    uint8_t raw[kNtfsSavedSize];
    archive.Read(raw, sizeof raw);
    m_nVolumeSerial = le::Get64(raw + 0);
    m_nConstant = le::Get32(raw + 8);
    m_nEvidenceFlags = le::Get32(raw + 12);
    // The pointers follow Save's order, so each value returns to its own field.
    uint64_t* const fields[] = {&m_bMftStartKnown,     &m_nClusters,          &m_nLogFileHitSectors,
                                &m_nAttrDefHitSectors, &m_nUpCaseHitSectors,  &m_nMftStartSector,
                                &m_nLogFileRecordSector, &m_nAttrDefRecordSector, &m_nUpCaseRecordSector,
                                &m_nBitmapSectors};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = le::Get64(raw + 16 + 8 * i);
}

bool NtfsCandidateStart(uint8_t sectorsPerCluster, uint64_t evidenceSector, uint64_t lcn, uint64_t& start) {
    if (sectorsPerCluster == 0) return false;
    // Dividing before the multiply keeps sectorsPerCluster * lcn from overflowing.
    if (lcn > evidenceSector / sectorsPerCluster) return false;  // offset beyond the evidence
    const uint64_t offset = uint64_t(sectorsPerCluster) * lcn;
    // The boot area takes the volume's first 4 KiB: 8 sectors of 512 bytes, one of 4096.
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    // 512-byte sectors give 8, and 4096-byte sectors give 1.
    const uint64_t minOffset = bps > 512 ? std::max(1, 4096 / bps) : 8;
    // With spc 8, lcn 4 and the record at sector 10,000, the offset is 32 and the start is 9,968.
    // Lcn 0 gives offset 0, below the minimum, and fails.
    if (offset > evidenceSector || offset < minOffset) return false;
    start = evidenceSector - offset;
    return true;
}

std::unique_ptr<CSearchedNTFSPartitionInfo> CreateNtfsCandidate(uint8_t sectorsPerCluster, uint32_t flags,
                                                                uint64_t evidenceSector, uint64_t lcn,
                                                                uint64_t deviceSectors) {
    uint64_t start = 0;
    if (!NtfsCandidateStart(sectorsPerCluster, evidenceSector, lcn, start)) return nullptr;
    auto c = std::make_unique<CSearchedNTFSPartitionInfo>();
    c->m_nFileSystemType = CSearchedNTFSPartitionInfo::kNtfsFileSystem;
    c->m_nSectorsPerCluster = sectorsPerCluster;
    c->m_nFirstSector = start;
    c->m_nDirectoryHits = 0;
    c->m_nReserved2 = 0;
    // The cluster count runs from the start to the device end, rounded down; a start at or past
    // the end gives 0 clusters and size 0.
    c->m_nClusters = deviceSectors > c->m_nFirstSector ? (deviceSectors - c->m_nFirstSector) / sectorsPerCluster : 0;
    c->m_nSize = c->m_nClusters * sectorsPerCluster;
    c->m_nEvidenceFlags = flags;
    return c;
}
