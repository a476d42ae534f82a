#include "engine/ntfs/MftRecordSet.h"

#include <algorithm>
#include <set>
#include <utility>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/ntfs/NtfsFileRecord.h"
#include "engine/ntfs/NtfsFixups.h"

namespace {

// No attribute list NTFS writes comes near this; a larger allocated size from a damaged
// record is read only this far.
constexpr size_t kMaxAttributeListBytes = 256 * 1024;

// The smallest $ATTRIBUTE_LIST entry NTFS writes: its 26-byte header with an empty name.
// Shorter entries would overlap, and one damaged list could name tens of thousands of
// records.
constexpr uint16_t kMinAttributeListEntry = 0x1A;

// A record reference keeps the record's 1,024-byte slot within its sector in its top bits.
constexpr int kSlotShift = 62;
constexpr size_t kSlotBytes = 1024;

int DiskSectorSize() {
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    return bps > 0 ? bps : 512;
}

// partitionStart + lcn x sectorsPerCluster + offset, false when it does not fit 64 bits.
bool RunSector(uint64_t partitionStart, int64_t lcn, int sectorsPerCluster, uint64_t offset, uint64_t& sector) {
    uint64_t first = 0;
    if (lcn < 0 || sectorsPerCluster <= 0) return false;
    return !__builtin_mul_overflow(static_cast<uint64_t>(lcn), static_cast<uint64_t>(sectorsPerCluster), &first) &&
           !__builtin_add_overflow(first, partitionStart, &first) && !__builtin_add_overflow(first, offset, &sector);
}

}  // namespace

size_t MftRecordBytes(int bytesPerSector) { return bytesPerSector == 4096 ? 4096 : 1024; }

size_t UsableRecordBytes(size_t recordBytes, int bytesPerSector) {
    return recordBytes == 1024 || recordBytes == 2048 || recordBytes == 4096 ? recordBytes
                                                                             : MftRecordBytes(bytesPerSector);
}

size_t RecordOffsetInSector(uint64_t recordNumber, size_t recordBytes, int bytesPerSector) {
    const size_t bps = bytesPerSector > 0 ? size_t(bytesPerSector) : 512;
    if (recordBytes == 0 || recordBytes >= bps) return 0;
    return size_t(recordNumber % (bps / recordBytes)) * recordBytes;
}

uint64_t MakeRecordReference(uint64_t sector, size_t offsetInSector) {
    return sector | (uint64_t(offsetInSector / kSlotBytes & 3) << kSlotShift);
}

uint64_t RecordReferenceSector(uint64_t reference) { return reference & ((uint64_t{1} << kSlotShift) - 1); }

size_t RecordReferenceOffset(uint64_t reference) { return size_t(reference >> kSlotShift) * kSlotBytes; }

size_t ReadRunsInto(const NtfsRunList& runs, uint8_t* buffer, size_t capacity, uint64_t partitionStart,
                    int sectorsPerCluster, IDevice* device) {
    const size_t bps = static_cast<size_t>(DiskSectorSize());
    size_t pos = 0;
    if (sectorsPerCluster <= 0 || device == nullptr) return 0;
    for (const NtfsRun& run : runs.runs) {
        const size_t room = capacity - pos;
        uint64_t runSectors = 0;
        if (__builtin_mul_overflow(run.length, static_cast<uint64_t>(sectorsPerCluster), &runSectors))
            runSectors = UINT64_MAX;
        const uint64_t sectors = std::min<uint64_t>(runSectors, room / bps);
        if (sectors == 0) break;
        uint64_t sector = 0;
        if (!run.IsSparse() && RunSector(partitionStart, run.lcn, sectorsPerCluster, 0, sector))
            ReadSectorsOrZero(*device, buffer + pos, sector, sectors, static_cast<int>(bps));
        pos += static_cast<size_t>(sectors) * bps;
        if (sectors < runSectors) break;  // the buffer is full
    }
    return pos;
}

