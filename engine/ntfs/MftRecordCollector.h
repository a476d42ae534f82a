#pragma once
#include <cstddef>
#include <cstdint>
#include <set>

#include "engine/model/ByteView.h"
#include "engine/ntfs/NtfsEvidence.h"
#include "engine/ntfs/NtfsSystemFiles.h"

class CSearchedNTFSPartitionInfo;
class NtfsCandidateSet;

// Follows the first records of every MFT the scan passes ($MFT, $MFTMirr, ... $Bitmap, one
// after another) and turns them into candidates: a $MFT record's own runs put its volume's
// start where record 0 lies, a $MFTMirr seen in the same sequence pairs the two, and $Bitmap
// tells how many clusters the volume has.
//
// Positions are counted in 512-byte units (a sector's number times the pieces per sector,
// plus the piece), so that records of 1,024 or 4,096 bytes on sectors of 512 or 4,096 bytes
// are followed alike.
class MftRecordCollector {
public:
    MftRecordCollector(NtfsCandidateSet& candidates, MftEvidenceList& evidence, uint64_t deviceSectors,
                       int bytesPerSector);

    // One position examined as a FILE record: `record` holds the facts of the fixed-up record
    // when it passed the FILE-record check, else it is null. `sector` is the device sector
    // holding it.
    void OnMftRecord(uint64_t unit, uint64_t sector, const FileRecordFacts* record) {
        // The common case, a piece that is no record while no sequence is open, costs a test.
        if (record == nullptr && m_nCurrent == SIZE_MAX) {
            m_nLastUnit = unit;
            return;
        }
        OnPosition(unit, sector, record);
    }

    bool MftListFull() const { return m_Evidence.size() >= kMaxEvidenceEntries; }
    bool MirrorListFull() const { return m_nMirrors >= kMaxEvidenceEntries; }
    // Sequences closed with both a $MFT and a $MFTMirr record.
    size_t PairCount() const { return m_nPairs; }

private:
    static constexpr uint64_t kNone = ~uint64_t{0};

    void OnPosition(uint64_t unit, uint64_t sector, const FileRecordFacts* record);
    void CloseSequence();
    void ApplyMftFacts(CSearchedNTFSPartitionInfo& c) const;
    void AddMftCandidates(const MftEvidence& mft);
    void PairMftMirror(const MftEvidence& mft, const MftMirrEvidence& mirror);
    // Step 4 and 5: false when the record was the file but its evidence could not be made.
    bool TakeMft(uint64_t sector, ByteView record);
    bool TakeMirror(uint64_t sector, ByteView record);
    void TakeBitmap(ByteView record);

    NtfsCandidateSet& m_Candidates;
    MftEvidenceList& m_Evidence;
    uint64_t m_nDeviceSectors;
    uint64_t m_nUnitsPerSector;
    size_t m_nCurrent = SIZE_MAX;  // index of the current $MFT evidence
    bool m_bHasMirror = false;
    MftMirrEvidence m_CurrentMirror;
    uint64_t m_nSequenceStart = kNone;  // unit of record 0
    uint64_t m_nRecordUnits = 2;        // units from one record of the sequence to the next
    uint64_t m_nBitmapClusters = kNone;
    uint64_t m_nLastUnit = kNone;
    size_t m_nMirrors = 0;  // $MFTMirr records taken
    size_t m_nPairs = 0;
    std::set<uint64_t> m_PairedMftSectors;
};

// The record size of a FILE record in 512-byte units from its header (offset 28), when it is
// 1,024, 2,048 or 4,096 bytes; else the size records have on the disk being worked on.
uint64_t RecordUnits(ByteView record);
