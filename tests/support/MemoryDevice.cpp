/*
 * Fills an in-memory disk with a byte pattern derived from each sector, then serves reads from it
 * and logs every request, shortening a read's count to the sectors left.
 */
#include "support/MemoryDevice.h"

#include <cstring>

MemoryDevice::MemoryDevice(uint64_t sectorCount, int sectorSize)
    : sectorCount_(sectorCount), bytes_(sectorCount * sectorSize) {
    for (uint64_t s = 0; s < sectorCount; ++s)
        for (int i = 0; i < sectorSize; ++i) bytes_[s * sectorSize + i] = PatternByte(s, size_t(i));
}

uint8_t MemoryDevice::PatternByte(uint64_t sector, size_t offset) {
    // Sector 2, offset 130: 2*7 + 130/64 + 1 = 17.
    return uint8_t((sector * 7 + offset / 64 + 1) & 0xFF);
}

bool MemoryDevice::ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) {
    // Logged before any check, so rejected reads appear too.
    reads.push_back({s, n, bps});
    if (bps <= 0 || s >= sectorCount_) return false;
    if (n > sectorCount_ - s) n = sectorCount_ - s;
    const uint64_t begin = s * uint64_t(bps);
    for (uint64_t i = 0; i < n; ++i)
        if (failing.count(s + i)) return false;
    const uint64_t end = begin + n * uint64_t(bps);
    const uint64_t size = bytes_.size();
    auto* out = static_cast<uint8_t*>(buffer);
    // With bps above the built sector size, the copy stops at the end of the stored bytes.
    if (begin < size) std::memcpy(out, bytes_.data() + begin, size_t((end < size ? end : size) - begin));
    return true;
}
