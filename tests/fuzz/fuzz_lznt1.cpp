// Expands arbitrary bytes as one gathered compression unit, with an output exactly as
// large as the limit so that any write beyond it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/recover/Lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t limit = (static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8)) + 1;  // 1..65536
    data += 2;
    size -= 2;
    if (size > 65536) size = 65536;
    std::vector<uint8_t> unit(data, data + size);  // exact size: reads past it are caught
    std::vector<uint8_t> output(limit);
    const Lznt1UnitResult r = ExpandLznt1Unit(unit.data(), unit.size(), output.data(), output.size());
    if (r.produced > limit) __builtin_trap();

    std::vector<uint8_t> chunkOut(kLznt1ChunkBytes);
    const Lznt1ChunkResult c = DecompressLznt1Chunk(chunkOut.data(), unit.data(), unit.size());
    if (c.produced > kLznt1ChunkBytes || (c.malformed && c.produced != 0)) __builtin_trap();
    return 0;
}
