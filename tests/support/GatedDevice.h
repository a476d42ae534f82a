#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "support/MemoryImageDevice.h"

// An image whose reads stop at a gate: a read reaching `gateSector` or beyond waits until the
// gate opens, so that a test can act while the scan is known to stand there.
class GatedDevice : public MemoryImageDevice {
public:
    using MemoryImageDevice::MemoryImageDevice;
    bool ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) override {
        if (s + n > gateSector) {
            waiting = 1;
            while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return MemoryImageDevice::ReadSectors(buffer, s, n, bps);
    }
    bool ReadsConcurrently() override { return true; }
    std::atomic<uint64_t> gateSector{~uint64_t(0)};
    std::atomic<int> waiting{0};
    std::atomic<int> open{0};
};
