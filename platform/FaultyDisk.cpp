/*
 * Puts programmable failures in front of a real DiskHandle. ReadAtChecked numbers each read,
 * applies pulling and plugging back, then the reader-wide failures of FailEveryOtherRead and
 * FailAtRandom, then picks the card in the reader, asks FailsAt where bad areas and counted
 * sectors stop the read, hands the bytes before that point to the card and fails the rest. The
 * setup calls marked for before the first read write plain fields with no lock; pull, card,
 * counted-sector and cache state are atomic or under their own mutex, so reads may run on several
 * threads.
 */
#include "platform/FaultyDisk.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace platform {

FaultyDisk::FaultyDisk(std::unique_ptr<DiskHandle> drive, uint32_t sectorSize)
    : drive_(std::move(drive)), sectorSize_(sectorSize != 0 ? sectorSize : 512) {}

void FaultyDisk::AddBadArea(uint64_t firstSector, uint64_t sectorCount) {
    // Sectors become a half-open byte range: first 10, count 2 at 512 bytes a sector gives [5120,
    // 6144).
    badBytes_.emplace_back(firstSector * sectorSize_, (firstSector + sectorCount) * sectorSize_);
}

void FaultyDisk::AddBadSectors(uint64_t firstSector, uint64_t endSector, std::function<bool(uint64_t)> bad) {
    if (firstSector < endSector && bad) badSectors_.push_back({firstSector, endSector, std::move(bad)});
}

void FaultyDisk::PullAtSector(uint64_t sector, ReadFault fault) {
    pullFault_.store(int(fault));
    // ReadAtChecked pulls when a read ends past this byte: with sector 100 of 512 bytes, a read of
    // [51000, 51300) pulls, one ending at 51200 does not.
    pullAtByte_.store(sector * sectorSize_);
}

void FaultyDisk::PullAtRead(uint64_t reads, ReadFault fault, uint64_t lastingReads) {
    pullFault_.store(int(fault));
    // Reads are numbered from 1 and reads_ holds the last number given, so 1 names the next read.
    // With reads_ at 10, reads 1 and lastingReads 2: read 11 pulls, 12 fails, read 13 meets
    // backAtRead_ and is answered.
    const uint64_t at = reads_.load() + reads;
    backAtRead_.store(lastingReads == 0 ? ~uint64_t(0) : at + lastingReads);
    // The pull point is stored after its fault and return point, so a read that sees it also sees
    // them.
    pullAtRead_.store(at);
}

void FaultyDisk::Pull(ReadFault fault) { pulled_.store(int(fault)); }

void FaultyDisk::PlugBackIn() {
    // Every trigger goes back to the never-reached maximum so a pull set up earlier does not fire
    // again.
    pullAtByte_.store(~uint64_t(0));
    pullAtRead_.store(~uint64_t(0));
    backAtRead_.store(~uint64_t(0));
    pulled_.store(int(ReadFault::kNone));
}

void FaultyDisk::PutIn(std::shared_ptr<DiskHandle> card) {
    {
        std::lock_guard<std::mutex> lock(cardMutex_);
        otherCard_ = std::move(card);
        otherCardIn_.store(otherCard_ != nullptr);
    }
    PlugBackIn();
}

std::shared_ptr<DiskHandle> FaultyDisk::OtherCard() const {
    // The flag spares the lock on each read while the drive's own card is in.
    if (!otherCardIn_.load()) return nullptr;
    std::lock_guard<std::mutex> lock(cardMutex_);
    return otherCard_;
}

void FaultyDisk::AddWeakSector(uint64_t sector, uint64_t goodReads) { AddCounted(CountedSector{sector, goodReads, 0}); }

void FaultyDisk::AddIntermittentSector(uint64_t sector, uint64_t period) {
    // Period 0 is refused: StopsAt would treat it as a weak sector with no good reads and fail it
    // every time.
    if (period != 0) AddCounted(CountedSector{sector, 0, period});
}

