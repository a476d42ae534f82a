#include "disk/DiskFingerprint.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/DiskHandle.h"

namespace {

// A sector of one byte value over and over (zeros, or 0xFF of an erased card) tells little:
// most disks hold such sectors at the same places.
bool OneValue(const unsigned char* sector, uint64_t size) {
    return size < 2 || std::memcmp(sector, sector + 1, size_t(size - 1)) == 0;
}

}  // namespace

void DiskFingerprint::Reset(uint64_t sectorCount, int sectorSize) {
    std::lock_guard<std::mutex> guard(lock_);
    sectorCount_ = sectorSize > 0 ? sectorCount : 0;
    sectorSize_ = sectorSize > 0 ? uint64_t(sectorSize) : 0;
    stretchSectors_ = sectorCount_ / kStretches + 1;
    kept_.assign(1 + kStretches, Kept());
    asks_ = 0;
    settled_.store(0, std::memory_order_release);
}

void DiskFingerprint::Keep(uint64_t offset, const unsigned char* bytes, uint64_t length) {
    const uint64_t size = sectorSize_;
    if (size == 0 || bytes == nullptr || length > ~uint64_t(0) - offset) return;
    // The whole sectors of the disk among the bytes delivered.
    uint64_t sector = offset / size + (offset % size != 0);
    const uint64_t end = std::min(sectorCount_, (offset + length) / size);
    if (sector == 0 && end > 0) {
        if (!Settled(0)) Store(0, 0, bytes, true);
        sector = 1;
    }
    while (sector < end) {
        const uint64_t stretch = sector / stretchSectors_;
        const uint64_t last = std::min(end, (stretch + 1) * stretchSectors_);
        if (!Settled(1 + stretch)) {
            uint64_t telling = sector;
            while (telling < last && OneValue(bytes + (telling * size - offset), size)) ++telling;
            if (telling < last)
                Store(1 + stretch, telling, bytes + (telling * size - offset), true);
            else
                Store(1 + stretch, sector, bytes + (sector * size - offset), false);
        }
        sector = last;
    }
}

void DiskFingerprint::Store(uint64_t slot, uint64_t sector, const unsigned char* bytes, bool telling) {
    std::lock_guard<std::mutex> guard(lock_);
    if (slot >= kept_.size() || Settled(slot)) return;
    Kept& kept = kept_[slot];
    // A sector of one value stands in until a telling one of the same stretch is read.
    if (!telling && !kept.bytes.empty()) return;
    kept.offset = sector * sectorSize_;
    kept.bytes.assign(bytes, bytes + sectorSize_);
    kept.weak = false;
    if (telling) settled_.fetch_or(uint32_t(1) << slot, std::memory_order_release);
}

bool DiskFingerprint::FirstSector(std::vector<unsigned char>& out) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (kept_.empty() || kept_[0].bytes.empty()) return false;
    out = kept_[0].bytes;
    return true;
}

bool DiskFingerprint::Empty() const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Kept& k : kept_)
        if (!k.bytes.empty()) return false;
    return true;
}

bool DiskFingerprint::ReadBackFrom(platform::DiskHandle& drive) const {
    std::vector<Kept> kept;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const Kept& k : kept_)
            if (!k.bytes.empty()) kept.push_back(k);
    }
    if (kept.empty()) return false;
    const size_t needed = (kept.size() + 1) / 2;
    size_t unreadable = 0;
    bool toldBesidesFirst = false;  // a sector past sector 0, not one value, read as kept
    std::unique_ptr<unsigned char[]> sector(new unsigned char[kept.front().bytes.size()]);
    for (const Kept& k : kept) {
        const uint64_t size = k.bytes.size();
        platform::ReadFault fault = platform::ReadFault::kNone;
        const int64_t got = drive.ReadAtChecked(k.offset, sector.get(), size_t(size), fault, true);
        if (got >= 0 && uint64_t(got) == size) {
            if (std::memcmp(sector.get(), k.bytes.data(), size_t(size)) != 0) return false;
            toldBesidesFirst = toldBesidesFirst || (k.offset != 0 && !OneValue(k.bytes.data(), size));
            continue;
        }
        // A drive that says it is gone reads none of the rest; otherwise the sector may just
        // be weak now, and the others decide, while enough of them are left to.
        if (fault == platform::ReadFault::kGone || kept.size() - ++unreadable < needed) return false;
    }
    return unreadable == 0 || toldBesidesFirst;
}

std::vector<DiskFingerprint::Candidate> DiskFingerprint::AskOrder(uint64_t nearOffset) {
    std::lock_guard<std::mutex> guard(lock_);
    ++asks_;
    struct Ranked {
        size_t slot;
        bool telling, weak, near;
        uint64_t asked;
    };
    std::vector<Ranked> ranked;
    for (size_t slot = 0; slot < kept_.size(); ++slot) {
        const Kept& k = kept_[slot];
        if (k.bytes.empty()) continue;
        const uint64_t distance = k.offset > nearOffset ? k.offset - nearOffset : nearOffset - k.offset;
        ranked.push_back({slot, k.offset != 0 && !OneValue(k.bytes.data(), k.bytes.size()), k.weak,
                          distance < kNearBytes, k.asked});
    }
    // Telling first; among them, sound before weak, far from the drive's reads first, then
    // asked longest ago.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.telling != b.telling) return a.telling;
        if (a.weak != b.weak) return !a.weak;
        if (a.near != b.near) return !a.near;
        return a.asked < b.asked;
    });
    std::vector<Candidate> order;
    order.reserve(ranked.size());
    for (const Ranked& r : ranked) order.push_back({r.slot, kept_[r.slot].offset, kept_[r.slot].bytes, r.telling});
    return order;
}

void DiskFingerprint::MarkWeak(const std::vector<size_t>& failed) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const size_t slot : failed)
        if (slot < kept_.size()) kept_[slot].weak = true;
}

DiskFingerprint::Answer DiskFingerprint::AskDrive(platform::DiskHandle& drive, uint64_t nearOffset) {
    const std::vector<Candidate> order = AskOrder(nearOffset);
    if (order.empty()) return Answer::kThisDisk;
    const bool tellingKept = order.front().telling;
    const size_t wanted = std::min(kEqualInARow, order.size());
    size_t inARow = 0, failures = 0;
    bool told = false;  // the sectors read in a row hold a telling one
    std::vector<size_t> failed, asked;
    Answer answer = Answer::kNone;
    std::unique_ptr<unsigned char[]> sector(new unsigned char[order.front().bytes.size()]);
    for (const Candidate& c : order) {
        asked.push_back(c.slot);
        const uint64_t size = c.bytes.size();
        platform::ReadFault fault = platform::ReadFault::kNone;
        const int64_t got = drive.ReadAtChecked(c.offset, sector.get(), size_t(size), fault, true);
        if (got >= 0 && uint64_t(got) == size) {
            if (std::memcmp(sector.get(), c.bytes.data(), size_t(size)) != 0) {
                answer = Answer::kAnotherDisk;
                break;
            }
            ++inARow;
            told = told || c.telling;
            if (inARow >= wanted && (told || !tellingKept)) {
                answer = failed.empty() ? Answer::kThisDisk : Answer::kThisDiskAfterAFailure;
                break;
            }
            continue;
        }
        if (fault == platform::ReadFault::kGone) break;
        failed.push_back(c.slot);
        inARow = 0;
        told = false;
        if (++failures == kFailedAsks) break;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const size_t slot : asked)
            if (slot < kept_.size()) kept_[slot].asked = asks_;
    }
    if (answer == Answer::kThisDiskAfterAFailure) MarkWeak(failed);
    return answer;
}