std::unique_ptr<MftSegmentList> ReadAttributeListSegments(uint8_t* record, size_t size, uint64_t partitionStart,
                                                          int sectorsPerCluster, IDevice* device) {
    if (record == nullptr || !IsValidFileRecord(record, size)) return nullptr;
    ScopedFixups fixups(record, size);
    const NtfsAttribute list = FindAttribute(ByteView(record, size), kAttrAttributeList, 0);
    if (!list) return nullptr;

    std::vector<uint8_t> nonResident;
    ByteView entries;
    if (!list.IsNonResident()) {
        entries = list.Value();
    } else {
        const uint64_t initialized = list.InitializedSize();
        const uint64_t allocated = list.AllocatedSize();
        if (list.MappingPairsOffset() >= list.Length() || initialized == 0 || initialized > allocated) return nullptr;
        nonResident.assign(static_cast<size_t>(std::min<uint64_t>(allocated, kMaxAttributeListBytes)), 0);
        NtfsRunList runs;
        if (IsValidRunList(list.MappingPairs()) && DecodeDataRuns(list.MappingPairs(), runs))
            ReadRunsInto(runs, nonResident.data(), nonResident.size(), partitionStart, sectorsPerCluster, device);
        entries = ByteView(nonResident.data(), static_cast<size_t>(std::min<uint64_t>(initialized, nonResident.size())));
    }

    auto segments = std::make_unique<MftSegmentList>();
    std::set<uint64_t> seen;
    // The cap cannot be met by a list read at most kMaxAttributeListBytes far (it holds about
    // 10,000 entries); it keeps every list this walk gives loadable from a scan-state file.
    for (size_t pos = 0; pos < entries.Size() && segments->size() < kMaxMftSegments;) {
        const uint32_t type = entries.U32(pos);
        const uint16_t length = entries.U16(pos + 4);
        if (type == 0 || length < kMinAttributeListEntry || length > entries.Size() - pos) break;
        const uint64_t number = entries.U32(pos + 16) | (uint64_t{entries.U16(pos + 20)} << 32);
        if (seen.insert(number).second) segments->push_back({MftSegment::kUnlocated, number});
        pos += length;
    }
    if (segments->empty()) return nullptr;
    return segments;
}

void LocateSegments(MftSegmentList& segments, int sectorsPerCluster, uint64_t partitionStart, const NtfsRunList& mftRuns,
                    size_t recordBytes) {
    if (sectorsPerCluster <= 0) return;
    const int bps = DiskSectorSize();
    const uint64_t bytes = UsableRecordBytes(recordBytes, bps);
    const uint64_t spc = static_cast<uint64_t>(sectorsPerCluster);
    for (MftSegment& segment : segments) {
        // Sector of the record within $MFT; record numbers have 48 bits.
        const uint64_t offset = (segment.recordNumber & 0xFFFFFFFFFFFF) * bytes / static_cast<uint64_t>(bps);
        const int64_t lcn = RunVcnToLcn(mftRuns, offset / spc);
        uint64_t sector = 0;
        if (lcn >= 0 && RunSector(partitionStart, lcn, sectorsPerCluster, offset % spc, sector)) segment.sector = sector;
    }
}

void DropUnusableSegments(MftSegmentList& segments, uint64_t baseSector, size_t baseOffset, size_t recordBytes) {
    const int bps = DiskSectorSize();
    const size_t bytes = UsableRecordBytes(recordBytes, bps);
    segments.erase(std::remove_if(segments.begin(), segments.end(),
                                  [&](const MftSegment& s) {
                                      return s.sector == MftSegment::kUnlocated ||
                                             (s.sector == baseSector &&
                                              RecordOffsetInSector(s.recordNumber, bytes, bps) == baseOffset);
                                  }),
                   segments.end());
}

void ExtensionRecordReader::Load() {
    loaded_ = true;
    if (segment_.sector == MftSegment::kUnlocated || device_ == nullptr) return;
    const int bps = DiskSectorSize();
    const size_t bytes = UsableRecordBytes(recordBytes_, bps);
    const size_t offset = RecordOffsetInSector(segment_.recordNumber, bytes, bps);
    const size_t sectors = (offset + bytes + size_t(bps) - 1) / size_t(bps);
    buffer_.assign(sectors * size_t(bps), 0);
    ReadSectorsOrZero(*device_, buffer_.data(), segment_.sector, sectors, bps);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
    buffer_.resize(bytes);
    usable_ = IsValidFileRecord(buffer_.data(), buffer_.size());
    // A record cut from a shared sector must be the one the list names, where its header
    // says which it is.
    uint64_t own = 0;
    if (usable_ && bytes < size_t(bps) && OwnRecordNumber(ByteView(buffer_.data(), buffer_.size()), own))
        usable_ = own == (segment_.recordNumber & 0xFFFFFFFF);
    if (usable_) ApplyFixups(buffer_.data(), buffer_.size());
}

