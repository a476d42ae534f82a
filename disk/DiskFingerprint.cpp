#include "disk/DiskFingerprint.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>

#include "disk/DriveDeliveries.h"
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
    kept_.assign(1 + kStretches + kOpenedSectors, Kept());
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
    kept.failures = 0;
    if (telling) settled_.fetch_or(uint32_t(1) << slot, std::memory_order_release);
}

void DiskFingerprint::KeepOpened(uint64_t offset, const unsigned char* bytes, uint64_t length) {
    const uint64_t size = sectorSize_;
    if (size == 0 || bytes == nullptr || length > ~uint64_t(0) - offset) return;
    uint64_t sector = offset / size + (offset % size != 0);
    const uint64_t end = std::min(sectorCount_, (offset + length) / size);
    std::lock_guard<std::mutex> guard(lock_);
    const auto opened = kept_.begin() + std::ptrdiff_t(1 + kStretches);
    for (; sector < end; ++sector) {
        const unsigned char* at = bytes + (sector * size - offset);
        if (sector == 0 || OneValue(at, size)) continue;
        const auto held = [&](const Kept& k) { return !k.bytes.empty() && k.offset == sector * size; };
        if (std::any_of(opened, kept_.end(), held)) continue;
        const auto free = std::find_if(opened, kept_.end(), [](const Kept& k) { return k.bytes.empty(); });
        if (free == kept_.end()) return;
        free->offset = sector * size;
        free->bytes.assign(at, at + size);
    }
}

std::vector<uint64_t> DiskFingerprint::KeptOffsets() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<uint64_t> offsets;
    for (const Kept& k : kept_)
        if (!k.bytes.empty()) offsets.push_back(k.offset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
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
            if (!k.bytes.empty() && std::none_of(kept.begin(), kept.end(), [&k](const Kept& other) {
                    return other.offset == k.offset;
                }))
                kept.push_back(k);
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

std::vector<DiskFingerprint::Candidate> DiskFingerprint::AskOrder(uint64_t nearOffset,
                                                                   const DriveDeliveries& deliveries,
                                                                   uint64_t& turn) {
    std::lock_guard<std::mutex> guard(lock_);
    turn = ++asks_;
    struct Ranked {
        size_t slot;
        bool telling, held, near;
        uint32_t failures;
        uint64_t asked;
    };
    std::vector<Ranked> ranked;
    for (size_t slot = 0; slot < kept_.size(); ++slot) {
        const Kept& k = kept_[slot];
        if (k.bytes.empty() ||
            std::any_of(ranked.begin(), ranked.end(), [&](const Ranked& r) { return kept_[r.slot].offset == k.offset; }))
            continue;
        const uint64_t distance = k.offset > nearOffset ? k.offset - nearOffset : nearOffset - k.offset;
        ranked.push_back({slot, k.offset != 0 && !OneValue(k.bytes.data(), k.bytes.size()),
                          deliveries.MayBeHeld(k.offset), distance < kNearBytes, k.failures, k.asked});
    }
    // Telling first; among them, those that failed fewer times, then those the drive cannot be
    // holding, far from its reads, then those asked longest ago.
    const auto key = [](const Ranked& r) {
        return std::make_tuple(!r.telling, r.failures, r.held || r.near, r.held, r.near, r.asked);
    };
    std::stable_sort(ranked.begin(), ranked.end(), [&key](const Ranked& a, const Ranked& b) { return key(a) < key(b); });
    std::vector<Candidate> order;
    order.reserve(ranked.size());
    for (const Ranked& r : ranked)
        order.push_back({r.slot, kept_[r.slot].offset, kept_[r.slot].bytes, r.telling, r.held, r.failures});
    return order;
}

void DiskFingerprint::NoteAsked(uint64_t turn, const std::vector<size_t>& asked, const std::vector<size_t>& failed) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const size_t slot : asked)
        if (slot < kept_.size()) kept_[slot].asked = turn;
    for (const size_t slot : failed)
        if (slot < kept_.size() && kept_[slot].failures < UINT32_MAX) ++kept_[slot].failures;
}

