/*
 * Walks the scan 512 bytes at a time, tracking runs of MFT system records that begin with a $MFT
 * record. It notes the $MFTMirr and $Bitmap records found in their expected slots. When such a
 * sequence ends, it becomes NTFS candidates: from the $MFT record's own runs alone, or, when a
 * mirror was seen, from reading that record as the copy inside $MFTMirr. Per-sequence state lives
 * in members that CloseSequence resets, so the candidates have to be made before that reset.
 */
#include "engine/ntfs/MftRecordCollector.h"

#include <algorithm>

#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/ntfs/MetadataFileFinder.h"
#include "engine/ntfs/MftRecordSet.h"
#include "engine/ntfs/NtfsCandidateSet.h"
#include "engine/ntfs/NtfsFileRecord.h"
#include "engine/ntfs/NtfsSystemFiles.h"
#include "disk/CDataBase.h"

namespace {

// Records 0 to 8 of an MFT ($MFT ... $BadClus) make up a sequence.
constexpr uint64_t kSequenceRecords = 8;

}  // namespace

// The record's allocated size in 512-byte units: the stride OnPosition expects between records of
// one sequence.
uint64_t RecordUnits(ByteView record) {
    return UsableRecordBytes(record.U32(28), CDataBase::GetInstance()->m_nBytesPerSector) / 512;
}

MftRecordCollector::MftRecordCollector(NtfsCandidateSet& candidates, MftEvidenceList& evidence, uint64_t deviceSectors,
                                       int bytesPerSector)
    : m_Candidates(candidates), m_Evidence(evidence), m_nDeviceSectors(deviceSectors),
      m_nUnitsPerSector(bytesPerSector > 512 ? uint64_t(bytesPerSector) / 512 : 1) {}

void MftRecordCollector::OnPosition(uint64_t unit, uint64_t sector, const FileRecordFacts* record) {
    // Repeated calls for one unit are ignored.
    if (unit == m_nLastUnit) return;
    m_nLastUnit = unit;
    const bool open = m_nCurrent != SIZE_MAX && m_nSequenceStart != kNone && unit >= m_nSequenceStart;
    const uint64_t d = open ? unit - m_nSequenceStart : kNone;
    // Record 8 starts 8 strides after record 0; nothing beyond that belongs to the sequence.
    const uint64_t limit = kSequenceRecords * m_nRecordUnits;
    if (record == nullptr) {
        // Inside a record of the sequence (its later 512-byte pieces): nothing to do.
        if (open && d % m_nRecordUnits != 0 && d <= limit) return;
        // A record boundary with no FILE record, or a piece past the limit, ends the sequence.
        CloseSequence();
        return;
    }
    const int n = record->SystemNumber();
    // Example: stride 2 with $MFT at unit 1000: a record at unit 1002 stays in the sequence only
    // if its system number is 1.
    if (n == -1 || !open || d > limit || d / m_nRecordUnits != uint64_t(n)) CloseSequence();

    bool made = true;
    if (record->IsNamed(kMftFile)) {
        m_nSequenceStart = unit;
        m_nRecordUnits = RecordUnits(record->record);
        if (MftListFull()) return;
        made = TakeMft(sector, record->record);
    } else if (record->IsNamed(kMftMirrFile)) {
        if (MirrorListFull()) return;
        made = TakeMirror(sector, record->record);
    } else if (record->IsNamed(kBitmapFile)) {
        TakeBitmap(record->record);
    }
    // If the mirror cannot be taken, the open $MFT closes without one and gets the plain $MFT
    // candidate.
    if (!made) CloseSequence();
}

bool MftRecordCollector::TakeMft(uint64_t sector, ByteView record) {
    MftEvidence e;
    e.sector = sector;
    // Holds 512-byte units, not disk sectors.
    e.sectorsPerRecord = uint8_t(RecordUnits(record));
    e.sectorsPerCluster = EstimateSectorsPerCluster(record);
    if (e.sectorsPerCluster == 0) return false;
    // VCN 0 must map to a cluster, since AddMftCandidates uses that LCN unchecked.
    if (!CollectDataRuns(record, e.runs, false) || e.runs.Empty() || RunVcnToLcn(e.runs, 0) < 0) return false;
    m_Evidence.push_back(std::move(e));
    m_nCurrent = m_Evidence.size() - 1;
    return true;
}

bool MftRecordCollector::TakeMirror(uint64_t sector, ByteView record) {
    MftMirrEvidence m;
    if (!MakeMetadataEntry(sector, record, m) || RunVcnToLcn(m.runs, 0) < 0) return false;
    m.sectorsPerCluster = EstimateSectorsPerCluster(record);
    ++m_nMirrors;
    m_CurrentMirror = std::move(m);
    m_bHasMirror = true;
    return true;
}

void MftRecordCollector::TakeBitmap(ByteView record) {
    NtfsRunList runs;
    uint64_t size = 0;
    if (!CollectDataRuns(record, runs, true, &size)) return;
    // Each bitmap bit stands for one cluster: a 16,384-byte $Bitmap gives 131,072 clusters.
    if (size > 0 && size <= ~uint64_t{0} / 8 && TotalRunClusters(runs) > 0) m_nBitmapClusters = size * 8;
}

