#include "disk/ProvisionalRuns.h"

#include <algorithm>
#include <iterator>

namespace {

using Outcome = SectorSalvage::Outcome;

// Reads one sector at a time of a drive, each failure checked as the search checks its own.
class SectorProbe {
public:
    SectorProbe(SectorSalvage::Drive& drive, uint64_t bytesPerSector) : drive_(drive), sector_(bytesPerSector) {}

    Outcome Read(uint64_t s) {
        if (drive_.Interrupted()) return Outcome::kInterrupted;
        return SectorSalvage::ReadAnswered(drive_, sector_.data(), s, 1).outcome;
    }
    // The first sector of [from, readable] that reads, `readable` having read: kRead with it
    // in `edge`.
    Outcome FirstReadable(uint64_t from, uint64_t readable, uint64_t& edge) {
        while (from < readable) {
            const uint64_t mid = from + (readable - from) / 2;
            const Outcome o = Read(mid);
            if (o == Outcome::kRead)
                readable = mid;
            else if (o == Outcome::kUnreadable)
                from = mid + 1;
            else
                return o;
        }
        edge = readable;
        return Outcome::kRead;
    }
    // The last sector of [readable, to] that reads, `readable` having read.
    Outcome LastReadable(uint64_t readable, uint64_t to, uint64_t& edge) {
        while (readable < to) {
            const uint64_t mid = readable + (to - readable + 1) / 2;
            const Outcome o = Read(mid);
            if (o == Outcome::kRead)
                readable = mid;
            else if (o == Outcome::kUnreadable)
                to = mid - 1;
            else
                return o;
        }
        edge = readable;
        return Outcome::kRead;
    }

private:
    SectorSalvage::Drive& drive_;
    std::vector<unsigned char> sector_;
};

}  // namespace

void ProvisionalRuns::Add(const std::vector<Run>& pieces, const Taken& taken, bool leftToPass) {
    constexpr uint64_t kJoin = SectorSalvage::kGapTakenWhole;
    for (const Run& piece : pieces) {
        if (piece.first >= piece.second || stretches_.size() >= kMostStretches) continue;
        Stretch stretch{piece.first,  piece.second,        taken.byWait, taken.waitFoundFailing, taken.waitsDecided,
                        taken.newBytesRead, leftToPass, leftToPass};
        // Every stretch as far read within kJoin of it is taken into it.
        auto it = stretches_.upper_bound(stretch.first);
        if (it != stretches_.begin() && std::prev(it)->second.end + kJoin >= stretch.first) --it;
        while (it != stretches_.end() && it->first <= stretch.end + kJoin) {
            if (it->second.leftToPass != leftToPass || it->second.end + kJoin < stretch.first) {
                ++it;
                continue;
            }
            stretch.first = std::min(stretch.first, it->second.first);
            stretch.end = std::max(stretch.end, it->second.end);
            stretch.byWait = stretch.byWait || it->second.byWait;
            stretch.waitFoundFailing = stretch.waitFoundFailing || it->second.waitFoundFailing;
            stretch.newBytesBefore = std::max(stretch.newBytesBefore, it->second.newBytesBefore);
            stretch.sampled = stretch.sampled && it->second.sampled;
            stretch.metAt = std::min(stretch.metAt, it->second.metAt);
            stretch.metTimes = std::min(stretch.metTimes, it->second.metTimes);
            it = Drop(it);
        }
        Keep(stretch);
    }
}

void ProvisionalRuns::Keep(const Stretch& stretch) {
    stretches_.emplace(stretch.first, stretch);
    sectors_ += stretch.end - stretch.first;
}

std::map<uint64_t, ProvisionalRuns::Stretch>::iterator ProvisionalRuns::Drop(
    std::map<uint64_t, Stretch>::iterator it) {
    sectors_ -= it->second.end - it->second.first;
    return stretches_.erase(it);
}

bool ProvisionalRuns::FirstToReadAgain(uint64_t first, uint64_t end, uint64_t shownAt, Stretch& stretch) const {
    auto it = stretches_.upper_bound(first);
    if (it != stretches_.begin() && std::prev(it)->second.end > first) --it;
    for (; it != stretches_.end() && it->first < end; ++it)
        if (MeetAgain(it->second, shownAt)) {
            stretch = it->second;
            return true;
        }
    return false;
}

bool ProvisionalRuns::Find(uint64_t first, Stretch& stretch) const {
    const auto it = stretches_.find(first);
    if (it == stretches_.end()) return false;
    stretch = it->second;
    return true;
}

void ProvisionalRuns::LeaveToPass(uint64_t first, const std::vector<Run>& readable, uint64_t metAt) {
    const auto it = stretches_.find(first);
    if (it == stretches_.end()) return;
    const Stretch rest = it->second;
    Drop(it);
    uint64_t from = rest.first;
    const uint64_t end = rest.end;
    const auto leave = [&](uint64_t a, uint64_t b) {
        Keep(Stretch{a, b, rest.byWait, rest.waitFoundFailing, rest.waitsBefore, rest.newBytesBefore, true, true, metAt,
                     rest.metTimes + (metAt != 0 ? 1u : 0u)});
    };
    for (const Run& r : readable) {
        if (r.first > from) leave(from, std::min(r.first, end));
        from = std::max(from, r.second);
    }
    if (from < end) leave(from, end);
}

void ProvisionalRuns::Settle(uint64_t first) {
    const auto it = stretches_.find(first);
    if (it != stretches_.end()) Drop(it);
}

std::vector<ProvisionalRuns::Stretch> ProvisionalRuns::LargestFirst() const {
    std::vector<Stretch> all;
    all.reserve(stretches_.size());
    for (const auto& entry : stretches_) all.push_back(entry.second);
    std::stable_sort(all.begin(), all.end(),
                     [](const Stretch& a, const Stretch& b) { return a.end - a.first > b.end - b.first; });
    return all;
}

SectorSalvage::Outcome ProvisionalRuns::Sample(SectorSalvage::Drive& drive, uint64_t bytesPerSector, uint64_t first,
                                               uint64_t end, size_t samples, std::vector<Run>& readable) {
    readable.clear();
    if (first >= end || samples == 0 || bytesPerSector == 0) return Outcome::kRead;
    SectorProbe probe(drive, bytesPerSector);
    // One sample in the middle of each cell of `spacing` sectors.
    const uint64_t length = end - first;
    const uint64_t least = std::max<uint64_t>(1, kLeastSpacingBytes / bytesPerSector);
    const uint64_t spacing = std::max(least, length / samples + (length % samples != 0));
    std::vector<uint64_t> at;
    std::vector<bool> reads;
    for (uint64_t cell = first; cell < end; cell += spacing) {
        at.push_back(std::min(cell + spacing / 2, end - 1));
        const Outcome o = probe.Read(at.back());
        if (o != Outcome::kRead && o != Outcome::kUnreadable) return o;
        reads.push_back(o == Outcome::kRead);
        if (end - cell <= spacing) break;
    }
    for (size_t k = 0; k < at.size(); ++k) {
        if (!reads[k]) continue;
        size_t last = k;
        while (last + 1 < at.size() && reads[last + 1]) ++last;
        uint64_t from = 0, to = 0;
        Outcome o = probe.FirstReadable(k == 0 ? first : at[k - 1] + 1, at[k], from);
        const uint64_t nextFailed = last + 1 < at.size() ? at[last + 1] : end;
        if (o == Outcome::kRead) o = probe.LastReadable(at[last], nextFailed - 1, to);
        if (o != Outcome::kRead) return o;
        readable.emplace_back(from, to + 1);
        k = last;
    }
    return Outcome::kRead;
}
