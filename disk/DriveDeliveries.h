#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Where a drive delivered sectors lately, by stretches of the disk. A drive that drops out may
// still answer, from its own cache, what it delivered in its last few MiB (a card reader) or
// tens or hundreds of MiB (a hard disk) while it reads nothing else: only a read of a place it
// cannot be holding shows that its media answers. A drive is taken to cache at most half of the
// disk, and at most kMostCached bytes: whatever it delivered before its last that many bytes of
// deliveries is out of its cache, a sector read alone taking a segment of it. Fed from several
// reading threads at once; Reset only while none reads.
class DriveDeliveries {
public:
    // Twice the largest cache of a drive, 512 MiB: what it delivered within that much of reading
    // is never taken as proof, so that a drop-out of one of those costs a wait, never sectors.
    static constexpr uint64_t kMostCached = uint64_t(1) << 30;

    // A place the drive cannot be holding, asked to show that its media answers.
    struct Place {
        uint64_t offset = 0;  // a sector's byte offset
        bool known = false;   // delivered whole long ago: readable, unless the media fails now
    };
    // The places to ask: at most `known` known ones, then at most `unknown` others.
    struct Places {
        std::vector<Place> places;
        bool anyUnheld = false;  // some stretch is neither held nor known unreadable
    };

    // Forgets every delivery: the disk now has `diskBytes` bytes in sectors of `sectorSize`.
    void Reset(uint64_t diskBytes, uint64_t sectorSize);
    // The drive delivered [offset, offset + length). True when some of it had not been
    // delivered before, as far as what is kept tells (a stretch never delivered, or past what
    // of a stretch was delivered one sector after another from its start): the media read it.
    bool Note(uint64_t offset, uint64_t length);
    // The drive itself delivered the sector at `offset`, read alone: it takes a segment of the
    // drive's cache (128 KiB), with what the drive read ahead of it.
    void NoteAlone(uint64_t offset, uint64_t sectorSize);
    // A read at `offset` failed: its stretch is asked after the others for a while, and places
    // near it after those far from it.
    void NoteFailed(uint64_t offset);
    // A place asked to show that the media answers failed at `offset`: its stretch is asked
    // after the others for a while.
    void NotePlaceFailed(uint64_t offset);
    // [first, end), in bytes, is known unreadable: its stretches are never asked.
    void NoteUnreadable(uint64_t first, uint64_t end);
    // What the drive is taken to cache at most: kMostCached, or half the disk.
    uint64_t CachedBytes() const { return cachedUnits_ * kUnit; }
    // Whether the drive may hold the sector at `offset` in its cache: it, or a sector in the
    // stretch before its own (from which a drive may have read ahead), was delivered lately.
    bool MayBeHeld(uint64_t offset) const;
    // When the drive last delivered the stretch that holds `offset`, as a count that grows with
    // what it delivered since the last Reset: 0 when it never did.
    uint64_t DeliveredAt(uint64_t offset) const;
    // Places the drive cannot be holding, spread over the disk: first those delivered whole
    // long ago (known readable), then those never delivered whole; in each, first those far
    // from `nearOffset` (where the drive reads now) and from the last failed read, maybe in a
    // bad area (kFarBytes, or an eighth of a smaller disk), where no read failed lately, then
    // those near them; then those where a read failed lately; never in a stretch known
    // unreadable. The sector asked within a stretch,
    // and where the search starts, move with `turn`, so that no pattern of bad sectors meets
    // every place asked.
    Places ProofPlaces(size_t known, size_t unknown, uint64_t turn, uint64_t nearOffset) const;

    static constexpr uint64_t kFarBytes = uint64_t(32) << 20;

private:
    // Deliveries are counted in units of this many bytes.
    static constexpr uint64_t kUnit = uint64_t(64) << 10;

    bool StretchHeld(uint64_t stretch, uint64_t now) const;
    // Whether `stamp` was taken within the last cachedUnits_ units at `now`.
    bool Lately(uint64_t stamp, uint64_t now) const {
        return stamp != 0 && stamp <= now + 1 && now + 1 - stamp <= cachedUnits_;
    }
    // The sectors of `stretch`: all but the last have stretchBytes_ / sectorSize_.
    uint64_t SectorsOf(uint64_t stretch) const;
    // A sector of `stretch` that moves with `turn`, as a byte offset within the disk.
    uint64_t SectorOf(uint64_t stretch, uint64_t turn) const;
    // Notes that [offset, end) was delivered in `stretch`, for what it covers from its start:
    // true when it reaches past what was covered.
    bool Cover(uint64_t stretch, uint64_t offset, uint64_t end);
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
    // For each stretch, how many of its sectors from its first on the drive delivered one after
    // another (in one delivery or several): all of them makes the stretch known readable.
    std::unique_ptr<std::atomic<uint32_t>[]> covered_;
    static constexpr uint32_t kUnreadable = UINT32_MAX;
    std::atomic<uint64_t> delivered_{0};  // bytes delivered since the last Reset
    std::atomic<uint64_t> lastFailed_{UINT64_MAX};  // the byte offset of the last failed read
};
