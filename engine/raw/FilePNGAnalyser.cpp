/*
 * Recognises PNG by its 8-byte signature and sizes it by walking the chunks from the end of IHDR
 * to the end of IEND. The walk's one bit of state, whether IDAT has been seen, passes through a
 * memo trail at each step.
 */
#include "engine/raw/FilePNGAnalyser.h"

#include <cstring>

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"
#include "platform/MessagePump.h"

namespace {
const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
}

FilePNGAnalyser::FilePNGAnalyser() {
    m_nTypeId = int(rawtype::kPng);
}

bool FilePNGAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    if (!ByteView(sector, kHeaderBytes).Equals(0, kSignature, sizeof kSignature)) return false;
    hit.m_nTypeId = rawtype::kPng;
    return true;
}

bool FilePNGAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    uint8_t head[24];
    if (!reader.ReadBytes(0, head, sizeof head)) return false;
    if (std::memcmp(head + 12, "IHDR", 4) != 0) return false;
    const auto be32 = [](const uint8_t* b) {
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    };
    // Width and height must be positive as signed 32-bit values.
    if (int32_t(be32(head + 16)) <= 0 || int32_t(be32(head + 20)) <= 0) return false;

    // IHDR starts at 8 and holds length, type, data and CRC, so it ends at 20 + length; the usual
    // length of 13 gives 33.
    uint64_t c = 20 + uint64_t(be32(head + 8));  // the end of IHDR
    bool dataSeen = false;
    WalkTrail trail(reader.Memo(), CWalkMemo::kPng, reader.DeviceOffset(0));
    for (uint64_t step = 0;; ++step) {
        // Pending messages run every tenth chunk.
        if (step % 10 == 0) platform::PumpMessages();
        uint8_t state = dataSeen ? 1 : 0;
        trail.Visit(c, state, kChunkLimit);
        // Visit may change the state, so dataSeen is reloaded from it after each visit.
        dataSeen = state != 0;
        if (c > kChunkLimit) return false;
        // Past the device's end the reader serves zeros: empty chunks of no type, up to the
        // limit. No file ends there.
        if (!reader.HasDataAt(c)) return false;
        uint8_t chunk[8];
        if (!reader.ReadBytes(c, chunk, sizeof chunk)) return false;
        const uint32_t length = be32(chunk);
        if (length > kChunkLimit) {
            // A damaged length after the image data: the file is taken to end here.
            if (!dataSeen) return false;
            hit.m_nSize = c;
            return true;
        }
        const bool end = std::memcmp(chunk + 4, "IEND", 4) == 0;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) dataSeen = true;
        // Each chunk is length and type (8 bytes), then data, then a 4-byte CRC. An empty IEND
        // adds 12, and its end is the file's size.
        c += uint64_t(length) + 12;
        if (end) {
            hit.m_nSize = c;
            return true;
        }
    }
}