void MftRecordCollector::CloseSequence() {
    if (m_nCurrent == SIZE_MAX) return;
    const MftEvidence mft = m_Evidence[m_nCurrent];
    if (!m_bHasMirror) {
        AddMftCandidates(mft);
    } else {
        PairMftMirror(mft, m_CurrentMirror);
        ++m_nPairs;
        // Recorded after pairing, so a sequence never confirms itself; only earlier paired
        // sequences can.
        m_PairedMftSectors.insert(mft.sector);
    }
    m_nCurrent = SIZE_MAX;
    m_bHasMirror = false;
    m_CurrentMirror = MftMirrEvidence();
    m_nSequenceStart = kNone;
    // Reset last: the candidate code above reads the sequence start and bitmap count through
    // ApplyMftFacts.
    m_nBitmapClusters = kNone;
}

void MftRecordCollector::ApplyMftFacts(CSearchedNTFSPartitionInfo& c) const {
    if (c.m_nMftStartSector == CSearchedNTFSPartitionInfo::kUnknown)
        c.m_nMftStartSector = m_nSequenceStart == kNone ? kNone : m_nSequenceStart / m_nUnitsPerSector;
    const uint64_t spc = c.m_nSectorsPerCluster;
    if ((c.m_nEvidenceFlags & CSearchedNTFSPartitionInfo::kBootSector) == 0 && m_nBitmapClusters != kNone &&
        m_nBitmapClusters > 0) {
        // Without boot-sector evidence, the smaller of the existing cluster count and the $Bitmap
        // count is kept.
        c.m_nClusters = std::min(c.m_nClusters, m_nBitmapClusters);
        c.m_nSize = c.m_nClusters * spc;
    }
    // An unknown $Bitmap count leaves the sectors unknown too.
    c.m_nBitmapSectors = m_nBitmapClusters == kNone || (spc != 0 && m_nBitmapClusters > kNone / spc)
                             ? CSearchedNTFSPartitionInfo::kUnknown
                             : spc * m_nBitmapClusters;
}

void MftRecordCollector::AddMftCandidates(const MftEvidence& mft) {
    // The record is read as record 0 of the real MFT: the start is its sector minus its first
    // cluster x sectors per cluster.
    auto c = CreateNtfsCandidate(mft.sectorsPerCluster, CSearchedNTFSPartitionInfo::kMftRecord, mft.sector,
                                 uint64_t(RunVcnToLcn(mft.runs, 0)), m_nDeviceSectors);
    if (!c) return;
    ApplyMftFacts(*c);
    const NtfsCandidateSet::Key key = NtfsCandidateSet::KeyOf(*c);
    if (m_Candidates.UpdateFlags(key, CSearchedNTFSPartitionInfo::kMftRecord, 0)) {
        m_Candidates.ForEachEqual(key, [this](CSearchedNTFSPartitionInfo& e) { ApplyMftFacts(e); });
        return;
    }
    m_Candidates.Insert(std::move(c));
}

void MftRecordCollector::PairMftMirror(const MftEvidence& mft, const MftMirrEvidence& mirror) {
    // Here the record is read as the copy at the start of $MFTMirr, using the $MFT record's
    // cluster size.
    const int64_t mirrorLcn = RunVcnToLcn(mirror.runs, 0);
    std::unique_ptr<CSearchedNTFSPartitionInfo> key;
    if (mirrorLcn >= 0 && mft.sectorsPerCluster != 0)
        key = CreateNtfsCandidate(mft.sectorsPerCluster, CSearchedNTFSPartitionInfo::kMftInMirror, mft.sector,
                                  uint64_t(mirrorLcn), m_nDeviceSectors);
    if (!key) {
        AddMftCandidates(mft);
        return;
    }
    ApplyMftFacts(*key);
    const NtfsCandidateSet::Key k = NtfsCandidateSet::KeyOf(*key);
    // Record 0 of the real MFT was seen where this start puts it: the mirror confirms it.
    const int64_t mftLcn = RunVcnToLcn(mft.runs, 0);
    // Example: start 1,000,000, 8 sectors per cluster and $MFT at LCN 786,432 put the real record
    // 0 at 7,291,456.
    const uint64_t realMft = k.first + uint64_t(mft.sectorsPerCluster) * uint64_t(mftLcn);
    if (mftLcn >= 0 && m_PairedMftSectors.count(realMft) != 0) {
        // The start gains the confirmation and loses kMftRecord.
        m_Candidates.UpdateFlags(k, CSearchedNTFSPartitionInfo::kMirrorConfirmsMft, CSearchedNTFSPartitionInfo::kMftRecord);
        return;
    }
    if (m_Candidates.UpdateFlags(k, CSearchedNTFSPartitionInfo::kMftInMirror, 0)) {
        m_Candidates.ForEachEqual(k, [this](CSearchedNTFSPartitionInfo& e) { ApplyMftFacts(e); });
        return;
    }
    // With no candidate at the mirror-based start, the mirror reading adds nothing new; the plain
    // $MFT reading is used instead.
    AddMftCandidates(mft);
}
