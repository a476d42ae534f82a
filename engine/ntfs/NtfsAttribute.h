#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/model/ByteView.h"
#include "engine/ntfs/NtfsRunList.h"

// Attribute types that the NTFS code looks for.
enum : uint32_t {
    kAttrStandardInformation = 0x10,
    kAttrAttributeList = 0x20,
    kAttrFileName = 0x30,
    kAttrVolumeName = 0x60,
    kAttrData = 0x80,
    kAttrIndexRoot = 0x90,
    kAttrIndexAllocation = 0xA0,
    kAttrEnd = 0xFFFFFFFF,
};

// Attribute walks never look at a header that starts at this offset of a record or later.
constexpr size_t kAttributeWalkLimit = 1016;

// Where the attribute walk of a record ends: 8 bytes before the end of the record. Records
// are taken as 1,024 bytes unless their header (offset 28) gives 2,048 or 4,096 bytes and
// the view holds them all, as on disks with 4096-byte sectors.
inline size_t AttributeWalkLimit(ByteView record) {
    const uint32_t allocated = record.U32(28);
    if ((allocated == 2048 || allocated == 4096) && record.Size() >= allocated) return allocated - 8;
    return kAttributeWalkLimit;
}

// One attribute of a FILE record: a view of exactly its `length` bytes, which lie inside the
// record buffer it was found in, and its offset in that buffer. A default-made attribute is
// "none". Reads of header fields that the attribute is too short to hold give 0, and Value(),
// MappingPairs() and FileName() give an empty view unless their bytes lie inside it.
class NtfsAttribute {
public:
    NtfsAttribute() = default;

    // The attribute whose header starts at `offset` of `record`, or none when its length is
    // below 16 bytes or runs past the end of the record.
    static NtfsAttribute At(ByteView record, size_t offset);

    explicit operator bool() const { return !m_Bytes.Empty(); }
    size_t Offset() const { return m_nOffset; }
    ByteView Bytes() const { return m_Bytes; }

    uint32_t Type() const { return m_Bytes.U32(0); }
    uint32_t Length() const { return static_cast<uint32_t>(m_Bytes.Size()); }
    bool IsNonResident() const { return m_Bytes.U8(8) != 0; }
    uint8_t NameLength() const { return m_Bytes.U8(9); }
    bool IsCompressed() const { return (m_Bytes.U16(12) & 1) != 0; }

    // Resident attributes.
    uint32_t ValueLength() const { return m_Bytes.U32(16); }
    uint16_t ValueOffset() const { return m_Bytes.U16(20); }
    ByteView Value() const;

    // Non-resident attributes.
    uint64_t FirstVcn() const { return m_Bytes.U64(16); }
    uint64_t LastVcn() const { return m_Bytes.U64(24); }
    uint16_t MappingPairsOffset() const { return m_Bytes.U16(32); }
    uint64_t AllocatedSize() const { return m_Bytes.U64(40); }
    uint64_t DataSize() const { return m_Bytes.U64(48); }
    uint64_t InitializedSize() const { return m_Bytes.U64(56); }
    // The bytes from the mapping-pairs offset to the end of the attribute.
    ByteView MappingPairs() const;

    // The length tests of the attribute walk: a resident attribute holds its 24-byte header and
    // its value; a non-resident one holds its 64-byte header and its mapping-pairs offset.
    bool HasSoundHeader() const;

    // $FILE_NAME: the parent record number (48 bits) and the UTF-16 name. The name is empty
    // unless the attribute is resident and its value holds the whole name.
    uint64_t FileNameParent() const;
    bool HoldsFileName() const;
    ByteView FileName() const;
    size_t FileNameUnits() const { return m_Bytes.U8(88); }

private:
    NtfsAttribute(ByteView bytes, size_t offset) : m_Bytes(bytes), m_nOffset(offset) {}

    ByteView m_Bytes;
    size_t m_nOffset = 0;
};

// False when one of " * / : < > ? \ | occurs in the first `units` UTF-16 units of `name`
// before a zero unit.
bool IsValidNtfsName(ByteView name, size_t units);
// The name check of a $FILE_NAME: the whole name inside the attribute, and valid for its
// namespace. A name in the POSIX namespace (0), which Linux writes for names holding
// characters Windows forbids, only may not hold '/'.
bool IsValidFileNameAttribute(const NtfsAttribute& fileName);

// Calls `visit` with each attribute, walking from the first-attribute offset of the record,
// until it returns true; the walk ends at the end marker, a length of 0, a header
// that does not lie inside the record, or the AttributeWalkLimit (offset 1016 of a 1,024-byte record).
template <class Visit>
void WalkAllAttributes(ByteView record, Visit&& visit) {
    const size_t limit = AttributeWalkLimit(record);
    for (size_t pos = record.Has(20, 2) ? record.U16(20) : limit; pos < limit;) {
        if (record.U32(pos) == kAttrEnd) return;
        const NtfsAttribute attr = NtfsAttribute::At(record, pos);
        if (!attr) return;
        if (visit(attr)) return;
        pos += attr.Length();
    }
}

// The same walk, visiting only the attributes of one type.
template <class Visit>
void WalkAttributes(ByteView record, uint32_t type, Visit&& visit) {
    WalkAllAttributes(record, [&](const NtfsAttribute& attr) { return attr.Type() == type && visit(attr); });
}

// The n-th attribute (from 0) of the type along WalkAttributes; none when the walk ends first.
NtfsAttribute FindAttribute(ByteView record, uint32_t type, size_t n);

// The number of attribute headers of the type. The walk does not stop at the end marker; it
// stops at a length of 0, after a header whose length is above 1000, at the AttributeWalkLimit or
// where no header fits in the record.
size_t CountAttributes(ByteView record, uint32_t type);

// Appends the runs of one unnamed non-resident attribute whose header is sound (and, for
// $DATA, whose mapping pairs pass the syntax check) and gives its first VCN and its data size
// (0 when it has no mapping pairs). False, nothing appended, for any other attribute.
bool AppendAttributeRuns(const NtfsAttribute& attr, NtfsRunList& runs, uint64_t* firstVcn, uint64_t* dataSize);

// The one parent record number shared by every entry of a directory's $INDEX_ROOT; all ones
// when the attribute cannot be read, holds no entry, or its entries name different parents.
uint64_t GetIndexRootParent(const NtfsAttribute& indexRoot);

// True when the $FILE_NAME holds exactly `name` (case matters).
bool FileNameEquals(const NtfsAttribute& fileName, std::u16string_view name);
