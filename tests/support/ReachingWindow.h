#pragma once
// A window over a whole disk that runs a test's action once, when a read through it first
// reaches a given sector: a drive pulled when the work reading it gets there, whatever the
// drive itself is asked besides.
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "disk/CBasicDevice.h"
#include "disk/CDevice.h"

// A window over the whole disk that runs `onReach` once, when a read, on whichever thread,
// first reaches sector `at`.
class ReachingWindow : public CBasicDevice {
public:
    ReachingWindow(CDevice& disk, uint64_t at, std::function<void()> onReach)
        : CBasicDevice(&disk, 0, disk.GetSectorCount()), at_(at), onReach_(std::move(onReach)) {}
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count, int bps) override {
        Reach(first, count);
        return CBasicDevice::ReadSectors(buffer, first, count, bps);
    }
    SectorReadReport ReadSectorsReporting(void* buffer, uint64_t first, uint64_t count, int bps) override {
        Reach(first, count);
        return CBasicDevice::ReadSectorsReporting(buffer, first, count, bps);
    }

private:
    void Reach(uint64_t first, uint64_t count) {
        if (first + count > at_ && !reached_.exchange(true)) onReach_();
    }
    const uint64_t at_;
    const std::function<void()> onReach_;
    std::atomic<bool> reached_{false};
};
