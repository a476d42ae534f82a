#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "disk/IDevice.h"

// A disk image held in memory: the given bytes, cut into sectors of `sectorSize` (a last
// partial sector counts as a whole one, zero-filled). Unlike a clamping device, a read that
// reaches past the last sector fails, as does a read touching a sector in `failing`.
// Header-only so that fuzz targets can use it without the test library.
class MemoryImageDevice : public IDevice {
public:
    MemoryImageDevice(std::vector<uint8_t> bytes, int sectorSize)
        : bytes_(std::move(bytes)), sectorSize_(sectorSize) {
        sectorCount_ = (bytes_.size() + size_t(sectorSize) - 1) / size_t(sectorSize);
        bytes_.resize(sectorCount_ * size_t(sectorSize), 0);
    }

    bool ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) override {
        ++readCalls;
        sectorsRead += n;
        if (bps != sectorSize_ || n == 0 || s >= sectorCount_ || n > sectorCount_ - s) return false;
        const auto bad = failing.lower_bound(s);
        if (bad != failing.end() && *bad - s < n) return false;
        std::memcpy(buffer, bytes_.data() + s * size_t(bps), size_t(n) * size_t(bps));
        return true;
    }
    // Sectors heldFrom .. heldTo - 1 are handed out from memory, as the scan's cache hands
    // out the block it holds.
    const unsigned char* HeldSectors(uint64_t s, int bps, uint64_t& count) override {
        count = 0;
        const uint64_t to = heldTo < sectorCount_ ? heldTo : sectorCount_;
        if (bps != sectorSize_ || s < heldFrom || s >= to) return nullptr;
        count = to - s;
        return bytes_.data() + s * size_t(bps);
    }
    uint64_t GetSectorCount() override { return sectorCount_; }
    bool Open() override { return true; }
    bool Close() override { return true; }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    std::set<uint64_t> failing;
    uint64_t heldFrom = 0, heldTo = 0;
    // Counted on whichever threads read: a window's workers read beside the test's own.
    std::atomic<uint64_t> readCalls{0};
    std::atomic<uint64_t> sectorsRead{0};

private:
    std::vector<uint8_t> bytes_;
    int sectorSize_;
    uint64_t sectorCount_ = 0;
};
