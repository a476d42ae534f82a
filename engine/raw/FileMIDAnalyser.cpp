/*
 * Recognises Standard MIDI files by an "MThd" chunk of length 6 with format 0 to 2 and at least
 * one track. The size is found by a WalkChain over the following "MTrk" chunks, starting at offset
 * 14. Each step advances by the chunk's 8-byte header plus its big-endian length.
 */
#include "engine/raw/FileMIDAnalyser.h"

#include <cstring>

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"
#include "platform/MessagePump.h"

FileMIDAnalyser::FileMIDAnalyser() {
    m_nTypeId = int(rawtype::kMidi);
}

bool FileMIDAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    const uint8_t six[4] = {0, 0, 0, 6};
    if (!v.Equals(0, "MThd", 4) || !v.Equals(4, six, 4)) return false;
    // Format and track count are big-endian 16-bit values at offsets 8 and 10.
    const unsigned format = unsigned(v.U8(8)) << 8 | v.U8(9), tracks = unsigned(v.U8(10)) << 8 | v.U8(11);
    if (format > 2 || tracks == 0) return false;
    hit.m_nTypeId = rawtype::kMidi;
    return true;
}

bool FileMIDAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    uint64_t chunk = 0;
    // From after the header chunk, one track chunk after another.
    const uint64_t start = reader.DeviceOffset(0);
    // The step function returns 0 when no "MTrk" chunk can be read at the position.
    const uint64_t p = WalkChain(reader.Memo(), CWalkMemo::kMidi, start, 14, kWalkLimit, [&](uint64_t at) {
        if (chunk++ % 10 == 0) platform::PumpMessages();
        uint8_t head[8];
        if (!reader.ReadBytes(at, head, sizeof head) || std::memcmp(head, "MTrk", 4) != 0) return uint64_t(0);
        const uint32_t length = uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 | head[7];
        return 8 + uint64_t(length);  // 64-bit: no length can bring the walk back
    });
    // A result of 14 means no track chunk was walked; the size is then 0, yet the call still
    // returns true.
    hit.m_nSize = p == 14 ? 0 : p;
    return true;
}
