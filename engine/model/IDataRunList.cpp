/*
 * Builds, walks and stores the extent lists of found files. AppendExtent merges adjoining runs,
 * while the subclasses' adds and Load append unmerged, and FirstExtent and NextExtent walk the
 * list by cursor. Save writes a little-endian 32-bit count and a 16-byte start/length pair per
 * extent, and the resident list adds its 32-bit value after them, so Load reads in the same order.
 */
#include "engine/model/IDataRunList.h"

#include "engine/model/ByteView.h"
#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

namespace {

constexpr size_t kSavedExtentSize = 16;

}  // namespace

void IDataRunList::AppendExtent(const DataRunExtent& extent) {
    if (!m_Extents.empty()) {
        DataRunExtent& last = m_Extents.back();
        bool adjoins = static_cast<uint64_t>(last.start) + last.length == static_cast<uint64_t>(extent.start);
        // The start checks keep sparse runs apart: as unsigned, -1 plus length 5 wraps to 4, which
        // would seem to adjoin a run starting at 4.
        if (last.start >= 0 && extent.start >= 0 && adjoins) {
            last.length += extent.length;
            return;
        }
    }
    m_Extents.push_back(extent);
}

void IDataRunList::Clear() {
    m_Extents.clear();
    m_nCursor = 0;
}

const DataRunExtent* IDataRunList::FirstExtent() {
    m_nCursor = 0;
    return IsAtEnd() ? nullptr : &m_Extents[m_nCursor];
}

const DataRunExtent* IDataRunList::NextExtent() {
    // The cursor stops at size(), so later calls keep giving null.
    if (m_nCursor < m_Extents.size()) ++m_nCursor;
    return IsAtEnd() ? nullptr : &m_Extents[m_nCursor];
}

void IDataRunList::Save(IRSData& stream) const {
    uint8_t count[4];
    le::Put32(count, static_cast<uint32_t>(m_Extents.size()));
    stream.Write(count, sizeof count);
    for (const DataRunExtent& e : m_Extents) {
        uint8_t raw[kSavedExtentSize];
        // A sparse start of -1 is written as all one bits, and Load's cast turns it back into -1.
        le::Put64(raw, static_cast<uint64_t>(e.start));
        le::Put64(raw + 8, e.length);
        stream.Write(raw, sizeof raw);
    }
}

void IDataRunList::Load(IRSData& stream) {
    uint8_t count[4];
    stream.Read(count, sizeof count);
    // Extents are read one by one, so a damaged count can make the list no longer than the
    // section really holds: the stream throws at the section's end.
    for (uint32_t i = le::Get32(count); i > 0; --i) {
        uint8_t raw[kSavedExtentSize];
        stream.Read(raw, sizeof raw);
        AddUnmerged(static_cast<int64_t>(le::Get64(raw)), le::Get64(raw + 8));
    }
}

void CResidentNTFSDataRunList::Save(IRSData& stream) const {
    IDataRunList::Save(stream);
    uint8_t value[4];
    le::Put32(value, m_nResidentValue);
    stream.Write(value, sizeof value);
}

void CResidentNTFSDataRunList::Load(IRSData& stream) {
    IDataRunList::Load(stream);
    uint8_t value[4];
    stream.Read(value, sizeof value);
    m_nResidentValue = le::Get32(value);
}

void CResidentNTFSDataRunList::AddExtent(int64_t start, uint64_t length, uint32_t residentValue) {
    AddUnmerged(start, length);
    m_nResidentValue = residentValue;
}

bool CNoneResidentNTFSDataRunList::LoadFromMappingPairs(const uint8_t* pairs, size_t count) {
    ByteView bytes(pairs, count);
    uint64_t previous = 0;  // unsigned, so that damaged deltas wrap instead of overflowing
    // The low nibble of each header is the length field's byte count, the high nibble the offset
    // field's.
    for (size_t pos = 0; pos < bytes.Size() && bytes.U8(pos) != 0;) {
        size_t lengthBytes = bytes.U8(pos) & 0x0F;
        size_t offsetBytes = bytes.U8(pos) >> 4;
        if (lengthBytes > 8 || offsetBytes > 8 || !bytes.Has(pos + 1, lengthBytes + offsetBytes)) return false;
        uint64_t length = bytes.UIntN(pos + 1, lengthBytes);
        int64_t start = -1;
        if (offsetBytes != 0) {
            // Offsets are signed deltas from the last non-sparse start: deltas 100 then -30 give
            // starts 100 and 70.
            previous += static_cast<uint64_t>(bytes.IntN(pos + 1 + lengthBytes, offsetBytes));
            start = static_cast<int64_t>(previous);
        }
        AddUnmerged(start, length);
        pos += 1 + lengthBytes + offsetBytes;
    }
    return true;
}