ByteView ExtensionRecordReader::Record() {
    if (!loaded_) Load();
    return ByteView(buffer_.data(), buffer_.size());
}

bool ExtensionRecordReader::IsUsable() {
    if (!loaded_) Load();
    return usable_;
}

MftRecordSet::MftRecordSet(uint8_t* record, size_t size, uint64_t sector, IDevice* device,
                           const MftSegmentList* segments)
    : record_(record), size_(size), sector_(sector), device_(device) {
    Open(segments);
}

MftRecordSet::MftRecordSet(std::vector<uint8_t> buffer, uint64_t sector, IDevice* device,
                           const MftSegmentList* segments)
    : owned_(std::move(buffer)), record_(owned_.data()), size_(owned_.size()), sector_(sector), device_(device) {
    Open(segments);
}

void MftRecordSet::Open(const MftSegmentList* segments) {
    valid_ = record_ != nullptr && IsValidFileRecord(record_, size_);
    if (!valid_) return;
    fixupsApplied_ = ApplyFixups(record_, size_);
    // Extension records have the base record's size.
    const size_t recordBytes = size_t(BaseRecord().U32(28));
    if (segments != nullptr)
        for (const MftSegment& segment : *segments) extensions_.emplace_back(device_, segment, recordBytes);
}

MftRecordSet::~MftRecordSet() {
    if (fixupsApplied_) UnapplyFixups(record_, size_);
}

NtfsAttribute MftRecordSet::FindAttributeAnywhere(uint32_t type, size_t n, uint64_t* sector) {
    if (!valid_) return {};
    const ByteView base = BaseRecord();
    ++recordWalks_;
    if (NtfsAttribute found = FindAttribute(base, type, n)) {
        if (sector) *sector = sector_;
        return found;
    }
    ++recordWalks_;
    size_t total = CountAttributes(base, type);
    if (total > n) return {};  // counted in the base record but not found there
    for (ExtensionRecordReader& extension : extensions_) {
        if (!extension.IsUsable()) continue;
        const ByteView record = extension.Record();
        ++recordWalks_;
        const size_t count = CountAttributes(record, type);
        if (count > n - total) {
            if (sector) *sector = extension.Sector();
            ++recordWalks_;
            return FindAttribute(record, type, n - total);
        }
        total += count;
    }
    return {};
}

NtfsAttribute MftRecordSet::FindFirstAttribute(uint32_t type, const std::function<bool(const NtfsAttribute&)>& accept,
                                               uint64_t* sector) {
    if (!valid_) return {};
    // n follows FindAttributeAnywhere's numbering: the attributes FindAttribute reaches in the
    // base record, then from the base record's count on, each usable extension record's in
    // turn. Where that numbering gives none the search ends, as a loop over n would.
    size_t n = 0;
    NtfsAttribute found;
    const ByteView base = BaseRecord();
    ++recordWalks_;
    WalkAttributes(base, type, [&](const NtfsAttribute& attr) {
        if (accept(attr)) {
            found = attr;
            return true;
        }
        ++n;
        return false;
    });
    if (found) {
        if (sector) *sector = sector_;
        return found;
    }
    ++recordWalks_;
    size_t total = CountAttributes(base, type);
    if (total > n) return {};  // counted in the base record but not found there
    for (ExtensionRecordReader& extension : extensions_) {
        if (!extension.IsUsable()) continue;
        const ByteView record = extension.Record();
        ++recordWalks_;
        const size_t count = CountAttributes(record, type);
        if (count > n - total) {
            // This record numbers n from its own index n - total up to its count.
            size_t index = 0;
            ++recordWalks_;
            WalkAttributes(record, type, [&](const NtfsAttribute& attr) {
                if (index++ < n - total) return false;
                if (accept(attr)) {
                    found = attr;
                    return true;
                }
                ++n;
                return n == total + count;
            });
            if (found) {
                if (sector) *sector = extension.Sector();
                return found;
            }
            if (n < total + count) return {};  // counted in this record but not found there
        }
        total += count;
    }
    return {};
}
