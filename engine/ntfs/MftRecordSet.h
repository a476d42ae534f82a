#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/ntfs/NtfsAttribute.h"
#include "engine/ntfs/NtfsRunList.h"

class IDevice;

// An NTFS file whose attributes do not fit one MFT record keeps the rest in extension
// records, listed in its $ATTRIBUTE_LIST. An MftRecordSet holds the base record together
// with readers of its extension records, so that an attribute can be looked up across all.
//
// Sectors here are sectors of the disk being worked on (`m_nBytesPerSector` of CDataBase).
// A record is 1024 bytes on 512-byte sectors (two sectors) and one whole sector on
// 4096-byte sectors, which is how NTFS lays records out on such disks. A volume formatted
// on a 512-byte disk and attached through a 4096-byte one keeps its 1,024-byte records: four
// to a sector. The runs of $MFT start on cluster boundaries, so record N of such a volume
// lies at byte (N x 1024) mod 4096 of its sector.

// One record an $ATTRIBUTE_LIST names: its sector (all ones until located) and its
// record number (48 bits).
struct MftSegment {
    static constexpr uint64_t kUnlocated = ~uint64_t{0};
    uint64_t sector = kUnlocated;
    uint64_t recordNumber = 0;
    bool operator==(const MftSegment& o) const { return sector == o.sector && recordNumber == o.recordNumber; }
};
using MftSegmentList = std::vector<MftSegment>;

// The most records one file's segment list holds: the attribute-list walk stops there and a
// scan-state file naming more is damaged.
constexpr size_t kMaxMftSegments = 65536;

// Bytes of one MFT record on a disk with the given sector size.
size_t MftRecordBytes(int bytesPerSector);
// The record size to work with: `recordBytes` when it is one NTFS writes (1,024, 2,048 or
// 4,096), else the disk's usual.
size_t UsableRecordBytes(size_t recordBytes, int bytesPerSector);

// Byte offset of record `recordNumber` within its sector: non-zero only for records smaller
// than a sector (1,024-byte records on 4096-byte sectors).
size_t RecordOffsetInSector(uint64_t recordNumber, size_t recordBytes, int bytesPerSector);

// A found file's record reference: the sector holding its base record, with the record's
// 1,024-byte slot within that sector in the top two bits. The slot is 0 for every record
// that starts a sector, so such a reference is the sector itself.
uint64_t MakeRecordReference(uint64_t sector, size_t offsetInSector);
uint64_t RecordReferenceSector(uint64_t reference);
size_t RecordReferenceOffset(uint64_t reference);

// The extension records named by the $ATTRIBUTE_LIST of `record` (`size` bytes, on-disk form;
// its fix-ups are applied for the walk and put back). Each record number once, in list
// order, none located yet, at most kMaxMftSegments. The walk stops at an entry shorter than
// the smallest real entry or longer than the bytes left. Null when the record fails its
// check, has no list, or the list names nothing.
std::unique_ptr<MftSegmentList> ReadAttributeListSegments(uint8_t* record, size_t size, uint64_t partitionStart,
                                                          int sectorsPerCluster, IDevice* device);

// Fills each segment's sector from the runs of $MFT, for records of `recordBytes` (0: the
// disk's usual size); a record in an unmapped part stays unlocated.
void LocateSegments(MftSegmentList& segments, int sectorsPerCluster, uint64_t partitionStart, const NtfsRunList& mftRuns,
                    size_t recordBytes = 0);

// Removes segments without a sector and segments that are the base record itself (the
// record at `baseOffset` of `baseSector`; records of `recordBytes`, 0: the disk's usual size).
void DropUnusableSegments(MftSegmentList& segments, uint64_t baseSector, size_t baseOffset = 0,
                          size_t recordBytes = 0);

// Reads `runs` one after another into `buffer` (whole sectors of the disk's size), as far as
// the buffer holds: an extent larger than the room left is read in part, a sparse one is
// left as zeros. The buffer must come zeroed. The bytes covered.
size_t ReadRunsInto(const NtfsRunList& runs, uint8_t* buffer, size_t capacity, uint64_t partitionStart,
                    int sectorsPerCluster, IDevice* device);

// Reads one extension record on first use and keeps it, together with the answer of its
// FILE-record check. A record smaller than the sector is cut out of it at its own offset, and
// is usable only when its header gives its record number.
class ExtensionRecordReader {
public:
    // `recordBytes`: the size of the volume's records (that of the base record); 0 or a size
    // other than 1,024 to 4,096 bytes: the disk's usual size.
    ExtensionRecordReader(IDevice* device, const MftSegment& segment, size_t recordBytes = 0)
        : device_(device), segment_(segment), recordBytes_(recordBytes) {}
    // True when the record could be read and passed the FILE-record check when it was read.
    bool IsUsable();
    // The record with its fix-ups applied (when its stride ends matched), or an empty view
    // when its sector is unknown.
    ByteView Record();
    uint64_t Sector() const { return segment_.sector; }

private:
    IDevice* device_;
    MftSegment segment_;
    size_t recordBytes_;
    void Load();

    bool loaded_ = false;
    bool usable_ = false;
    std::vector<uint8_t> buffer_;
};

class MftRecordSet {
public:
    // Over a record the caller keeps: its fix-ups are applied while the set lives and put back
    // when it ends.
    MftRecordSet(uint8_t* record, size_t size, uint64_t sector, IDevice* device, const MftSegmentList* segments);
    // Over a buffer the set takes over.
    MftRecordSet(std::vector<uint8_t> buffer, uint64_t sector, IDevice* device, const MftSegmentList* segments);
    ~MftRecordSet();
    MftRecordSet(const MftRecordSet&) = delete;
    MftRecordSet& operator=(const MftRecordSet&) = delete;

    // False when the base record did not pass its check; the set is then of no use.
    bool IsValid() const { return valid_; }
    ByteView BaseRecord() const { return ByteView(record_, size_); }
    uint64_t BaseSector() const { return sector_; }
    std::vector<ExtensionRecordReader>& Extensions() { return extensions_; }

    // The n-th attribute (from 0) of the type across the base record and then the extension
    // records in list order, with the sector of the record holding it. None when the type has
    // fewer attributes.
    NtfsAttribute FindAttributeAnywhere(uint32_t type, size_t n, uint64_t* sector = nullptr);

    // The first attribute of the type that `accept` takes, in the order FindAttributeAnywhere
    // numbers them, with the sector of the record holding it. None when the numbering ends
    // (FindAttributeAnywhere would give none) before one is taken. Each record's attributes are
    // walked once, however many attributes of the type the records hold.
    NtfsAttribute FindFirstAttribute(uint32_t type, const std::function<bool(const NtfsAttribute&)>& accept,
                                     uint64_t* sector = nullptr);

    // Attribute walks over single records made by the lookups so far; it lets a check see
    // what a lookup costs.
    size_t RecordWalks() const { return recordWalks_; }

private:
    void Open(const MftSegmentList* segments);

    std::vector<uint8_t> owned_;
    uint8_t* record_;
    size_t size_;
    uint64_t sector_;
    IDevice* device_;
    bool valid_ = false;
    bool fixupsApplied_ = false;
    size_t recordWalks_ = 0;
    std::vector<ExtensionRecordReader> extensions_;
};
