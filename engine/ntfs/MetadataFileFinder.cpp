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

bool MatchAttrDefSector(const uint8_t* piece) {
    const uint8_t* table = AttrDefTable();
    for (size_t i = 0; i < kAttrDefTableBytes; i += 512)
        if (piece[0] == table[i] && piece[1] == table[i + 1] && std::memcmp(piece, table + i, 512) == 0) return true;
    return false;
}

namespace {

// For each value of a sector's second byte, the $UpCase sectors that start with it. Sector k
// maps the characters from 256 x k on and mostly starts with k, but not always (U+2D00
// upper-cases to U+10A0): choosing by that byte alone would never see the whole table.
struct UpCaseIndex {
    std::vector<uint8_t> sectors[256];

    UpCaseIndex() {
        for (size_t k = 0; k < kUpCaseTableBytes / 512; ++k) sectors[UpCaseTable()[k * 512 + 1]].push_back(uint8_t(k));
    }
};

}  // namespace

const uint8_t* TableContentHints() {
    static const std::vector<uint8_t> hints = [] {
        std::vector<uint8_t> h(65536, 0);
        for (size_t i = 0; i < kAttrDefTableBytes; i += 512) h[AttrDefTable()[i] + 256 * AttrDefTable()[i + 1]] |= kMayBeAttrDef;
        for (size_t i = 0; i < kUpCaseTableBytes; i += 512) h[UpCaseTable()[i] + 256 * UpCaseTable()[i + 1]] |= kMayBeUpCase;
        return h;
    }();
    return hints.data();
}

bool MatchUpCaseSector(const uint8_t* piece) {
    static const UpCaseIndex index;
    for (uint8_t k : index.sectors[piece[1]]) {
        const uint8_t* sector = UpCaseTable() + size_t(k) * 512;
        if (piece[0] == sector[0] && std::memcmp(piece, sector, 512) == 0) return true;
    }
    return false;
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
