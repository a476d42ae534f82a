/*
 * Expands LZNT1 data taken from a damaged disk. ExpandLznt1Unit walks a unit's chunks back to back
 * and decodes each one through DecompressLznt1Chunk into a 4096-byte scratch buffer. It then
 * copies as much of that buffer as the caller's limit allows. Within a chunk, each flag byte
 * governs up to eight items: a clear bit is one literal byte, and a set bit is a 16-bit
 * back-reference whose bit split depends on how much the chunk has produced so far.
 */
#include "engine/recover/Lznt1.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The split of a back-reference token moves as the chunk grows: with `produced` bytes
// behind it, the displacement takes 4 bits plus one for every halving of (produced - 1)
// that stays above 15; the length takes the rest of the 16 bits.
unsigned DisplacementBits(size_t produced) {
    unsigned bits = 4;
    // For example, 16 bytes behind gives 4 bits; 17 gives 5; 4096 gives 12, leaving 4 for the
    // length. Callers must pass produced > 0, because 0 would wrap produced - 1.
    for (size_t v = produced - 1; v > 15; v >>= 1) ++bits;
    return bits;
}

}  // namespace

Lznt1ChunkResult DecompressLznt1Chunk(uint8_t* output, const uint8_t* chunk, size_t available) {
    Lznt1ChunkResult result;
    if (available < 2) {
        result.malformed = true;
        return result;
    }
    const uint16_t header = Le16(chunk);
    // Ranges from 3 to 4098, so an uncompressed chunk carries 1 to 4096 bytes and always fits the
    // output.
    const size_t stored = static_cast<size_t>(header & 0x0FFF) + 3;
    result.storedSize = stored;
    if (stored > available) {
        result.malformed = true;
        return result;
    }
    if ((header & 0x8000) == 0) {
        const size_t count = static_cast<size_t>(header & 0x0FFF) + 1;  // == stored - 2
        std::memcpy(output, chunk + 2, count);
        result.produced = count;
        return result;
    }

    size_t in = 2;
    size_t out = 0;
    while (in < stored) {
        uint8_t flags = chunk[in++];
        for (int bit = 0; bit < 8 && in < stored; ++bit, flags >>= 1) {
            if ((flags & 1) == 0) {
                // The checks here and below keep out at or under 4096.
                if (out >= kLznt1ChunkBytes) {
                    result.malformed = true;
                    return result;
                }
                output[out++] = chunk[in++];
                continue;
            }
            // A back-reference needs two token bytes and something behind it. The check on out
            // also keeps DisplacementBits from being called with 0.
            if (stored - in < 2 || out == 0) {
                result.malformed = true;
                return result;
            }
            const uint16_t token = Le16(chunk + in);
            in += 2;
            const unsigned lengthBits = 16 - DisplacementBits(out);
            // For example, with out = 100 there are 7 displacement bits, leaving 9 for the length.
            // Token 0x0405 then gives length 5 + 3 = 8 and displacement 2 + 1 = 3.
            const size_t length = static_cast<size_t>(token & ((1u << lengthBits) - 1)) + 3;
            const size_t displacement = static_cast<size_t>(token >> lengthBits) + 1;
            if (displacement > out || length > kLznt1ChunkBytes - out) {
                result.malformed = true;
                return result;
            }
            // Byte by byte: source and destination may overlap, repeating a pattern.
            for (size_t i = 0; i < length; ++i, ++out) output[out] = output[out - displacement];
        }
    }
    // When the data ends partway through a flag group, the remaining flag bits are ignored.
    result.produced = out;
    return result;
}

Lznt1UnitResult ExpandLznt1Unit(const uint8_t* unit, size_t length, uint8_t* output, size_t limit) {
    Lznt1UnitResult result;
    if (length >= 2 && Le16(unit) == 0) {
        result.produced = std::min(length, limit);
        std::memcpy(output, unit, result.produced);
        return result;
    }
    uint8_t scratch[kLznt1ChunkBytes];
    size_t pos = 0;
    // The loop stops once only two bytes or fewer remain after pos.
    while (length >= 2 && pos < length - 2 && result.produced < limit) {
        if (Le16(unit + pos) == 0) break;
        // Passing the rest of the unit as available makes a header that claims more bytes than
        // remain count as malformed.
        const Lznt1ChunkResult chunk = DecompressLznt1Chunk(scratch, unit + pos, length - pos);
        if (chunk.malformed) {
            result.malformed = true;
            break;
        }
        // At the limit, the last chunk is cut short. Bytes from earlier chunks stay in the output
        // even when a later chunk is malformed.
        const size_t take = std::min(chunk.produced, limit - result.produced);
        std::memcpy(output + result.produced, scratch, take);
        result.produced += take;
        pos += chunk.storedSize;
    }
    return result;
}