bool DiskFingerprint::ReadPlace(platform::DiskHandle& drive, DriveDeliveries& deliveries, uint64_t place,
                                bool& gone) const {
    std::unique_ptr<unsigned char[]> sector(new unsigned char[sectorSize_]);
    platform::ReadFault fault = platform::ReadFault::kNone;
    if (drive.ReadAtChecked(place, sector.get(), size_t(sectorSize_), fault, true) == int64_t(sectorSize_)) {
        deliveries.NoteAlone(place, sectorSize_);
        return true;
    }
    deliveries.NotePlaceFailed(place);
    gone = fault == platform::ReadFault::kGone;
    return false;
}

// The places the drive cannot be holding that one ask may read to show that its media answers,
// read in their order, each once. They are looked for only once needed: among failures close
// together most asks need none.
class DiskFingerprint::MediaProof {
public:
    enum class Outcome { kAnswers, kUnproven, kGone };

    MediaProof(const DiskFingerprint& fingerprint, platform::DiskHandle& drive, DriveDeliveries& deliveries,
               MediaAsks asks, uint64_t turn, uint64_t nearOffset)
        : fingerprint_(fingerprint), drive_(drive), deliveries_(deliveries), asks_(asks), turn_(turn),
          nearOffset_(nearOffset) {}

    // True once every place was read.
    bool Exhausted() { return next_ >= Places().places.size(); }
    // True when the drive may hold every place: nothing then shows more than kept sectors do.
    bool HeldEverywhere() { return !Places().anyUnheld; }
    // Reads the places not read yet, `most` of them at most, up to the first that reads.
    Outcome Ask(size_t most = SIZE_MAX) {
        for (size_t n = 0; n < most && next_ < Places().places.size(); ++n) {
            bool gone = false;
            if (fingerprint_.ReadPlace(drive_, deliveries_, places_.places[next_++].offset, gone))
                return Outcome::kAnswers;
            if (gone) return Outcome::kGone;
        }
        return Outcome::kUnproven;
    }

private:
    const DriveDeliveries::Places& Places() {
        if (!found_) {
            places_ = deliveries_.ProofPlaces(asks_.known, asks_.unknown, turn_, nearOffset_);
            found_ = true;
        }
        return places_;
    }

    const DiskFingerprint& fingerprint_;
    platform::DiskHandle& drive_;
    DriveDeliveries& deliveries_;
    const MediaAsks asks_;
    const uint64_t turn_, nearOffset_;
    bool found_ = false;
    DriveDeliveries::Places places_;
    size_t next_ = 0;
};

// Kept sectors read as kept one after another, and the failures between them.
struct DiskFingerprint::KeptRow {
    size_t read = 0;        // read as kept in a row
    bool told = false;      // a telling one among them
    bool proven = false;    // a read in the row shows that the media answers
    size_t fresh = 0;       // failures in a row of sectors that never failed before
    size_t failures = 0;    // failures in a row, of any sector
    bool anyFailure = false;
    bool placeFailed = false;  // a place asked after the row failed

    void Failed(bool failedBefore) {
        read = 0;
        told = proven = false;
        ++failures;
        if (!failedBefore) ++fresh;
        anyFailure = true;
    }
    bool TooManyFailures() const { return fresh >= kFailedAsks || failures >= kMostFailedInARow; }
    void Answered(bool telling, bool mediaShown) {
        fresh = failures = 0;
        ++read;
        told = told || telling;
        proven = proven || mediaShown;
    }
    Answer ThisDisk() const { return anyFailure ? Answer::kThisDiskAfterAFailure : Answer::kThisDisk; }
    // Kept sectors read as kept, its media not shown answering: unproven only when no kept
    // sector failed, since a drive whose reads fail now and then may answer nothing for a while.
    Answer Unproven() const { return anyFailure ? Answer::kNone : Answer::kThisDiskUnproven; }
};