void FaultyDisk::AddFlakySector(uint64_t sector, uint32_t oneIn, uint32_t seed) {
    // Refused because StopsAt takes the draw modulo oneIn.
    if (oneIn == 0) return;
    CountedSector flaky{sector, 0, 0};
    flaky.flaky = oneIn;
    // The sector is mixed into the state so flaky sectors sharing a seed do not fail together.
    flaky.draws = (uint64_t(seed) << 32) ^ (sector * 0x9E3779B97F4A7C15ull);
    AddCounted(flaky);
}

void FaultyDisk::AddCounted(const CountedSector& added) {
    std::lock_guard<std::mutex> lock(countedMutex_);
    // Sector order lets StopsAt stop at the first sector past where the read ends; entries for one
    // sector stay in the order added.
    const auto at = std::upper_bound(counted_.begin(), counted_.end(), added.sector,
                                     [](uint64_t s, const CountedSector& c) { return s < c.sector; });
    counted_.insert(at, added);
    // Lets StopsAt skip the lock while no counted sector exists.
    anyCounted_.store(true);
}

void FaultyDisk::FailEveryOtherRead(uint64_t reads) {
    const uint64_t first = reads_.load() + 1;
    // The end is cleared first so a concurrent read never pairs the new first read with an old
    // end. With reads_ at 10 and reads 5, reads 11, 13 and 15 fail.
    everyOtherEnd_.store(0);
    everyOtherFirst_.store(first);
    everyOtherEnd_.store(first + reads);
}

void FaultyDisk::FailAtRandom(uint64_t reads, uint32_t oneIn, uint32_t seed) {
    const uint64_t first = reads_.load() + 1;
    // As in FailEveryOtherRead, the window stays empty while its bounds change.
    randomEnd_.store(0);
    randomOneIn_.store(oneIn);
    randomSeed_.store(seed);
    randomFirst_.store(first);
    randomEnd_.store(first + reads);
}

namespace {

// The `index`-th number (from 0) of a splitmix64 generator seeded with `seed`: drawn by index,
// so that reads from several threads each get their own draw without sharing a state.
uint64_t Draw(uint64_t seed, uint64_t index) {
    uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

bool FaultyDisk::ReaderFails(uint64_t read) const {
    const uint64_t everyOther = everyOtherFirst_.load();
    if (read >= everyOther && read < everyOtherEnd_.load() && (read - everyOther) % 2 == 0) return true;
    const uint64_t random = randomFirst_.load();
    if (read < random || read >= randomEnd_.load()) return false;
    const uint32_t oneIn = randomOneIn_.load();
    // Draws are indexed from the window's start, so a seed fails the same positions in the window
    // whatever read numbers came before.
    return oneIn != 0 && Draw(randomSeed_.load(), read - random) % oneIn == 0;
}

void FaultyDisk::SetDriveCache(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    cacheBytes_.store(bytes);
    // A smaller size drops the oldest bytes at once.
    TrimCache();
}

bool FaultyDisk::AnswerFromCache(uint64_t offset, void* buffer, size_t length) {
    if (cacheBytes_.load() == 0) return false;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // Searched newest first, so where deliveries overlap the latest bytes answer; the read
        // must lie wholly in one delivery.
        const auto holds = std::find_if(cache_.rbegin(), cache_.rend(), [&](const Delivery& d) {
            return offset >= d.offset && offset + length <= d.offset + d.bytes.size();
        });
        if (holds == cache_.rend()) return false;
        std::memcpy(buffer, holds->bytes.data() + (offset - holds->offset), length);
    }
    // Called after the lock is released, as Remember takes the same non-recursive mutex; an answer
    // from the cache counts as a fresh delivery.
    Remember(offset, buffer, length);
    return true;
}

void FaultyDisk::Remember(uint64_t offset, const void* buffer, size_t length) {
    const uint64_t size = cacheBytes_.load();
    if (size == 0 || length == 0) return;
    // Of a delivery larger than the cache, the cache keeps its last bytes.
    const size_t skip = length > size ? size_t(length - size) : 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer) + skip;
    std::lock_guard<std::mutex> lock(cacheMutex_);
    cache_.push_back(Delivery{offset + skip, std::vector<unsigned char>(bytes, bytes + (length - skip))});
    cachedBytes_ += length - skip;
    TrimCache();
}

