#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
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
//
// It can also fail as worn media and a flaky reader do: sectors that weaken or fail now and
// then, reads that fail for a while whatever they read, another card put in the reader, and
// the drive's own cache answering while the drive is out.
class FaultyDisk : public DiskHandle {
public:
    FaultyDisk(std::unique_ptr<DiskHandle> drive, uint32_t sectorSize);

    // Before the first read only.
    void AddBadArea(uint64_t firstSector, uint64_t sectorCount);
    // Before the first read only: sectors `period`, 2 x `period`, 3 x `period` and so on are
    // bad, one sector each (0: none), as on a card worn all over.
    void AddBadSectorEvery(uint64_t period) { badPeriodBytes_ = period * sectorSize_; }
    // Before the first read only: the sectors of [firstSector, endSector) that `bad` names are
    // bad, one sector each, as on a stretch of worn media.
    void AddBadSectors(uint64_t firstSector, uint64_t endSector, std::function<bool(uint64_t sector)> bad);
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
    // Another card put in the reader: from now on every read comes from `card` (a handle over
    // another image of the same size), and the drive is plugged back in (as PlugBackIn). Null
    // puts the card the drive was opened on back in. Bad areas, weak and intermittent sectors
    // belong to the drive's own card: reads of another card fail only where it is pulled or
    // where FailEveryOtherRead and FailAtRandom fail them, those being the reader's.
    void PutIn(std::shared_ptr<DiskHandle> card);
    // Sector `sector` reads `goodReads` times (reads that reach it, as part of any range), then
    // fails every read that reaches it from then on, as a weak sector of failing media does.
    void AddWeakSector(uint64_t sector, uint64_t goodReads = 1);
    // Every `period`-th read that reaches `sector` fails there (the period-th, the 2 x
    // period-th...), the others read: a sector that fails now and then (1 in `period`; 0: never).
    void AddIntermittentSector(uint64_t sector, uint64_t period);
    // A read of `sector` alone fails with probability 1 / `oneIn`, drawn from a generator
    // seeded with `seed`; reads of it within a longer range read it: a weak sector that a drive
    // reads in the end when it reads on past it.
    void AddFlakySector(uint64_t sector, uint32_t oneIn, uint32_t seed);
    // The drive's own cache of `bytes`: while the drive is pulled, a read that lies wholly within
    // what the drive delivered in its last `bytes` of deliveries (reads that succeeded, through
    // the cache or not) is answered from it, with the bytes delivered then, as a drive's own
    // cache answers during a drop-out. 0 (the default): no such cache.
    void SetDriveCache(uint64_t bytes);
    // Of the next `reads` reads, the 1st, 3rd, 5th... fail as unreadable wherever they are
    // (delivering nothing), the others behave as usual: failures that come and go.
    void FailEveryOtherRead(uint64_t reads);
    // Each of the next `reads` reads fails as unreadable wherever it is with probability
    // 1 / `oneIn` (0: never), drawn from a generator seeded with `seed` (repeatable for a given
    // order of reads).
    void FailAtRandom(uint64_t reads, uint32_t oneIn, uint32_t seed);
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
    // A sector that fails by how many reads reached it.
    struct CountedSector {
        uint64_t sector;
        uint64_t goodReads;  // weak: fails every read after these
        uint64_t period;     // intermittent: fails every period-th read (0: a weak sector)
        uint64_t reached = 0;
        uint64_t flaky = 0;  // else fails a read of it alone with probability 1 / flaky
        uint64_t draws = 0;  // the generator's state for a flaky sector
    };
    // Sectors of [first, end) that `bad` names.
    struct BadSectors {
        uint64_t first, end;
        std::function<bool(uint64_t)> bad;
    };
    // A range the drive delivered, kept by its own cache.
    struct Delivery {
        uint64_t offset;
        std::vector<unsigned char> bytes;
    };

    // Keeps `added` among the counted sectors, in sector order.
    void AddCounted(const CountedSector& added);
    // The card in the reader: the one put in, or null for the drive's own.
    std::shared_ptr<DiskHandle> OtherCard() const;
    // True when the read numbered `read` is one that FailEveryOtherRead or FailAtRandom fails.
    bool ReaderFails(uint64_t read) const;
    // The first byte of a bad area within [offset, offset + length), or `offset + length`.
    uint64_t FirstBadByte(uint64_t offset, uint64_t length) const;
    // The first byte from `offset` on of a sector that AddBadSectorEvery made bad.
    uint64_t FirstPeriodicBadByte(uint64_t offset) const;
    // Where the read [offset, offset + length) fails: the first bad byte it or, through the
    // cache of a kernel-like drive, its read-ahead units reach; `offset + length` when none.
    uint64_t FailsAt(uint64_t offset, uint64_t length, bool fromDrive);
    // Where the drive, reading [first, end) in order, stops: at the first bad area or at the
    // first counted sector that fails this time; every counted sector it reaches counts the read.
    uint64_t StopsAt(uint64_t first, uint64_t end);
    // Answers the read from the drive's own cache: false when no delivery holds all of it.
    bool AnswerFromCache(uint64_t offset, void* buffer, size_t length);
    // Keeps the delivery in the drive's own cache, dropping the oldest bytes beyond its size.
    void Remember(uint64_t offset, const void* buffer, size_t length);
    void TrimCache();
    int64_t Fail(ReadFault why, ReadFault& fault, int64_t delivered);

    std::unique_ptr<DiskHandle> drive_;
    const uint32_t sectorSize_;
    std::vector<std::pair<uint64_t, uint64_t>> badBytes_;  // [first, end) byte ranges
    std::vector<BadSectors> badSectors_;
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

    mutable std::mutex cardMutex_;
    std::shared_ptr<DiskHandle> otherCard_;  // null: the drive's own card is in
    std::atomic<bool> otherCardIn_{false};

    std::mutex countedMutex_;
    std::vector<CountedSector> counted_;  // by sector
    std::atomic<bool> anyCounted_{false};

    // Reads numbered from `first` up to `end` fail: every other one, or one in `oneIn` at random.
    std::atomic<uint64_t> everyOtherFirst_{0}, everyOtherEnd_{0};
    std::atomic<uint64_t> randomFirst_{0}, randomEnd_{0};
    std::atomic<uint32_t> randomOneIn_{0}, randomSeed_{0};

    std::mutex cacheMutex_;
    std::deque<Delivery> cache_;  // oldest first
    uint64_t cachedBytes_ = 0;
    std::atomic<uint64_t> cacheBytes_{0};  // 0: no drive cache
};

}  // namespace platform
