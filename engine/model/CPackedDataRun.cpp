/*
 * Converts extent lists to and from the packed mapping-pair form, and writes and reads that form
 * in a scan-state stream. PackDataRuns encodes each extent as a header byte, a length field and a
 * start delta. UnpackDataRuns rebuilds a list of the matching NTFS kind from those bytes.
 * SavePackedRuns and LoadPackedRuns frame the bytes with a 4-byte count before them and a 2-byte
 * resident value after them.
 */
#include "engine/model/CPackedDataRun.h"

#include <algorithm>

#include "engine/ntfs/NtfsRunList.h"
#include "engine/state/IRSData.h"
#include "engine/state/IRSException.h"
#include "engine/state/LittleEndian.h"

namespace {

// The fewest bytes that hold `v` as a signed little-endian field (1 to 8).
size_t SignedByteCount(int64_t v) {
    // Example: 200 fails at n=1 (limit 128) and fits at n=2 (limit 32768), so it takes 2 bytes;
    // -128 fits in 1.
    for (size_t n = 1; n < 8; ++n) {
        int64_t limit = int64_t{1} << (8 * n - 1);
        if (v < limit && v >= -limit) return n;
    }
    return 8;
}

// The same for a length, which is read back zero-extended: lengths of 2^63 and more take 8.
size_t LengthByteCount(uint64_t v) {
    // Lengths up to INT64_MAX reuse the signed count, so a length of 128 takes 2 bytes and a
    // length of 0 takes 1.
    return v > static_cast<uint64_t>(INT64_MAX) ? 8 : SignedByteCount(static_cast<int64_t>(v));
}

void PutField(std::vector<uint8_t>& out, uint64_t v, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::unique_ptr<CPackedDataRun> PackDataRuns(const IDataRunList* list) {
    if (!list || list->Extents().empty()) return nullptr;
    std::vector<uint8_t> out;
    out.reserve(128);
    uint64_t previous = 0;
    for (const DataRunExtent& e : list->Extents()) {
        size_t lengthBytes = LengthByteCount(e.length);
        size_t offsetBytes = 0;
        // Example: starts 100 and then 90 give deltas 100 and -10, and each fits in one byte.
        uint64_t delta = static_cast<uint64_t>(e.start) - previous;  // two's complement
        // A sparse run writes no offset field and leaves `previous` unchanged, so the next real
        // run's delta still counts from the last real start.
        if (!e.IsSparse()) {
            offsetBytes = SignedByteCount(static_cast<int64_t>(delta));
            previous = static_cast<uint64_t>(e.start);
        }
        // The offset size goes in the high nibble and the length size in the low one; start 100
        // with length 8 gives 0x11.
        out.push_back(static_cast<uint8_t>((offsetBytes << 4) | lengthBytes));
        PutField(out, e.length, lengthBytes);
        PutField(out, delta, offsetBytes);
    }
    // The length field always takes at least one byte, so no extent's header byte is 0, and this 0
    // byte can end the pairs.
    out.push_back(0);
    auto packed = std::make_unique<CPackedDataRun>();
    packed->pairs.assign(out.begin(), out.end());
    packed->residentValue = list->GetKind() == IDataRunList::kResidentNtfs ? list->GetResidentValue() : 0;
    return packed;
}

std::unique_ptr<IDataRunList> UnpackDataRuns(const CPackedDataRun* packed) {
    if (!packed || packed->pairs.empty()) return nullptr;
    // A resident value of 0 selects the non-resident list, which parses the pairs itself.
    if (packed->residentValue == 0) {
        auto list = std::make_unique<CNoneResidentNTFSDataRunList>();
        list->LoadFromMappingPairs(packed->pairs.data(), packed->pairs.size());
        return list;
    }
    NtfsRunList runs;
    DecodeDataRuns(ByteView(packed->pairs.data(), packed->pairs.size()), runs);
    if (runs.Empty()) return nullptr;
    auto list = std::make_unique<CResidentNTFSDataRunList>();
    // Only the first decoded run is kept, and only the low 16 bits of the resident value go with
    // it.
    list->AddExtent(runs.runs[0].lcn, runs.runs[0].length, packed->residentValue & 0xFFFF);
    return list;
}

void SavePackedRuns(const CPackedDataRun& packed, IRSData& stream) {
    uint8_t raw[4];
    le::Put32(raw, static_cast<uint32_t>(packed.pairs.size()));
    stream.Write(raw, 4);
    if (!packed.pairs.empty()) stream.Write(packed.pairs.data(), packed.pairs.size());
    le::Put16(raw, static_cast<uint16_t>(packed.residentValue));
    stream.Write(raw, 2);
}

std::unique_ptr<CPackedDataRun> LoadPackedRuns(IRSData& stream) {
    try {
        auto packed = std::make_unique<CPackedDataRun>();
        uint8_t raw[4];
        stream.Read(raw, 4);
        // The bytes are read in pieces, so a damaged count allocates no more than the section
        // really holds: the stream throws at the section's end.
        constexpr size_t kPiece = 4096;
        // Example: a count of 10000 is read as pieces of 4096, 4096 and 1808.
        for (size_t left = le::Get32(raw); left > 0;) {
            size_t piece = std::min(left, kPiece);
            size_t at = packed->pairs.size();
            packed->pairs.resize(at + piece);
            stream.Read(packed->pairs.data() + at, piece);
            left -= piece;
        }
        stream.Read(raw, 2);
        packed->residentValue = le::Get16(raw);
        return packed;
    } catch (const IRSException&) {
        return nullptr;
    }
}