void FaultyDisk::TrimCache() {
    const uint64_t size = cacheBytes_.load();
    // Callers hold cacheMutex_. cachedBytes_ counts only bytes in cache_, so the deque is not
    // empty while this loop runs.
    while (cachedBytes_ > size) {
        Delivery& oldest = cache_.front();
        const uint64_t excess = cachedBytes_ - size;
        if (oldest.bytes.size() <= excess) {
            cachedBytes_ -= oldest.bytes.size();
            cache_.pop_front();
            continue;
        }
        // The oldest delivery keeps only its bytes delivered last.
        oldest.bytes.erase(oldest.bytes.begin(), oldest.bytes.begin() + std::ptrdiff_t(excess));
        // With size 4096, 5000 cached and an oldest delivery of 2000 bytes, its first 904 bytes go
        // and its offset moves on by 904.
        oldest.offset += excess;
        cachedBytes_ -= excess;
    }
}

uint64_t FaultyDisk::FirstBadByte(uint64_t offset, uint64_t length) const {
    uint64_t first = offset + length;
    for (const auto& area : badBytes_)
        if (area.first < offset + length && area.second > offset) first = std::min(first, std::max(area.first, offset));
    if (badPeriodBytes_ != 0) first = std::min(first, FirstPeriodicBadByte(offset));
    for (const BadSectors& area : badSectors_) {
        // The last sector is rounded up so a partly read one is checked; sectors at or past the
        // bad byte found so far cannot move it, so the scan ends there.
        const uint64_t end = std::min(area.end, (offset + length + sectorSize_ - 1) / sectorSize_);
        for (uint64_t s = std::max(area.first, offset / sectorSize_); s < end && s * sectorSize_ < first; ++s)
            if (area.bad(s)) first = std::min(first, std::max(s * sectorSize_, offset));
    }
    return first;
}

uint64_t FaultyDisk::FirstPeriodicBadByte(uint64_t offset) const {
    // The bad sector at or before `offset`, if `offset` lies within it, else the next one.
    const uint64_t before = offset / badPeriodBytes_ * badPeriodBytes_;
    // Sector 0 is never periodically bad. With a period of 8 sectors of 512 bytes, offset 4200
    // lies in the bad sector at 4096 and fails there, offset 100 gives 4096, offset 5000 gives
    // 8192, which may lie past the read and is cut by the caller.
    if (before != 0 && offset < before + sectorSize_) return offset;
    return before + badPeriodBytes_;
}

uint64_t FaultyDisk::StopsAt(uint64_t first, uint64_t end) {
    const uint64_t stop = FirstBadByte(first, end - first);
    if (!anyCounted_.load()) return stop;
    std::lock_guard<std::mutex> lock(countedMutex_);
    for (CountedSector& s : counted_) {
        const uint64_t sectorFirst = s.sector * sectorSize_;
        // The drive never reaches a counted sector at or past where it already stops, so it
        // neither fails there nor counts the read.
        if (sectorFirst >= stop) break;
        if (sectorFirst + sectorSize_ <= first) continue;
        if (s.flaky != 0) {
            // A flaky sector fails only a read no longer than one sector; a longer read passes it
            // without drawing.
            if (end - first > sectorSize_) continue;
            // One step of a 64-bit linear congruential generator; its high bits are used, being
            // the more random ones.
            s.draws = s.draws * 6364136223846793005ull + 1442695040888963407ull;
            if ((s.draws >> 33) % s.flaky == 0) return std::max(sectorFirst, first);
            continue;
        }
        // Only reads that reach the sector count: a weak one fails once reached exceeds goodReads,
        // an intermittent one on each period-th reach.
        const uint64_t reached = ++s.reached;
        // A read starting inside the failing sector fails at its own start.
        if (s.period != 0 ? reached % s.period == 0 : reached > s.goodReads) return std::max(sectorFirst, first);
    }
    return stop;
}

