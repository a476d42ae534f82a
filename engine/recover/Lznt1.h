#pragma once
#include <cstddef>
#include <cstdint>

// LZNT1, the chunked LZ77 variant of NTFS compressed files (documented by Microsoft as
// part of its compression formats). A compression unit holds chunks back to back; each
// chunk starts with a 16-bit header: low 12 bits = stored size - 3 (header included),
// bit 15 = compressed. Bits 12 to 14 are not looked at. A chunk expands to at most 4096
// bytes. Input comes from a damaged disk: nothing here reads or writes outside the
// buffers it is given.

constexpr size_t kLznt1ChunkBytes = 4096;

struct Lznt1ChunkResult {
    size_t produced = 0;    // bytes written to the output; 0 when malformed
    size_t storedSize = 0;  // bytes the chunk occupies, header included
    bool malformed = false;
};

// Expands the chunk at `chunk` (of which `available` bytes may be read) into `output`,
// which has room for kLznt1ChunkBytes bytes. A chunk whose stored size runs past
// `available`, a back-reference before the start of the chunk, a truncated token or an
// expansion beyond 4096 bytes is malformed.
Lznt1ChunkResult DecompressLznt1Chunk(uint8_t* output, const uint8_t* chunk, size_t available);

struct Lznt1UnitResult {
    size_t produced = 0;  // bytes written to the output
    bool malformed = false;
};

// Expands one gathered compression unit of `length` bytes into `output`, writing at most
// `limit` bytes. A unit whose first 16-bit word is 0 was stored as it is and is copied.
// Otherwise chunks are expanded one after the other until a zero header, the end of the
// gathered bytes, the limit, or a malformed chunk, which stops the unit.
Lznt1UnitResult ExpandLznt1Unit(const uint8_t* unit, size_t length, uint8_t* output, size_t limit);
