/*
 * Recognises GIF87a and GIF89a headers and sizes a candidate by walking its block structure from
 * just past the logical screen descriptor and global colour table. Extensions and image
 * descriptors are read in turn, and SkipSubBlocks skips the data sub-blocks of each. The walk ends
 * at a byte that is neither an image nor an extension introducer, and that byte is counted in the
 * size. Both walks record their positions in a WalkTrail under their own memo kind and fail once
 * past kWalkLimit.
 */
#include "engine/raw/FileGIFAnalyser.h"

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"
#include "platform/MessagePump.h"

namespace {

constexpr uint8_t kImage = ',';
constexpr uint8_t kExtension = '!';
constexpr uint8_t kTrailer = ';';

uint64_t ColourTableBytes(uint8_t flags) {
    // Bit 7 says a table follows; the low three bits N give 2^(N+1) entries of 3 bytes each. For
    // example, flags 0x87 give 3 * 256 = 768 bytes.
    return (flags & 0x80) ? 3u * (uint64_t(1) << ((flags & 7) + 1)) : 0;
}

// Skips data sub-blocks from q and their zero terminator. False when a byte cannot be read
// or the walk passes its limit.
bool SkipSubBlocks(CRawFileReader& reader, uint64_t& q) {
    uint8_t s = 0, state = 0;
    WalkTrail trail(reader.Memo(), CWalkMemo::kGifSubBlocks, reader.DeviceOffset(0));
    for (;;) {
        trail.Visit(q, state, FileGIFAnalyser::kWalkLimit);
        // The limit is checked before the read, so a chain of sub-blocks can never carry q far
        // past kWalkLimit.
        if (q > FileGIFAnalyser::kWalkLimit || !reader.ReadByte(q, s)) return false;
        if (s == 0) break;
        // A sub-block holds its length byte plus s data bytes.
        q += uint64_t(s) + 1;
    }
    // Steps past the zero terminator, so q is left on the next block's introducer.
    q += 1;
    return true;
}

}  // namespace

FileGIFAnalyser::FileGIFAnalyser() {
    m_nTypeId = int(rawtype::kGif);
}

bool FileGIFAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    if (!v.Equals(0, "GIF8", 4) || !(v.Equals(4, "7a", 2) || v.Equals(4, "9a", 2))) return false;
    hit.m_nTypeId = rawtype::kGif;
    return true;
}

bool FileGIFAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    uint8_t flags = 0, b = 0;
    // Offset 10 holds the packed flags of the logical screen descriptor; reading byte 0 first
    // fails a candidate with no readable start.
    if (!reader.ReadByte(0, b) || !reader.ReadByte(10, flags)) return false;
    // 13 is the 6-byte signature plus the 7-byte logical screen descriptor.
    uint64_t q = 13 + ColourTableBytes(flags);
    if (!reader.ReadByte(q, b)) return false;

    uint8_t state = 0;
    WalkTrail trail(reader.Memo(), CWalkMemo::kGifBlocks, reader.DeviceOffset(0));
    for (uint64_t step = 0;; ++step) {
        // Lets the UI run every 10 blocks during long walks.
        if (step % 10 == 0) platform::PumpMessages();
        trail.Visit(q, state, kWalkLimit);
        if (q > kWalkLimit || !reader.ReadByte(q, b)) return false;
        if (b != kImage && b != kExtension) {
            hit.m_nSize = q + 1;  // the trailer, or whatever ended the blocks, is included
            return true;
        }
        // Extensions, one after another.
        while (b == kExtension) {
            q += 2;  // the introducer and the label
            if (!SkipSubBlocks(reader, q) || !reader.ReadByte(q, b)) return false;
        }
        if (b == kTrailer) {
            hit.m_nSize = q + 1;
            return true;
        }
        // The image descriptor, close after the extensions.
        if (b != kImage) {
            // Looks at most kDescriptorSearch bytes past the extensions for an image introducer;
            // finding none rejects the candidate.
            uint64_t i = 1;
            for (; i <= kDescriptorSearch; ++i) {
                if (!reader.ReadByte(q + i, b)) return false;
                if (b == kImage) break;
            }
            if (i > kDescriptorSearch) return false;
            q += i;
        }
        uint8_t imageFlags = 0;
        // The packed field is the last of the descriptor's 10 bytes and tells whether a local
        // colour table follows.
        if (!reader.ReadByte(q + 9, imageFlags)) return false;
        q += 10 + ColourTableBytes(imageFlags);
        q += 1;  // the LZW minimum code size
        if (!SkipSubBlocks(reader, q)) return false;
        // When the byte after the image data cannot be read, the size is taken as q + 1 and the
        // candidate is still a hit.
        if (!reader.ReadByte(q, b)) {
            hit.m_nSize = q + 1;
            return true;
        }
    }
}