uint64_t FaultyDisk::FailsAt(uint64_t offset, uint64_t length, bool fromDrive) {
    if (readAheadBytes_ == 0 || fromDrive) return StopsAt(offset, offset + length);
    // The cache reads whole read-ahead units: one with a bad sector in it fails the read.
    const uint64_t unitFirst = offset / readAheadBytes_ * readAheadBytes_;
    const uint64_t end = offset + length;
    const uint64_t unitEnd = (end + readAheadBytes_ - 1) / readAheadBytes_ * readAheadBytes_;
    // With 128 KiB units, a read of [200000, 204096) checks [131072, 262144); a bad sector at
    // 250000 fails it at 200000, delivering nothing.
    return StopsAt(unitFirst, unitEnd) < unitEnd ? offset : end;
}

int64_t FaultyDisk::Fail(ReadFault why, ReadFault& fault, int64_t delivered) {
    ++failedReads_;
    if (const uint64_t delay = delayUs_.load()) std::this_thread::sleep_for(std::chrono::microseconds(delay));
    fault = why;
    // A read that delivered bytes reports their count along with the fault; one that delivered
    // none returns -1.
    return delivered > 0 ? delivered : -1;
}

int64_t FaultyDisk::ReadAt(uint64_t offset, void* buffer, size_t length) {
    ReadFault fault;
    // Plain ReadAt reports only the count, so the fault is dropped.
    return ReadAtChecked(offset, buffer, length, fault, false);
}

int64_t FaultyDisk::ReadAtChecked(uint64_t offset, void* buffer, size_t length, ReadFault& fault, bool fromDrive) {
    const uint64_t read = ++reads_;
    // The return point is checked before the pull points so a drive back for this read answers it.
    if (read >= backAtRead_.load()) PlugBackIn();
    // A pull already in force keeps its fault; a read ending past the pull byte, or numbered at
    // the pull read, brings on pullFault_.
    if (pulled_.load() == int(ReadFault::kNone) && (offset + length > pullAtByte_.load() || read >= pullAtRead_.load()))
        pulled_.store(pullFault_.load());
    if (const int pulled = pulled_.load(); pulled != int(ReadFault::kNone)) {
        if (!AnswerFromCache(offset, buffer, length)) return Fail(ReadFault(pulled), fault, 0);
        fault = ReadFault::kNone;
        return int64_t(length);
    }
    // Reader-wide failures come before the card is chosen, so they hit another card too.
    if (ReaderFails(read)) return Fail(ReadFault::kUnreadable, fault, 0);
    // Another card has none of the drive's own card's bad sectors.
    const std::shared_ptr<DiskHandle> other = OtherCard();
    DiskHandle& card = other ? *other : *drive_;
    const uint64_t bad = other ? offset + length : FailsAt(offset, length, fromDrive);
    // The sectors before the bad area are delivered, as a drive reads up to its bad sector;
    // behind the system's block layer a failed read delivers nothing.
    if (readAheadBytes_ != 0 && bad < offset + length) return Fail(ReadFault::kUnreadable, fault, 0);
    const uint64_t before = bad - offset;
    // When the card itself reads short or errs, its count and fault are passed on as they are.
    int64_t got = before > 0 ? card.ReadAtChecked(offset, buffer, size_t(before), fault, fromDrive) : 0;
    if (got < 0 || uint64_t(got) < before) return got;
    if (bad == offset + length) {
        // Only whole, unfaulted deliveries enter the drive's cache.
        if (got > 0 && fault == ReadFault::kNone) Remember(offset, buffer, size_t(got));
        return got;
    }
    // The bytes before the bad area are delivered and the read is reported unreadable.
    return Fail(ReadFault::kUnreadable, fault, got);
}

}  // namespace platform
