#include "disk/DriveDeliveries.h"

#include <algorithm>

namespace {

// At most this many stretches are followed (256 KiB of stamps), each of at least 1 MiB.
constexpr uint64_t kMostStretches = 65536;
constexpr uint64_t kLeastStretch = uint64_t(1) << 20;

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
    delivered_.fetch_add((length + kUnit - 1) / kUnit, std::memory_order_relaxed);
    const uint32_t stamp = Stamp();
    const uint64_t last = (std::min(diskBytes_, offset + std::min(length, diskBytes_)) - 1) / stretchBytes_;
    for (uint64_t i = offset / stretchBytes_; i <= last; ++i) stamps_[i].store(stamp, std::memory_order_relaxed);
}

void DriveDeliveries::NoteFailed(uint64_t offset) {
    if (stretches_ == 0 || offset >= diskBytes_) return;
    failed_[offset / stretchBytes_].store(Stamp(), std::memory_order_relaxed);
}

uint32_t DriveDeliveries::Stamp() const {
    return uint32_t(std::min<uint64_t>(delivered_.load(std::memory_order_relaxed) + 1, UINT32_MAX));
}

bool DriveDeliveries::StretchHeld(uint64_t stretch, uint64_t now) const {
    const uint64_t first = stretch > 0 ? stretch - 1 : 0, last = std::min(stretch + 1, stretches_ - 1);
    for (uint64_t i = first; i <= last; ++i)
        if (Lately(stamps_[i].load(std::memory_order_relaxed), now)) return true;
    return false;
}

bool DriveDeliveries::MayBeHeld(uint64_t offset) const {
    if (stretches_ == 0) return true;
    return StretchHeld(std::min(offset / stretchBytes_, stretches_ - 1), delivered_.load(std::memory_order_relaxed));
}

std::vector<uint64_t> DriveDeliveries::UnheldSectors(size_t count, uint64_t turn) const {
    std::vector<uint64_t> found;
    if (stretches_ == 0 || count == 0) return found;
    const uint64_t start = (turn * 0x9E3779B97F4A7C15ull) % stretches_;
    AddUnheld(found, count, start, false);
    AddUnheld(found, count, start, true);
    return found;
}

void DriveDeliveries::AddUnheld(std::vector<uint64_t>& found, size_t count, uint64_t start, bool failedToo) const {
    const uint64_t now = delivered_.load(std::memory_order_relaxed);
    const uint64_t apart = stretches_ / (count + 1);  // stretches passed over after one is taken
    for (uint64_t k = 0; k < stretches_ && found.size() < count; ++k) {
        const uint64_t stretch = (start + k) % stretches_;
        if (StretchHeld(stretch, now) || Lately(failed_[stretch].load(std::memory_order_relaxed), now) != failedToo)
            continue;
        // The middle of the stretch, within the disk.
        const uint64_t middle = std::min(stretch * stretchBytes_ + stretchBytes_ / 2, diskBytes_ - sectorSize_);
        found.push_back(middle / sectorSize_ * sectorSize_);
        k += apart;
    }
}
