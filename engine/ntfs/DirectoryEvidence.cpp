/*
 * Turns pairs of directory FILE records and INDX records into candidate volume starts, and
 * collects the sectors of base FILE records into ranges for a later pass. Directory descriptors
 * and index entries are both kept in multimaps keyed by directory number. Each new arrival is
 * matched against everything of the other kind seen so far, so a pair gives its candidate
 * whichever half is scanned first. IsValidIndexRecord and CheckIndexEntries vet an INDX record
 * before OnIndexRecord sees it.
 */
#include "engine/ntfs/DirectoryEvidence.h"

#include <algorithm>

#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/ntfs/MftRecordSet.h"
#include "engine/ntfs/NtfsAttribute.h"
#include "engine/ntfs/NtfsCandidateSet.h"
#include "engine/ntfs/NtfsFileRecord.h"
#include "engine/ntfs/NtfsFixups.h"
#include "engine/ntfs/NtfsSystemFiles.h"

namespace {

constexpr uint64_t kUnknown = ~uint64_t{0};
constexpr uint64_t kRootDirectory = 5;
constexpr size_t kIndexHeader = 24;  // the index header of an INDX record starts here

}  // namespace

DirectoryEvidence::DirectoryEvidence(NtfsCandidateSet& candidates, RecordRangeList& ranges, uint64_t deviceSectors,
                                     int bytesPerSector)
    : m_Candidates(candidates), m_Ranges(ranges), m_nDeviceSectors(deviceSectors) {
    // A bytes-per-sector of 0 or less counts as 512; a record smaller than a sector divides to 0,
    // so the step is clamped to one sector.
    const uint64_t bps = bytesPerSector > 0 ? uint64_t(bytesPerSector) : 512;
    m_nRecordSectors = std::max<uint64_t>(1, MftRecordBytes(int(bps)) / bps);
}

void DirectoryEvidence::OnDirectoryRecord(uint64_t s, ByteView record) {
    if (!IsBaseRecord(record)) return;
    DirectoryDescriptor d;
    const NtfsAttribute root = FindAttribute(record, kAttrIndexRoot, 0);
    d.directoryNumber = root ? GetIndexRootParent(root) : kUnknown;
    const NtfsAttribute alloc = FindAttribute(record, kAttrIndexAllocation, 0);
    // Without decodable non-resident index runs, no VCN of this directory can be placed.
    if (!alloc || !alloc.IsNonResident() || !IsValidRunList(alloc.MappingPairs())) return;
    if (!DecodeDataRuns(alloc.MappingPairs(), d.runs)) return;
    d.sectorsPerCluster = EstimateAttributeSectorsPerCluster(alloc);
    if (d.sectorsPerCluster == 0) return;
    d.sector = s;
    d.lsn = record.U64(8);
    uint64_t own = 0;
    d.ownNumberKnown = OwnRecordNumber(record, own);
    d.ownNumber = uint32_t(own);
    // When the index root names no directory, the record's own number stands in.
    if (d.directoryNumber == kUnknown && d.ownNumberKnown) d.directoryNumber = d.ownNumber;
    if (d.directoryNumber == kRootDirectory || d.directoryNumber == kUnknown) return;
    // Matching comes before storing and runs even when the map is full, so INDX records seen
    // earlier still give candidates.
    MatchIndexRecords(d);
    if (m_Directories.size() < kMaxEvidenceEntries) m_Directories.emplace(d.directoryNumber, std::move(d));
    // Directory records never extend a range; each opens its own.
    AddRecordRange(s, false);
}

// Example: an INDX record at sector 1,000,000 with VCN 4, whose runs map VCN 4 to LCN 12,000 at 8
// sectors per cluster, gives start 1,000,000 - 96,000 = 904,000. A negative LCN means no run
// covers the VCN.
void DirectoryEvidence::Place(const DirectoryDescriptor& d, const IndexRecordEntry& e) {
    const int64_t lcn = RunVcnToLcn(d.runs, e.vcn);
    if (lcn < 0) return;
    m_Candidates.MergeDirectoryHit(CreateNtfsCandidate(d.sectorsPerCluster, CSearchedNTFSPartitionInfo::kIndexRecord,
                                                       e.sector, uint64_t(lcn), m_nDeviceSectors));
}

