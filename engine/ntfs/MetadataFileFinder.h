#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/model/ByteView.h"
#include "engine/ntfs/NtfsEvidence.h"

class CSearchedNTFSPartitionInfo;

// Finds a metadata file ($AttrDef, $UpCase, and in the same form $LogFile) twice over: by
// its FILE records and by its content. Content hits are counted in 512-byte units (a piece of
// the scan: sector x pieces per sector + piece), so that a table spread over sectors of any
// size is counted alike.
class MetadataFileFinder {
public:
    // `recordNumber` is the metadata file's number in every MFT (4, 10 or 2).
    explicit MetadataFileFinder(uint64_t recordNumber) : m_nRecordNumber(recordNumber) {}

    // Keeps a FILE record (fixed up, checked by the caller) that has runs; at most 500,000.
    void AddRecord(uint64_t sector, ByteView record);
    void AddContentHit(uint64_t unit) { m_Hits.AddHit(unit); }

    // The record that belongs to the candidate: the one at its MFT start + the record's place
    // when the MFT start is known and such a record was seen, else the first one inside it.
    const MetadataRecordEntry* FindRecord(const CSearchedNTFSPartitionInfo& c) const;

    const std::vector<MetadataRecordEntry>& Records() const { return m_Records; }
    const SectorRangeList& Hits() const { return m_Hits; }

private:
    uint64_t m_nRecordNumber;
    std::vector<MetadataRecordEntry> m_Records;
    SectorRangeList m_Hits;
};

// The sector of MFT record `number` of a volume whose MFT starts at `mftStart`, on the disk
// being worked on, for records of `recordBytes` (0: the disk's usual size); all ones when the
// MFT start is unknown.
uint64_t MftRecordSector(uint64_t mftStart, uint64_t number, size_t recordBytes = 0);

// The entry (anything with a `sector`) that belongs to a volume: the one where the volume's
// MFT (starting at `mftStart`, all ones when unknown) puts record `number` with the disk's
// usual record size, then with 1,024-byte records (which a volume formatted on a disk of
// 512-byte sectors keeps on any disk); else the first one inside [start, start + size). The
// entries are in the order seen, which is sector order, so each is found by halving: a disk
// holding many candidates and many copies of a record costs no product of the two.
template <class Entry>
const Entry* FindEntryForVolume(const std::vector<Entry>& entries, uint64_t mftStart, uint64_t number, uint64_t start,
                                uint64_t size) {
    const auto firstAtOrAfter = [&entries](uint64_t sector) {
        return std::lower_bound(entries.begin(), entries.end(), sector,
                                [](const Entry& e, uint64_t s) { return e.sector < s; });
    };
    for (const size_t recordBytes : {size_t{0}, size_t{1024}}) {
        const uint64_t want = MftRecordSector(mftStart, number, recordBytes);
        if (want == ~uint64_t{0}) break;
        const auto it = firstAtOrAfter(want);
        if (it != entries.end() && it->sector == want) return &*it;
    }
    const auto it = firstAtOrAfter(start);
    return it != entries.end() && it->sector - start < size ? &*it : nullptr;
}

// What three bytes of a piece tell of the built-in tables: bit kMayBeAttrDef set in the hint
// of a piece that may be a sector of $AttrDef, bit kMayBeUpCase one that may be a sector of
// $UpCase. Each byte is looked up on its own in a table of 256 values (whether some sector of
// the table has that value there), so a piece whose bit is clear cannot equal a sector of
// that table and needs no comparison. Bytes 0 and 1 refuse most pieces; byte 4 is never 0 in
// $UpCase, so that a piece of zeros is refused for it there.
enum : uint8_t { kMayBeAttrDef = 1, kMayBeUpCase = 2 };
struct TableContentHints {
    static constexpr size_t kOffsets[3] = {0, 1, 4};
    uint8_t at[3][256] = {};

    TableContentHints();
    uint8_t Of(const uint8_t* piece) const {
        return uint8_t(at[0][piece[kOffsets[0]]] & at[1][piece[kOffsets[1]]] & at[2][piece[kOffsets[2]]]);
    }
};
const TableContentHints& TableHints();

// True when the 512-byte piece equals one of the five sectors of the built-in $AttrDef table.
bool MatchAttrDefSector(const uint8_t* piece);
// True when the piece equals the sector of the built-in $UpCase table that its second byte
// names (sector k maps the characters from 256 x k on).
bool MatchUpCaseSector(const uint8_t* piece);

// The 512-byte hit units inside the clusters of `runs` of a volume starting at `start`.
uint64_t CountHitSectorsInRuns(const SectorRangeList& hits, const NtfsRunList& runs, uint64_t start,
                               uint8_t sectorsPerCluster, uint64_t unitsPerSector);

// The data runs and LSN of a metadata record (fixed up): false when it has no runs.
bool MakeMetadataEntry(uint64_t sector, ByteView record, MetadataRecordEntry& entry);
