/*
 * Tracks, for each stretch of the disk, when the drive last delivered it, when a read there last
 * failed, and how much of it from its start was delivered without a gap. All of this lives in
 * atomics that reading threads update without a lock. Time is counted in 64 KiB units of bytes
 * delivered since Reset, not clock time, so "lately" means within the drive's assumed cache size.
 * Note and NoteAlone feed the stamps and coverage, and the failure calls feed the failure marks.
 * ProofPlaces reads all three; Reset must run first and alone, since it replaces the arrays.
 */
#include "disk/DriveDeliveries.h"

#include <algorithm>
#include <array>

namespace {

// At most this many stretches are followed (768 KiB of stamps), each of at least 64 KiB.
constexpr uint64_t kMostStretches = 65536;
constexpr uint64_t kLeastStretch = uint64_t(64) << 10;

// Scrambles the bits of `z` so that neighbouring turns and stretches pick unrelated stretches and
// sectors.
uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void DriveDeliveries::Reset(uint64_t diskBytes, uint64_t sectorSize) {
    // A partial last sector is dropped, so every stretch ends on a sector boundary.
    diskBytes_ = sectorSize > 0 ? diskBytes / sectorSize * sectorSize : 0;
    sectorSize_ = sectorSize;
    // Whole sectors a stretch, so that every place asked is a sector of the disk.
    stretchBytes_ = sectorSize > 0 ? std::max(kLeastStretch, (diskBytes_ / kMostStretches / sectorSize + 1) * sectorSize)
                                   : kLeastStretch;
    // The +1 sector in the stretch size keeps this count at most kMostStretches. For 32 GiB in
    // 512-byte sectors, a stretch is 1025 sectors, giving 65473 stretches, the last of 64 sectors.
    stretches_ = diskBytes_ == 0 ? 0 : (diskBytes_ - 1) / stretchBytes_ + 1;
    // For a disk of 2 GiB or less this is half the disk; above that it is the 1 GiB cap, 16384
    // units.
    cachedUnits_ = std::min(kMostCached, diskBytes_ / 2) / kUnit;
    stamps_.reset(stretches_ > 0 ? new std::atomic<uint32_t>[stretches_] : nullptr);
    failed_.reset(stretches_ > 0 ? new std::atomic<uint32_t>[stretches_] : nullptr);
    covered_.reset(stretches_ > 0 ? new std::atomic<uint32_t>[stretches_] : nullptr);
    for (uint64_t i = 0; i < stretches_; ++i) {
        stamps_[i].store(0, std::memory_order_relaxed);
        failed_[i].store(0, std::memory_order_relaxed);
        covered_[i].store(0, std::memory_order_relaxed);
    }
    // Stamps start at 0, meaning never. lastFailed_ at UINT64_MAX means no failed read yet, which
    // ProofPlaces counts as far from every stretch.
    delivered_.store(0);
    lastFailed_.store(UINT64_MAX);
}

bool DriveDeliveries::Note(uint64_t offset, uint64_t length) {
    // Deliveries outside the disk are neither counted nor stamped.
    if (stretches_ == 0 || length == 0 || offset >= diskBytes_) return false;
    delivered_.fetch_add(length, std::memory_order_relaxed);
    const uint32_t stamp = Stamp();
    // Clamping `length` first keeps `offset + length` from overflowing before the end is clipped
    // to the disk.
    const uint64_t end = std::min(diskBytes_, offset + std::min(length, diskBytes_));
    bool fresh = false;
    for (uint64_t i = offset / stretchBytes_; i <= (end - 1) / stretchBytes_; ++i) {
        // The calls come before `|| fresh`, so every stretch is stamped and covered even after an
        // earlier one was found fresh.
        fresh = stamps_[i].exchange(stamp, std::memory_order_relaxed) == 0 || fresh;
        fresh = Cover(i, offset, end) || fresh;
    }
    return fresh;
}

bool DriveDeliveries::Cover(uint64_t stretch, uint64_t offset, uint64_t end) {
    const uint64_t first = stretch * stretchBytes_;
    std::atomic<uint32_t>& covered = covered_[stretch];
    uint32_t now = covered.load(std::memory_order_relaxed);
    // The number of sectors from the stretch's start that this delivery reaches; for a delivery
    // that runs on into later stretches, it is the whole stretch.
    const uint64_t reach = std::min(SectorsOf(stretch), (end - first) / sectorSize_);
    // Only a delivery that meets what is covered already, or begins the stretch, adds to it.
    if (offset > first + uint64_t(now) * sectorSize_) return true;
    // A delivery that leaves a gap after the covered prefix still counts as new but does not
    // extend it. The loop only raises the count, racing other threads; if one raised it past
    // `reach`, nothing new was covered. Example: covered 10, a delivery of sectors 10 to 29 sets
    // covered to 30 and returns true.
    while (reach > now && !covered.compare_exchange_weak(now, uint32_t(reach), std::memory_order_relaxed)) {
    }
    return reach > now;
}

uint64_t DriveDeliveries::SectorsOf(uint64_t stretch) const {
    const uint64_t first = stretch * stretchBytes_;
    return (std::min(diskBytes_, first + stretchBytes_) - first) / sectorSize_;
}

void DriveDeliveries::NoteAlone(uint64_t offset, uint64_t sectorSize) {
    constexpr uint64_t kSegment = uint64_t(128) << 10;
    // Together with the `sectorSize` that Note adds, the counter grows by a whole 128 KiB segment:
    // two units for a 512-byte sector.
    delivered_.fetch_add(kSegment > sectorSize ? kSegment - sectorSize : 0, std::memory_order_relaxed);
    Note(offset, sectorSize);
}

void DriveDeliveries::NoteFailed(uint64_t offset) {
    if (stretches_ == 0 || offset >= diskBytes_) return;
    lastFailed_.store(offset, std::memory_order_relaxed);
    NotePlaceFailed(offset);
}

void DriveDeliveries::NotePlaceFailed(uint64_t offset) {
    if (stretches_ == 0 || offset >= diskBytes_) return;
    std::atomic<uint32_t>& failed = failed_[offset / stretchBytes_];
    // A stretch marked unreadable keeps that mark; a later failure only restamps stretches without
    // it.
    if (failed.load(std::memory_order_relaxed) != kUnreadable) failed.store(Stamp(), std::memory_order_relaxed);
}

void DriveDeliveries::NoteUnreadable(uint64_t first, uint64_t end) {
    end = std::min(end, diskBytes_);
    // `first < end` stops an empty or off-disk range before `end - 1` could wrap.
    for (uint64_t i = first / stretchBytes_; first < end && i <= (end - 1) / stretchBytes_; ++i)
        failed_[i].store(kUnreadable, std::memory_order_relaxed);
}

uint32_t DriveDeliveries::Stamp() const {
    // One more than the unit count, so that 0 stays free for "never". The cap keeps the stamp
    // within 32 bits.
    return uint32_t(std::min<uint64_t>(Now() + 1, UINT32_MAX));
}

bool DriveDeliveries::StretchHeld(uint64_t stretch, uint64_t now) const {
    // A drive reads ahead of what it delivers: into the next stretch, at most.
    return Lately(stamps_[stretch].load(std::memory_order_relaxed), now) ||
           (stretch > 0 && Lately(stamps_[stretch - 1].load(std::memory_order_relaxed), now));
}

uint64_t DriveDeliveries::DeliveredAt(uint64_t offset) const {
    if (stretches_ == 0) return 0;
    return stamps_[std::min(offset / stretchBytes_, stretches_ - 1)].load(std::memory_order_relaxed);
}

bool DriveDeliveries::MayBeHeld(uint64_t offset) const {
    // With no stretches nothing can be shown unheld, so every offset counts as possibly held.
    // Offsets past the end map to the last stretch.
    if (stretches_ == 0) return true;
    return StretchHeld(std::min(offset / stretchBytes_, stretches_ - 1), Now());
}

uint64_t DriveDeliveries::SectorOf(uint64_t stretch, uint64_t turn) const {
    // Taking the modulo by SectorsOf keeps a pick in the last, shorter stretch inside the disk.
    return stretch * stretchBytes_ + Mix(turn * 0x9E3779B97F4A7C15ull + stretch) % SectorsOf(stretch) * sectorSize_;
}

DriveDeliveries::Places DriveDeliveries::ProofPlaces(size_t known, size_t unknown, uint64_t turn,
                                                     uint64_t nearOffset) const {
    Places out;
    if (stretches_ == 0 || sectorSize_ == 0) return out;
    // The kinds of place, in the order they are asked.
    enum Kind { kKnownFar, kKnownNear, kUnknownFar, kUnknownNear, kFailedLately, kKinds };
    std::array<std::vector<uint64_t>, kKinds> found;
    std::array<uint64_t, kKinds> nextAllowed{};  // places of a kind lie apart, not in one bad area
    const std::array<size_t, kKinds> wanted{known, known, unknown, unknown, unknown};
    // Places of one kind are kept this many scan steps apart. For example, 65536 stretches with
    // known 2 and unknown 4 gives 1170.
    const uint64_t apart = stretches_ / (8 * (known + unknown + 1));
    const uint64_t farBytes = std::min(kFarBytes, diskBytes_ / 8);
    const uint64_t lastFailed = lastFailed_.load(std::memory_order_relaxed);
    // A stretch before `offset` is measured by its start, so it needs one stretch more of distance
    // for its end to be as far.
    const auto farFrom = [&](uint64_t stretch, uint64_t offset) {
        const uint64_t at = stretch * stretchBytes_;
        return offset == UINT64_MAX ||
               (at > offset ? at - offset > farBytes : offset - at > farBytes + stretchBytes_);
    };
    const auto far = [&](uint64_t stretch) { return farFrom(stretch, nearOffset) && farFrom(stretch, lastFailed); };
    const uint64_t now = Now();
    // The scan starts at a stretch chosen by `turn` and wraps round the disk at most once.
    const uint64_t start = Mix(turn) % stretches_;
    for (uint64_t k = 0; k < stretches_; ++k) {
        if (found[kKnownFar].size() >= known && found[kUnknownFar].size() >= unknown && out.anyUnheld) break;
        const uint64_t stretch = (start + k) % stretches_;
        const uint32_t failed = failed_[stretch].load(std::memory_order_relaxed);
        // A held stretch may be answered from cache, and an unreadable one proves nothing, so
        // neither yields a place.
        if (failed == kUnreadable || StretchHeld(stretch, now)) continue;
        out.anyUnheld = true;
        const bool isKnown = covered_[stretch].load(std::memory_order_relaxed) == SectorsOf(stretch);
        // A recent failure outranks coverage, so such stretches come last whatever is known of
        // them.
        const Kind kind = Lately(failed, now) ? kFailedLately
                          : isKnown           ? (far(stretch) ? kKnownFar : kKnownNear)
                                              : (far(stretch) ? kUnknownFar : kUnknownNear);
        if (k < nextAllowed[kind] || found[kind].size() >= wanted[kind]) continue;
        found[kind].push_back(stretch);
        nextAllowed[kind] = k + apart + 1;
    }
    // Walks the kinds from `from` to `to` in enum order, taking at most `most` places in all. The
    // two calls give known places first, then unknown ones, then those that failed lately.
    const auto take = [&](Kind from, Kind to, size_t most, bool isKnown) {
        size_t taken = 0;
        for (int kind = from; kind <= to; ++kind)
            for (const uint64_t stretch : found[size_t(kind)]) {
                if (taken == most) return;
                out.places.push_back({SectorOf(stretch, turn), isKnown && kind != kFailedLately});
                ++taken;
            }
    };
    take(kKnownFar, kKnownNear, known, true);
    take(kUnknownFar, kFailedLately, unknown, false);
    return out;
}
