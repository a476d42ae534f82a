/*
 * Reads the candidate's bits least significant first through one cached piece of up to 256 bytes,
 * and remembers a failure for good. Peek gathers the bytes a field spans and Read peeks and then
 * skips, while the field codings (U32, U64, F16, Enum, extensions) are all built on Read, so after
 * any failure every later value is zero.
 */
#include "engine/raw/CJxlBitReader.h"

#include <cstring>

#include "engine/raw/CRawFileReader.h"

CJxlBitReader::CJxlBitReader(CRawFileReader& reader, uint64_t offset, uint64_t end)
    : m_Reader(reader), m_nBit(offset * 8), m_nEnd(end) {
    // Capping the offset at a sixteenth of the 64-bit range keeps offset * 8 here from wrapping.
    if (offset > end || offset > (~uint64_t(0) >> 4)) m_bFailed = true;
}

uint8_t CJxlBitReader::ByteAt(uint64_t byte) {
    if (byte >= m_nEnd) return 0;
    // A byte before the piece wraps the unsigned difference to a huge value, so one comparison
    // tests both bounds; an empty piece never matches.
    if (byte - m_nPieceStart < m_nPieceLength) return m_Piece[byte - m_nPieceStart];
    const uint64_t left = m_nEnd - byte;
    // The piece is refilled starting at this byte, up to 256 bytes or up to the end, whichever is
    // nearer.
    const size_t length = left < kPieceBytes ? size_t(left) : kPieceBytes;
    if (!m_Reader.ReadBytes(byte, m_Piece, length)) {
        m_bFailed = true;
        m_nPieceLength = 0;
        return 0;
    }
    m_nPieceStart = byte;
    m_nPieceLength = length;
    return m_Piece[0];
}

uint32_t CJxlBitReader::Peek(int bits) {
    if (m_bFailed || bits <= 0) return 0;
    const uint64_t byte = m_nBit / 8;
    const int shift = int(m_nBit % 8);
    uint64_t v = 0;
    // The loop covers shift + bits: at shift 5, reading 32 bits spans 37 bits, so it takes five
    // bytes, and those still fit in 64 bits.
    for (int i = 0; i * 8 < shift + bits; ++i) v |= uint64_t(ByteAt(byte + uint64_t(i))) << (8 * i);
    v >>= shift;
    return bits >= 32 ? uint32_t(v) : uint32_t(v & ((uint64_t(1) << bits) - 1));
}

uint32_t CJxlBitReader::Read(int bits) {
    const uint32_t v = Peek(bits);
    Skip(uint64_t(bits > 0 ? bits : 0));
    return m_bFailed ? 0 : v;
}

void CJxlBitReader::Skip(uint64_t bits) {
    if (m_bFailed) return;
    // The end in bits cannot wrap: the constructor refused offsets that could.
    const uint64_t endBits = m_nEnd > (~uint64_t(0) >> 4) ? ~uint64_t(0) : m_nEnd * 8;
    // Comparing against the distance left instead of adding avoids overflow; each accepted skip
    // keeps m_nBit within endBits.
    if (bits > endBits - m_nBit) {
        m_bFailed = true;
        return;
    }
    m_nBit += bits;
}

bool CJxlBitReader::ZeroPadToByte() {
    // At bit 13 the pad is 3 bits; on a byte boundary it is 0, and Read(0) gives 0.
    const int pad = int((8 - m_nBit % 8) % 8);
    return Read(pad) == 0 && !m_bFailed;
}

uint32_t CJxlBitReader::U32(const U32Choices& choices) {
    const U32Choice& c = choices[Read(2)];
    const uint64_t v = uint64_t(c.offset) + Read(int(c.bits));
    if (v > 0xFFFFFFFFu) m_bFailed = true;
    return m_bFailed ? 0 : uint32_t(v);
}

uint64_t CJxlBitReader::U64() {
    switch (Read(2)) {
    case 0: return 0;
    // Selectors 0 to 2 give 0, 1..16 and 17..272. Selector 3 starts with 12 bits, and each set
    // Bool adds 8 more; the step at shift 60 adds only 4, so the value never exceeds 64 bits.
    case 1: return 1 + Read(4);
    case 2: return 17 + Read(8);
    default: break;
    }
    uint64_t v = Read(12);
    for (int shift = 12; Bool();) {
        if (shift == 60) {
            v |= uint64_t(Read(4)) << 60;
            break;
        }
        v |= uint64_t(Read(8)) << shift;
        shift += 8;
    }
    return m_bFailed ? 0 : v;
}

bool CJxlBitReader::F16(float& value) {
    const uint32_t bits = Read(16);
    const uint32_t exponent = (bits >> 10) & 0x1F;
    const uint32_t mantissa = bits & 0x3FF;
    if (exponent == 0x1F) return false;
    // A subnormal is mantissa / 2^24, a normal is (1024 + mantissa) · 2^exponent / 2^25; for
    // example, exponent 15 with mantissa 0 gives 1.
    float v = exponent == 0 ? float(mantissa) / float(1 << 24)
                            : float(mantissa + 1024) * float(uint32_t(1) << exponent) / float(1 << 25);
    value = (bits & 0x8000) != 0 ? -v : v;
    return !m_bFailed;
}

bool CJxlBitReader::Enum(uint32_t& value) {
    static constexpr U32Choices kEnum = {{0, 0}, {1, 0}, {2, 4}, {18, 6}};
    value = U32(kEnum);
    return value < 64 && !m_bFailed;
}

void CJxlBitReader::SkipExtensions() {
    uint64_t flags = U64();
    uint64_t total = 0;
    // Clearing the lowest set bit makes the loop run once per announced extension, at most 64
    // times; it sums their bit counts and fails on overflow.
    for (; flags != 0 && !m_bFailed; flags &= flags - 1) {
        const uint64_t bits = U64();
        if (__builtin_add_overflow(total, bits, &total)) m_bFailed = true;
    }
    Skip(total);
}
