#pragma once
#include <cstddef>
#include <cstdint>

class CRawFileReader;

// Reads a JPEG XL codestream bit by bit, least significant bit of each byte first, from a
// carving candidate through its reader. The bytes are read in small pieces as the fields
// ask for them; none is read at or past `end` (the device's data): a field that reaches
// there reads as zeros and leaves the reader failed, as does a device read that fails.
// Once failed, every later field reads as zero, so that a parser may check once at its end.
//
// The field codings of the codestream's headers are here too: each takes the few bits it
// needs and checks what a valid codestream never holds (an F16 that is not finite, an enum
// value out of range).
class CJxlBitReader {
public:
    // One of the four choices of a U32 field: `offset` plus the value of `bits` bits.
    struct U32Choice {
        uint32_t offset;
        uint32_t bits;
    };
    using U32Choices = U32Choice[4];

    CJxlBitReader(CRawFileReader& reader, uint64_t offset, uint64_t end);

    // The next `bits` bits (at most 32) as a number, without taking them.
    uint32_t Peek(int bits);
    // Takes `bits` bits (at most 32).
    uint32_t Read(int bits);
    // Takes `bits` bits unread (failed when they reach past the end).
    void Skip(uint64_t bits);
    // Takes the bits up to the next byte; false when any of them is set (a codestream pads
    // with zeros).
    bool ZeroPadToByte();

    bool Bool() { return Read(1) != 0; }
    uint32_t U32(const U32Choices& choices);
    uint64_t U64();
    // An F16 field; false for infinities and NaNs.
    bool F16(float& value);
    // An enum field; false for a value of 64 or more.
    bool Enum(uint32_t& value);
    // The extension flags that end many headers, and the extension bits they announce (none
    // of which this reader knows), taken unread.
    void SkipExtensions();

    bool Failed() const { return m_bFailed; }
    void Fail() { m_bFailed = true; }
    // Bits taken from the candidate's first byte.
    uint64_t BitPosition() const { return m_nBit; }
    // The candidate byte at which the next whole byte starts.
    uint64_t BytePosition() const { return (m_nBit + 7) / 8; }
    uint64_t End() const { return m_nEnd; }

private:
    uint8_t ByteAt(uint64_t byte);

    CRawFileReader& m_Reader;
    uint64_t m_nBit;
    uint64_t m_nEnd;
    bool m_bFailed = false;
    // The last piece read: candidate bytes m_nPieceStart .. m_nPieceStart + m_nPieceLength - 1.
    static constexpr size_t kPieceBytes = 256;
    uint8_t m_Piece[kPieceBytes] = {};
    uint64_t m_nPieceStart = 0;
    size_t m_nPieceLength = 0;
};
