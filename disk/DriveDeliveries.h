#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Where a drive delivered sectors lately, by stretches of the disk. A drive that drops out may
// still answer, from its own cache, what it delivered in its last few MiB (a card reader) or
// tens of MiB (a hard disk) while it reads nothing else: only a read of a sector it cannot be
// holding shows that its media answers. A drive is taken to cache at most half of the disk, and
// at most kMostCached bytes: whatever it delivered before its last that many bytes of deliveries
// is out of its cache, a sector read alone taking a segment of it. Fed from several reading
// threads at once; Reset only while none reads.
class DriveDeliveries {
public:
    static constexpr uint64_t kMostCached = uint64_t(256) << 20;

    // Forgets every delivery: the disk now has `diskBytes` bytes in sectors of `sectorSize`.
    void Reset(uint64_t diskBytes, uint64_t sectorSize);
    // The drive delivered [offset, offset + length).
    void Note(uint64_t offset, uint64_t length);
    // The drive itself delivered the sector at `offset`, read alone: it takes a segment of the
    // drive's cache (128 KiB), with what the drive read ahead of it.
    void NoteAlone(uint64_t offset, uint64_t sectorSize);
    // A read at `offset` failed: its stretch is asked after the others for a while.
    void NoteFailed(uint64_t offset);
    // [first, end), in bytes, is known unreadable: its stretches are never asked.
    void NoteUnreadable(uint64_t first, uint64_t end);
    // Whether the drive may hold the sector at `offset` in its cache: it, or a sector in the
    // stretch before its own (from which a drive may have read ahead), was delivered lately.
    bool MayBeHeld(uint64_t offset) const;
    // Byte offsets of up to `count` sectors the drive cannot be holding, spread over the disk
    // and away from one another: first those far from `nearOffset` (where the drive reads now,
    // maybe in a bad area: kFarBytes, or an eighth of a smaller disk) in stretches where no read
    // failed lately, then the others where none failed, then those where one did; never in a
    // stretch known unreadable. `turn` moves where the search starts. Empty when the drive may
    // hold every sector.
    std::vector<uint64_t> UnheldSectors(size_t count, uint64_t turn, uint64_t nearOffset) const;

    static constexpr uint64_t kFarBytes = uint64_t(32) << 20;

private:
    // Deliveries are counted in units of this many bytes.
    static constexpr uint64_t kUnit = uint64_t(64) << 10;

    bool StretchHeld(uint64_t stretch, uint64_t now) const;
    // Whether `stamp` was taken within the last cachedUnits_ units at `now`.
    bool Lately(uint64_t stamp, uint64_t now) const {
        return stamp != 0 && stamp <= now + 1 && now + 1 - stamp <= cachedUnits_;
    }
    // Adds to `found` the middles of the stretches, from `start` on, that the drive cannot be
    // holding and `fits` takes (given the stretch and whether a read failed there lately), until
    // it holds `count`.
    template <typename Fits>
    void AddUnheld(std::vector<uint64_t>& found, size_t count, uint64_t start, const Fits& fits) const;
    // Units delivered since the last Reset, and the stamp of a delivery now.
    uint64_t Now() const { return delivered_.load(std::memory_order_relaxed) / kUnit; }
    uint32_t Stamp() const;

    uint64_t diskBytes_ = 0;
    uint64_t sectorSize_ = 0;
    uint64_t stretchBytes_ = 1;
    uint64_t stretches_ = 0;
    uint64_t cachedUnits_ = 0;  // what the drive is taken to cache, in units
    // For each stretch, the count of units delivered when it was last delivered, plus one
    // (0: never).
    std::unique_ptr<std::atomic<uint32_t>[]> stamps_;
    // Likewise, when a read there last failed; kUnreadable for a stretch known unreadable.
    std::unique_ptr<std::atomic<uint32_t>[]> failed_;
    static constexpr uint32_t kUnreadable = UINT32_MAX;
    std::atomic<uint64_t> delivered_{0};  // bytes delivered since the last Reset
};
