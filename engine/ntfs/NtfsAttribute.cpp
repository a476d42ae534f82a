/*
 * Reads NTFS attributes from FILE-record bytes held in a ByteView. At bounds one attribute by its
 * own length, and the accessors check header sizes before they read a resident value, mapping
 * pairs or $FILE_NAME fields at fixed offsets. FindAttribute and CountAttributes walk one record's
 * attributes of a type. AppendAttributeRuns turns an unnamed non-resident attribute's mapping
 * pairs into runs. GetIndexRootParent gives the parent reference that all entries of a resident
 * $INDEX_ROOT share.
 */
#include "engine/ntfs/NtfsAttribute.h"

namespace {

// At rejects a length below this, so a walk that adds the length always moves forward.
constexpr size_t kMinAttributeHeader = 16;
constexpr size_t kResidentHeader = 24;
constexpr size_t kNonResidentHeader = 64;
// A resident header is 24 bytes, so the value starts here. Name units sit at 24 + 64 = 88 and the
// name at 24 + 66 = 90.
constexpr size_t kFileNameParent = 24;      // the value of a resident $FILE_NAME starts here
constexpr size_t kFileNameUnitsAt = 88;
constexpr size_t kFileNameAt = 90;
constexpr uint64_t kUnknown = ~uint64_t{0};

// The first-attribute offset, or a position that ends every walk when the record cannot hold it.
size_t FirstAttributeOffset(ByteView record) {
    // Offset 20 of the FILE header holds the first attribute's offset. Returning the walk limit
    // makes `pos < limit` false at once.
    return record.Has(20, 2) ? record.U16(20) : kAttributeWalkLimit;
}

}  // namespace

NtfsAttribute NtfsAttribute::At(ByteView record, size_t offset) {
    // Eight bytes are needed to read the type and the length.
    if (!record.Has(offset, 8)) return NtfsAttribute();
    size_t length = record.U32(offset + 4);
    if (length < kMinAttributeHeader || !record.Has(offset, length)) return NtfsAttribute();
    return NtfsAttribute(record.Sub(offset, length), offset);
}

ByteView NtfsAttribute::Value() const {
    if (IsNonResident() || m_Bytes.Size() < kResidentHeader) return ByteView();
    return m_Bytes.Sub(ValueOffset(), ValueLength());
}

ByteView NtfsAttribute::MappingPairs() const {
    if (!IsNonResident() || m_Bytes.Size() < kNonResidentHeader) return ByteView();
    return m_Bytes.From(MappingPairsOffset());
}

bool NtfsAttribute::HasSoundHeader() const {
    if (m_Bytes.Empty()) return false;
    // The mapping-pairs offset may equal the size, which gives an empty run list.
    if (IsNonResident()) return m_Bytes.Size() >= kNonResidentHeader && MappingPairsOffset() <= m_Bytes.Size();
    return m_Bytes.Size() >= kResidentHeader && m_Bytes.Has(ValueOffset(), ValueLength());
}

bool NtfsAttribute::HoldsFileName() const {
    if (IsNonResident() || !HasSoundHeader()) return false;
    // The fields are read at fixed offsets from the attribute start, so the value must begin
    // no later than the parent reference and reach past the last unit of the name.
    uint64_t valueEnd = uint64_t{ValueOffset()} + ValueLength();
    // With a units byte of 12, nameEnd is 90 + 24 = 114. A value at offset 24 of length 90 also
    // ends at 114 and is accepted.
    uint64_t nameEnd = kFileNameAt + 2 * uint64_t{m_Bytes.U8(kFileNameUnitsAt)};
    return ValueOffset() <= kFileNameParent && nameEnd <= valueEnd;
}

uint64_t NtfsAttribute::FileNameParent() const {
    if (!HoldsFileName()) return kUnknown;
    // This is a 48-bit record number: 32 bits at 24 and 16 bits at 28. The sequence number is not
    // included.
    return m_Bytes.U32(kFileNameParent) | (uint64_t{m_Bytes.U16(kFileNameParent + 4)} << 32);
}

ByteView NtfsAttribute::FileName() const {
    if (!HoldsFileName()) return ByteView();
    return m_Bytes.Sub(kFileNameAt, 2 * FileNameUnits());
}

bool IsValidFileNameAttribute(const NtfsAttribute& fileName) {
    if (!fileName.HoldsFileName()) return false;
    const ByteView name = fileName.FileName();
    const size_t units = fileName.FileNameUnits();
    constexpr size_t kNamespaceAt = 89;
    // A non-zero namespace byte gets the full character check. Namespace 0 only forbids '/'.
    if (fileName.Bytes().U8(kNamespaceAt) != 0) return IsValidNtfsName(name, units);
    for (size_t i = 0; i < units; ++i) {
        const uint16_t c = name.U16(2 * i);
        if (c == 0) break;
        if (c == '/') return false;
    }
    return true;
}

