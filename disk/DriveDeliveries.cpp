#include "disk/DriveDeliveries.h"

#include <algorithm>

namespace {

// At most this many stretches are followed (512 KiB of stamps), each of at least 64 KiB.
constexpr uint64_t kMostStretches = 65536;
constexpr uint64_t kLeastStretch = uint64_t(64) << 10;

}  // namespace

void DriveDeliveries::Reset(uint64_t diskBytes, uint64_t sectorSize) {
    diskBytes_ = sectorSize > 0 ? diskBytes / sectorSize * sectorSize : 0;
    sectorSize_ = sectorSize;
    stretchBytes_ = std::max(kLeastStretch, diskBytes_ / kMostStretches + 1);
    stretches_ = diskBytes_ == 0 ? 0 : (diskBytes_ - 1) / stretchBytes_ + 1;
    cachedUnits_ = std::min(kMostCached, diskBytes_ / 2) / kUnit;
    stamps_.reset(stretches_ > 0 ? new std::atomic<uint32_t>[stretches_] : nullptr);
    failed_.reset(stretches_ > 0 ? new std::atomic<uint32_t>[stretches_] : nullptr);
    for (uint64_t i = 0; i < stretches_; ++i) {
        stamps_[i].store(0, std::memory_order_relaxed);
        failed_[i].store(0, std::memory_order_relaxed);
    }
    delivered_.store(0);
}

void DriveDeliveries::Note(uint64_t offset, uint64_t length) {
    if (stretches_ == 0 || length == 0 || offset >= diskBytes_) return;
    delivered_.fetch_add(length, std::memory_order_relaxed);
    const uint32_t stamp = Stamp();
    const uint64_t last = (std::min(diskBytes_, offset + std::min(length, diskBytes_)) - 1) / stretchBytes_;
    for (uint64_t i = offset / stretchBytes_; i <= last; ++i) stamps_[i].store(stamp, std::memory_order_relaxed);
}

void DriveDeliveries::NoteAlone(uint64_t offset, uint64_t sectorSize) {
    constexpr uint64_t kSegment = uint64_t(128) << 10;
    delivered_.fetch_add(kSegment > sectorSize ? kSegment - sectorSize : 0, std::memory_order_relaxed);
    Note(offset, sectorSize);
}

void DriveDeliveries::NoteFailed(uint64_t offset) {
    if (stretches_ == 0 || offset >= diskBytes_) return;
    std::atomic<uint32_t>& failed = failed_[offset / stretchBytes_];
    if (failed.load(std::memory_order_relaxed) != kUnreadable) failed.store(Stamp(), std::memory_order_relaxed);
}

void DriveDeliveries::NoteUnreadable(uint64_t first, uint64_t end) {
    end = std::min(end, diskBytes_);
    for (uint64_t i = first / stretchBytes_; first < end && i <= (end - 1) / stretchBytes_; ++i)
        failed_[i].store(kUnreadable, std::memory_order_relaxed);
}

uint32_t DriveDeliveries::Stamp() const {
    return uint32_t(std::min<uint64_t>(Now() + 1, UINT32_MAX));
}

bool DriveDeliveries::StretchHeld(uint64_t stretch, uint64_t now) const {
    // A drive reads ahead of what it delivers: into the next stretch, at most.
    return Lately(stamps_[stretch].load(std::memory_order_relaxed), now) ||
           (stretch > 0 && Lately(stamps_[stretch - 1].load(std::memory_order_relaxed), now));
}

bool DriveDeliveries::MayBeHeld(uint64_t offset) const {
    if (stretches_ == 0) return true;
    return StretchHeld(std::min(offset / stretchBytes_, stretches_ - 1), Now());
}

std::vector<uint64_t> DriveDeliveries::UnheldSectors(size_t count, uint64_t turn, uint64_t nearOffset) const {
    std::vector<uint64_t> found;
    if (stretches_ == 0 || count == 0) return found;
    const uint64_t start = (turn * 0x9E3779B97F4A7C15ull) % stretches_;
    const uint64_t farBytes = std::min(kFarBytes, diskBytes_ / 8);
    const auto far = [&](uint64_t stretch) {
        const uint64_t at = stretch * stretchBytes_;
        return at > nearOffset ? at - nearOffset > farBytes : nearOffset - at > farBytes + stretchBytes_;
    };
    AddUnheld(found, count, start, [&](uint64_t stretch, bool failed) { return !failed && far(stretch); });
    AddUnheld(found, count, start, [&](uint64_t stretch, bool failed) { return !failed && !far(stretch); });
    AddUnheld(found, count, start, [](uint64_t, bool failed) { return failed; });
    return found;
}

template <typename Fits>
void DriveDeliveries::AddUnheld(std::vector<uint64_t>& found, size_t count, uint64_t start, const Fits& fits) const {
    const uint64_t now = Now();
    const uint64_t apart = stretches_ / (count + 1);  // stretches passed over after one is taken
    for (uint64_t k = 0; k < stretches_ && found.size() < count; ++k) {
        const uint64_t stretch = (start + k) % stretches_;
        const uint32_t failed = failed_[stretch].load(std::memory_order_relaxed);
        if (failed == kUnreadable || StretchHeld(stretch, now) || !fits(stretch, Lately(failed, now))) continue;
        // The middle of the stretch, within the disk.
        const uint64_t middle = std::min(stretch * stretchBytes_ + stretchBytes_ / 2, diskBytes_ - sectorSize_);
        found.push_back(middle / sectorSize_ * sectorSize_);
        k += apart;
    }
}
