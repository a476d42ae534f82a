#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

#include "engine/model/ByteView.h"
#include "engine/ntfs/NtfsEvidence.h"

class NtfsCandidateSet;

// Places volumes by their directories: a directory's FILE record gives the runs of its index
// ($INDEX_ALLOCATION), and an index record (INDX) of that directory seen on the disk at VCN v
// lies at the cluster those runs give v; the two together give the volume's start. Also keeps
// the ranges of base FILE records that the tree builder reads again.
class DirectoryEvidence {
public:
    DirectoryEvidence(NtfsCandidateSet& candidates, RecordRangeList& ranges, uint64_t deviceSectors,
                      int bytesPerSector);

    // A valid base directory record (fixed up) whose first $INDEX_ALLOCATION is non-resident.
    void OnDirectoryRecord(uint64_t sector, ByteView record);
    // An INDX record that passed IsValidIndexRecord (fixed up).
    void OnIndexRecord(uint64_t sector, ByteView record);
    // Any other valid base record: its sector joins the record ranges.
    void OnOtherRecord(uint64_t sector, ByteView record);

    size_t DirectoryCount() const { return m_Directories.size(); }
    size_t IndexCount() const { return m_Indexes.size(); }

private:
    void MatchIndexRecords(const DirectoryDescriptor& d);
    void Place(const DirectoryDescriptor& d, const IndexRecordEntry& e);
    void AddRecordRange(uint64_t sector, bool mergeable);

    NtfsCandidateSet& m_Candidates;
    RecordRangeList& m_Ranges;
    uint64_t m_nDeviceSectors;
    uint64_t m_nRecordSectors;  // sectors from one record to the next (at least 1)
    std::multimap<uint64_t, DirectoryDescriptor> m_Directories;  // by directory number
    std::multimap<uint64_t, IndexRecordEntry> m_Indexes;        // by parent number
};

// The checks of an index record (INDX) with `size` bytes available from its start: sizes and
// update-sequence array consistent and inside the bytes, fix-ups matching, entries sound. Its
// fix-ups are applied for the entry walk and put back.
bool IsValidIndexRecord(uint8_t* record, size_t size);
// The walk over a fixed-up index record's entries: every entry header inside the bytes, no
// entry whose allocated size is below its real size, every entry naming one parent.
bool CheckIndexEntries(ByteView record);
// The parent record number of the first entry of an index record (0 when it cannot be read).
uint64_t IndexRecordParent(ByteView record);