DiskFingerprint::Answer DiskFingerprint::AskKept(platform::DiskHandle& drive, const std::vector<Candidate>& order,
                                                 DriveDeliveries& deliveries, MediaProof& media, MediaAsks asks,
                                                 uint64_t nearOffset, std::vector<size_t>& asked,
                                                 std::vector<size_t>& failed) {
    using Proof = MediaProof::Outcome;
    const bool tellingKept = order.front().telling;
    const size_t wanted = std::min(kEqualInARow, order.size());
    KeptRow row;
    std::unique_ptr<unsigned char[]> sector(new unsigned char[order.front().bytes.size()]);
    for (const Candidate& c : order) {
        if (asked.size() == kMostAsks) break;
        asked.push_back(c.slot);
        const uint64_t size = c.bytes.size();
        platform::ReadFault fault = platform::ReadFault::kNone;
        const int64_t got = drive.ReadAtChecked(c.offset, sector.get(), size_t(size), fault, true);
        if (got < 0 || uint64_t(got) != size) {
            if (fault == platform::ReadFault::kGone) return Answer::kNone;
            failed.push_back(c.slot);
            row.Failed(c.failures > 0);
            if (!row.TooManyFailures()) continue;
            // Kept sectors failing one after another: the drive is gone, or only they went weak.
            // One place it cannot be holding tells: when it reads, the drive answers, and that
            // read begins the row.
            if (media.Ask(1) != Proof::kAnswers) return Answer::kNone;
            row.Answered(false, true);
            continue;
        }
        deliveries.NoteAlone(c.offset, size);
        if (std::memcmp(sector.get(), c.bytes.data(), size_t(size)) != 0) return Answer::kAnotherDisk;
        // What the reader's own reads showed holds for a row that never failed; after a
        // failure, the media is shown again.
        const bool shown = asks.shown && !row.anyFailure;
        row.Answered(c.telling, shown || !c.held || media.HeldEverywhere());
        if (!row.told && tellingKept) continue;
        if (row.proven && row.read >= wanted) return row.ThisDisk();
        if (row.proven && !shown) continue;  // one more kept sector in a row
        if (shown) {
            // One read more in a row: the sector delivered last.
            bool gone = false;
            if (ReadPlace(drive, deliveries, nearOffset, gone)) return row.ThisDisk();
            if (gone) return Answer::kNone;
            row.Failed(true);
            continue;
        }
        // Every kept sector read in the row may have come from the drive's own cache: a place it
        // cannot be holding must read right after one. One that fails proves nothing either way
        // (it may be a bad sector); the next is asked after two kept sectors read again, so that
        // failures every other read show as a kept sector failing.
        if (row.placeFailed && row.read < wanted) continue;
        switch (media.Ask(1)) {
            case Proof::kAnswers: return row.ThisDisk();
            case Proof::kGone: return Answer::kNone;
            case Proof::kUnproven:
                if (media.Exhausted()) return row.Unproven();
                row.read = 0;
                row.placeFailed = true;
                break;
        }
    }
    return row.told || !tellingKept ? row.Unproven() : Answer::kNone;
}

DiskFingerprint::Answer DiskFingerprint::AskDrive(platform::DiskHandle& drive, uint64_t nearOffset,
                                                  DriveDeliveries& deliveries, MediaAsks asks) {
    uint64_t turn = 0;
    const std::vector<Candidate> order = AskOrder(nearOffset, deliveries, turn);
    if (order.empty()) return Answer::kThisDisk;
    MediaProof media(*this, drive, deliveries, asks, turn, nearOffset);
    std::vector<size_t> asked, failed;
    const Answer answer = AskKept(drive, order, deliveries, media, asks, nearOffset, asked, failed);
    NoteAsked(turn, asked, failed);
    return answer;
}