void DirectoryEvidence::OnIndexRecord(uint64_t s, ByteView record) {
    IndexRecordEntry e;
    e.parent = IndexRecordParent(record);
    if (e.parent == kRootDirectory) return;
    e.sector = s;
    e.vcn = record.U64(16);
    e.lsn = record.U64(8);
    auto range = m_Directories.equal_range(e.parent);
    // Every stored copy of the parent directory places this record once.
    for (auto it = range.first; it != range.second; ++it) Place(it->second, e);
    if (m_Indexes.size() < kMaxEvidenceEntries) m_Indexes.emplace(e.parent, e);
}

void DirectoryEvidence::MatchIndexRecords(const DirectoryDescriptor& d) {
    auto range = m_Indexes.equal_range(d.directoryNumber);
    for (auto it = range.first; it != range.second; ++it) Place(d, it->second);
}

void DirectoryEvidence::OnOtherRecord(uint64_t s, ByteView record) {
    if (IsBaseRecord(record)) AddRecordRange(s, true);
}

void DirectoryEvidence::AddRecordRange(uint64_t s, bool mergeable) {
    if (mergeable && !m_Ranges.ranges.empty()) {
        SectorRange& last = m_Ranges.ranges.back();
        // Example: last range {1000, 3} with 2 sectors per record ends at 1006; a record at 1006
        // makes it {1000, 4}.
        const uint64_t end = last.first + m_nRecordSectors * last.count;
        if (end == s) {
            ++last.count;
            return;
        }
        // A further record in the sector of the last one (1,024-byte records on 4096-byte
        // sectors): the sector is read already.
        if (end - m_nRecordSectors == s) return;
    }
    // Once the list is full, records that open a new range are dropped.
    if (m_Ranges.ranges.size() < kMaxEvidenceEntries) m_Ranges.ranges.push_back({s, 1});
}

// The dword at 24 is the entries' offset from the index header, and the first entry's key begins
// 16 bytes into the entry; only the low 32 bits of the parent reference there are read.
uint64_t IndexRecordParent(ByteView record) { return record.U32(kIndexHeader + size_t(record.U32(24)) + 16); }

bool CheckIndexEntries(ByteView record) {
    const uint64_t begin = kIndexHeader + uint64_t(record.U32(24));
    // The dword at 28 is the bytes in use from that same start.
    const uint64_t end = begin + record.U32(28);
    if (begin > record.Size()) return false;
    uint64_t firstParent = 0;
    bool first = true;
    for (uint64_t pos = begin; pos < end;) {
        if (!record.Has(size_t(pos), 16)) return false;
        const ByteView entry = record.From(size_t(pos));
        const uint16_t length = entry.U16(8);
        const uint32_t flags = entry.U16(12);
        // Flag 2 marks the last entry; the walk ends sound.
        if ((flags & 2) != 0) return true;
        // An entry flagged 1 alone has no key checks; any other needs the 72 bytes of a file-name
        // key.
        if (flags != 1) {
            if (length == 0) return true;
            if (!entry.Has(0, 72)) return false;
            // The two sizes are compared as signed values.
            if (int64_t(entry.U64(56)) < int64_t(entry.U64(64))) return false;
            const uint64_t parent = entry.U64(16);
            if (first) firstParent = parent;
            if (parent != firstParent) return false;
            first = false;
        }
        // A zero length would never advance the walk.
        if (length == 0) return true;
        pos += length;
    }
    return true;
}

bool IsValidIndexRecord(uint8_t* record, size_t size) {
    const ByteView r(record, size);
    if (!r.Has(0, 40) || !r.Equals(0, "INDX", 4)) return false;
    const uint32_t allocated = r.U32(32);
    if (allocated > size || r.U32(28) > allocated) return false;
    const uint16_t count = r.U16(6);
    // Example: 9 array entries stand for 8 strides of 512 bytes, so at least 4,096 bytes must be
    // available.
    if (count > 16 || count == 0 || size_t(count - 1) > size / 512) return false;
    // Example: entries offset 40 and 4,072 allocated bytes give 4,112 / 512 = 8, so the count must
    // be 9.
    if (uint16_t(count - 1) != uint16_t((uint64_t(r.U32(24)) + allocated) / 512)) return false;
    const uint16_t usaOffset = r.U16(4);
    if (usaOffset < 40 || usaOffset > 256) return false;
    ScopedFixups fixups(record, size);
    if (!fixups.Applied()) return false;
    return CheckIndexEntries(ByteView(record, size));
}
