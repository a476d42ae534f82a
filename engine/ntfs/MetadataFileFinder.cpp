#include "engine/ntfs/MetadataFileFinder.h"

#include <algorithm>
#include <cstring>

#include "disk/CDataBase.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/ntfs/MftRecordSet.h"
#include "engine/ntfs/NtfsFileRecord.h"
#include "engine/ntfs/NtfsTables.h"

void SectorRangeList::AddHit(uint64_t unit) {
    if (!ranges.empty() && ranges.back().first + ranges.back().count == unit) {
        ++ranges.back().count;
        return;
    }
    if (ranges.size() < kMaxEvidenceEntries) ranges.push_back({unit, 1});
}

bool MakeMetadataEntry(uint64_t sector, ByteView record, MetadataRecordEntry& entry) {
    entry.sector = sector;
    entry.lsn = record.U64(8);
    entry.runs.runs.clear();
    return CollectDataRuns(record, entry.runs, false) && !entry.runs.Empty();
}

void MetadataFileFinder::AddRecord(uint64_t sector, ByteView record) {
    if (m_Records.size() >= kMaxEvidenceEntries) return;
    MetadataRecordEntry entry;
    if (MakeMetadataEntry(sector, record, entry)) m_Records.push_back(std::move(entry));
}

uint64_t MftRecordSector(uint64_t mftStart, uint64_t number, size_t recordBytes) {
    if (mftStart == CSearchedNTFSPartitionInfo::kUnknown) return mftStart;
    int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    if (bps <= 0) bps = 512;
    const uint64_t bytes = recordBytes != 0 ? recordBytes : MftRecordBytes(bps);
    return mftStart + number * bytes / uint64_t(bps);
}

const MetadataRecordEntry* MetadataFileFinder::FindRecord(const CSearchedNTFSPartitionInfo& c) const {
    return FindEntryForVolume(m_Records, c.m_nMftStartSector, m_nRecordNumber, c.m_nFirstSector, c.m_nSize);
}

namespace {

uint64_t Word(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A 512-byte sector of a built-in table with its key: the first of its 8-byte words that is
// not 0, and where it lies. A piece with another word there cannot equal the sector, so most
// pieces (a sector of zeros above all, which starts as several table sectors do) are refused
// on one word before any comparison of the whole.
struct TableSector {
    const uint8_t* bytes = nullptr;
    size_t keyOffset = 0;
    uint64_t key = 0;

    explicit TableSector(const uint8_t* sector) : bytes(sector) {
        while (keyOffset + 8 < 512 && Word(sector + keyOffset) == 0) keyOffset += 8;
        key = Word(sector + keyOffset);
    }
    bool Matches(const uint8_t* piece) const {
        return Word(piece + keyOffset) == key && std::memcmp(piece, bytes, 512) == 0;
    }
};

// The sectors of a built-in table by the value of their byte at `offset`: a piece is compared
// only with the sectors that have its value there.
class TableIndex {
public:
    TableIndex(const uint8_t* table, size_t bytes, size_t offset) : m_nOffset(offset) {
        for (size_t i = 0; i < bytes; i += 512) m_Sectors[table[i + offset]].emplace_back(table + i);
    }
    bool Matches(const uint8_t* piece) const {
        for (const TableSector& t : m_Sectors[piece[m_nOffset]])
            if (t.Matches(piece)) return true;
        return false;
    }

private:
    size_t m_nOffset;
    std::vector<TableSector> m_Sectors[256];
};

}  // namespace

TableContentHints::TableContentHints() {
    const struct {
        const uint8_t* table;
        size_t bytes;
        uint8_t bit;
    } tables[] = {{AttrDefTable(), kAttrDefTableBytes, kMayBeAttrDef},
                  {UpCaseTable(), kUpCaseTableBytes, kMayBeUpCase}};
    for (const auto& t : tables) {
        for (size_t i = 0; i < t.bytes; i += 512)
            for (size_t k = 0; k < 3; ++k) at[k][t.table[i + kOffsets[k]]] |= t.bit;
    }
}

const TableContentHints& TableHints() {
    static const TableContentHints hints;
    return hints;
}

bool MatchAttrDefSector(const uint8_t* piece) {
    static const TableIndex index(AttrDefTable(), kAttrDefTableBytes, 0);
    return index.Matches(piece);
}

bool MatchUpCaseSector(const uint8_t* piece) {
    // By the second byte, the high byte of the upper case of the sector's first character: k
    // in most sectors k (which map the characters from 256 x k on), 0x10 in sector 45 (U+2D00
    // upper-cases to U+10A0).
    static const TableIndex index(UpCaseTable(), kUpCaseTableBytes, 1);
    return index.Matches(piece);
}

uint64_t CountHitSectorsInRuns(const SectorRangeList& hits, const NtfsRunList& runs, uint64_t start,
                               uint8_t sectorsPerCluster, uint64_t unitsPerSector) {
    uint64_t total = 0;
    const uint64_t unitsPerCluster = uint64_t(sectorsPerCluster) * unitsPerSector;
    for (const NtfsRun& run : runs.runs) {
        if (run.IsSparse() || run.length == 0 || unitsPerCluster == 0) continue;
        const uint64_t lcn = uint64_t(run.lcn);
        // Runs from a damaged record may point anywhere: skip what cannot be a unit number.
        if (lcn > (~uint64_t{0} / 2) / unitsPerCluster || run.length > (~uint64_t{0} / 2) / unitsPerCluster) continue;
        const uint64_t first = start * unitsPerSector + lcn * unitsPerCluster;
        if (first < start * unitsPerSector) continue;
        const uint64_t last = first + run.length * unitsPerCluster - 1;
        if (last < first) continue;
        for (const SectorRange& r : hits.ranges) {
            const uint64_t lo = std::max(first, r.first);
            const uint64_t hi = std::min(last, r.first + r.count - 1);
            if (lo <= hi) total += hi - lo + 1;
        }
    }
    return total;
}