bool IsValidNtfsName(ByteView name, size_t units) {
    for (size_t i = 0; i < units && name.Has(2 * i, 2); ++i) {
        uint16_t c = name.U16(2 * i);
        if (c == 0) break;
        switch (c) {
            case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
                return false;
            default:
                break;
        }
    }
    return true;
}

NtfsAttribute FindAttribute(ByteView record, uint32_t type, size_t n) {
    NtfsAttribute found;
    size_t matches = 0;
    WalkAttributes(record, type, [&](const NtfsAttribute& attr) {
        // n counts from 0: with n = 1 the first match is passed over and the second is taken.
        if (matches++ != n) return false;
        found = attr;
        return true;
    });
    return found;
}

size_t CountAttributes(ByteView record, uint32_t type) {
    size_t count = 0;
    const size_t limit = AttributeWalkLimit(record);
    for (size_t pos = FirstAttributeOffset(record); pos < limit && record.Has(pos, 8);) {
        if (record.U32(pos) == type) ++count;
        uint32_t length = record.U32(pos + 4);
        // A zero length would never advance; lengths over 1000 also end the count.
        if (length == 0 || length > 1000) break;
        pos += length;
    }
    return count;
}

bool AppendAttributeRuns(const NtfsAttribute& attr, NtfsRunList& runs, uint64_t* firstVcn, uint64_t* dataSize) {
    // Outputs are zeroed first, so every false return leaves them 0.
    if (firstVcn) *firstVcn = 0;
    if (dataSize) *dataSize = 0;
    if (!attr.HasSoundHeader() || !attr.IsNonResident() || attr.NameLength() != 0) return false;
    ByteView pairs = attr.MappingPairs();
    // Only $DATA has its run list checked before decoding.
    if (attr.Type() == kAttrData && !IsValidRunList(pairs)) return false;
    if (firstVcn) *firstVcn = attr.FirstVcn();
    // Empty pairs succeed with no runs added, and dataSize stays 0.
    if (pairs.Empty()) return true;
    if (dataSize) *dataSize = attr.DataSize();
    return AppendRunsFromMappingPairs(pairs, attr.FirstVcn(), runs);
}

uint64_t GetIndexRootParent(const NtfsAttribute& indexRoot) {
    if (!indexRoot.HasSoundHeader() || indexRoot.IsNonResident()) return kUnknown;
    ByteView value = indexRoot.Value();
    if (!value.Has(16, 8)) return kUnknown;
    // Index header at 16: offset of the first entry (from the header) and the size in use.
    uint64_t entries = 16 + uint64_t{value.U32(16)};
    int64_t total = value.U32(20);
    if (value.Size() < static_cast<uint64_t>(total) + 16) return kUnknown;

    uint64_t parent = kUnknown;
    bool visited = false;
    // q measures from the first entry up to total - 16. For example, total 104 lets entries cover
    // q < 88.
    for (int64_t q = 0; q < total - 16;) {
        uint64_t at = entries + static_cast<uint64_t>(q);
        if (!value.Has(at, 16)) break;
        uint16_t length = value.U16(at + 8);
        uint16_t flags = value.U16(at + 12);
        if (length == 0 || flags == 2) break;  // 2: the last-entry marker
        ByteView entry = value.Sub(at, length);
        if (entry.Size() < 22) break;  // the entry must hold its parent reference
        if (flags != 1) {
            // An entry with a file name key: a named key whose allocated size covers its size.
            if (entry.Size() < 82 || entry.U8(80) == 0) break;
            if (static_cast<int64_t>(entry.U64(56)) < static_cast<int64_t>(entry.U64(64))) break;
        }
        uint64_t entryParent = entry.U32(16) | (uint64_t{entry.U16(20)} << 32);
        // Two entries with different parents give no answer.
        if (visited && entryParent != parent) return kUnknown;
        parent = entryParent;
        visited = true;
        q += length;
    }
    return visited ? parent : kUnknown;
}

bool FileNameEquals(const NtfsAttribute& fileName, std::u16string_view name) {
    // Names are compared unit by unit, with no case folding.
    if (!fileName.HoldsFileName() || fileName.FileNameUnits() != name.size()) return false;
    ByteView units = fileName.FileName();
    for (size_t i = 0; i < name.size(); ++i) {
        if (units.U16(2 * i) != name[i]) return false;
    }
    return true;
}
