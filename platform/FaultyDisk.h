#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/DiskHandle.h"

namespace platform {

// A drive that fails as a damaged or unplugged one does, standing in front of a real one so
// that tests and benchmarks can show what the program makes of it. A read that reaches a bad
// area delivers the sectors before it and fails there as unreadable, as a drive with a bad
// sector does; once the drive is pulled every read fails, as unreadable or as gone, until it
// is plugged back in. It counts the failed reads that reach it and can take a while to answer
// each, as a failing drive does. Reads may come from several threads at once.
//
// Made to fail as a drive does behind the system's block layer (SetKernelLike), a failed read
// delivers nothing at all, and a read through the system's cache fails wherever the cache's
// read-ahead unit around it holds a bad sector, readable neighbours and all; a read from the
// drive itself (`fromDrive`) fails only when its own range holds one.
class FaultyDisk : public DiskHandle {
public:
    FaultyDisk(std::unique_ptr<DiskHandle> drive, uint32_t sectorSize);

    // Before the first read only.
    void AddBadArea(uint64_t firstSector, uint64_t sectorCount);
    // Before the first read only: sectors `period`, 2 x `period`, 3 x `period` and so on are
    // bad, one sector each (0: none), as on a card worn all over.
    void AddBadSectorEvery(uint64_t period) { badPeriodBytes_ = period * sectorSize_; }
    // Before the first read only: fails as the system's block layer does, with a read-ahead
    // unit of `readAheadBytes` (a power of two; 128 KiB is the system's usual one).
    void SetKernelLike(uint64_t readAheadBytes) { readAheadBytes_ = readAheadBytes; }
    // The first read that reaches `sector` or beyond pulls the drive, failing with `fault`.
    void PullAtSector(uint64_t sector, ReadFault fault);
    // The `reads`-th read from now on (1: the next one) pulls the drive, failing with `fault`;
    // with `lastingReads`, the drive is back for the read after that many failed while it
    // was out, as a drive that drops out for a moment is (0: until PlugBackIn).
    void PullAtRead(uint64_t reads, ReadFault fault, uint64_t lastingReads = 0);
    void Pull(ReadFault fault);
    void PlugBackIn();
    void SetFailedReadDelay(std::chrono::microseconds delay) { delayUs_ = uint64_t(delay.count()); }

    uint64_t FailedReads() const { return failedReads_.load(); }
    uint64_t Reads() const { return reads_.load(); }
    bool Pulled() const { return pulled_.load() != int(ReadFault::kNone); }

    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override;
    int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, ReadFault& fault, bool fromDrive) override;
    bool ReadsConcurrently() const override { return drive_->ReadsConcurrently(); }
    bool QueryGeometry(DiskGeometry& out) override { return drive_->QueryGeometry(out); }
    bool QueryLengthBytes(uint64_t& out) override { return drive_->QueryLengthBytes(out); }
    uint64_t ReadCapacity(int target) override { return drive_->ReadCapacity(target); }

private:
    // The first byte of a bad area within [offset, offset + length), or `offset + length`.
    uint64_t FirstBadByte(uint64_t offset, uint64_t length) const;
    // The first byte from `offset` on of a sector that AddBadSectorEvery made bad.
    uint64_t FirstPeriodicBadByte(uint64_t offset) const;
    // Where the read [offset, offset + length) fails: the first bad byte it or, through the
    // cache of a kernel-like drive, its read-ahead units reach; `offset + length` when none.
    uint64_t FailsAt(uint64_t offset, uint64_t length, bool fromDrive) const;
    int64_t Fail(ReadFault why, ReadFault& fault, int64_t delivered);

    std::unique_ptr<DiskHandle> drive_;
    const uint32_t sectorSize_;
    std::vector<std::pair<uint64_t, uint64_t>> badBytes_;  // [first, end) byte ranges
    uint64_t badPeriodBytes_ = 0;                           // 0: no periodic bad sectors
    uint64_t readAheadBytes_ = 0;                           // 0: not kernel-like
    std::atomic<uint64_t> pullAtByte_{~uint64_t(0)};
    std::atomic<uint64_t> pullAtRead_{~uint64_t(0)};  // the number of the read that pulls it
    std::atomic<uint64_t> backAtRead_{~uint64_t(0)};  // the number of the read it is back for
    std::atomic<int> pullFault_{int(ReadFault::kUnreadable)};
    std::atomic<int> pulled_{int(ReadFault::kNone)};
    std::atomic<uint64_t> delayUs_{0};
    std::atomic<uint64_t> failedReads_{0};
    std::atomic<uint64_t> reads_{0};
};

}  // namespace platform
