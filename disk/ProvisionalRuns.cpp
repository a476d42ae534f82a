#include "disk/ProvisionalRuns.h"

#include <algorithm>
#include <iterator>

namespace {

using Outcome = SectorSalvage::Outcome;
using Run = SectorSalvage::Run;

// Reads of a drive, each failure checked as the search checks its own, that find where the
// readable sectors around a sample end. Every sector it names readable was delivered by one of
// its reads.
class StretchReader {
public:
    StretchReader(SectorSalvage::Drive& drive, uint64_t bytesPerSector)
        : drive_(drive),
          most_(std::max<uint64_t>(1, kMostBytes / bytesPerSector)),
          buffer_(size_t(most_ * bytesPerSector)) {}

    uint64_t MostSectors() const { return most_; }

    // One read of [first, end) (at most MostSectors): kRead when every sector came back, else
    // kUnreadable with the sectors delivered from `first` on in `delivered`.
    Outcome Read(uint64_t first, uint64_t end, uint64_t& delivered) {
        delivered = 0;
        if (drive_.Interrupted()) return Outcome::kInterrupted;
        const SectorSalvage::Attempt a = SectorSalvage::ReadAnswered(drive_, buffer_.data(), first, end - first);
        if (a.outcome == Outcome::kUnreadable) delivered = std::min(a.delivered, end - first);
        return a.outcome;
    }
    Outcome Read(uint64_t first, uint64_t end) {
        uint64_t delivered = 0;
        return Read(first, end, delivered);
    }
    // [first, end) failed to read, `delivered` of it from `first` on came back: `edge` gets the
    // first sector that does not read, every one before it read.
    Outcome FirstFailing(uint64_t first, uint64_t end, uint64_t delivered, uint64_t& edge) {
        uint64_t lo = first + std::min(delivered, end - first), hi = end;  // a sector of [lo, hi) fails
        while (hi - lo > 1) {
            const uint64_t mid = lo + (hi - lo) / 2;
            uint64_t got = 0;
            const Outcome o = Read(lo, mid, got);
            if (o == Outcome::kRead) {
                lo = mid;
            } else if (o == Outcome::kUnreadable) {
                lo += got;
                hi = std::min(mid, hi);
                if (hi <= lo) hi = lo + 1;
            } else {
                return o;
            }
        }
        edge = lo;
        return Outcome::kRead;
    }
    // [first, end) failed to read: `edge` gets the sector after the last that does not read,
    // every one from it to `end` read.
    Outcome LastFailing(uint64_t first, uint64_t end, uint64_t& edge) {
        uint64_t lo = first, hi = end;  // a sector of [lo, hi) fails
        while (hi - lo > 1) {
            const uint64_t mid = lo + (hi - lo + 1) / 2;
            const Outcome o = Read(mid, hi);
            if (o == Outcome::kRead)
                hi = mid;
            else if (o == Outcome::kUnreadable)
                lo = mid;
            else
                return o;
        }
        edge = lo + 1;
        return Outcome::kRead;
    }
    // Reads on from `from` (readable) down towards `limit`, in reads that grow, up to the nearest
    // failure: `edge` gets the first of the readable sectors before `from` that reach it.
    Outcome ReadBack(uint64_t from, uint64_t limit, uint64_t step, uint64_t& edge) {
        edge = from;
        while (edge > limit) {
            const uint64_t first = edge - std::min(step, edge - limit);
            const Outcome o = Read(first, edge);
            if (o == Outcome::kUnreadable) return LastFailing(first, edge, edge);
            if (o != Outcome::kRead) return o;
            edge = first;
            step = std::min(step * 2, most_);
        }
        return Outcome::kRead;
    }
    // The same forward from `from` (the sector after one that read) up towards `limit`: `edge`
    // gets the end of the readable sectors from `from` on.
    Outcome ReadOn(uint64_t from, uint64_t limit, uint64_t step, uint64_t& edge) {
        edge = from;
        while (edge < limit) {
            const uint64_t end = edge + std::min(step, limit - edge);
            uint64_t delivered = 0;
            const Outcome o = Read(edge, end, delivered);
            if (o == Outcome::kUnreadable) return FirstFailing(edge, end, delivered, edge);
            if (o != Outcome::kRead) return o;
            edge = end;
            step = std::min(step * 2, most_);
        }
        return Outcome::kRead;
    }
    // Reads [first, end) on from `first`, out to each failure, and from there probes a sector
    // every `least` sectors: where one reads, the readable sectors around it are read out to the
    // nearest failures. What read goes into `readable`; a readable piece shorter than `least`
    // between failures may be passed over.
    Outcome ReadAcross(uint64_t first, uint64_t end, uint64_t least, std::vector<Run>& readable) {
        for (uint64_t pos = first; pos < end;) {
            uint64_t edge = pos;
            Outcome o = ReadOn(pos, end, least, edge);
            if (o != Outcome::kRead) return o;
            if (edge > pos) readable.emplace_back(pos, edge);
            uint64_t probe = edge + least;
            for (; probe < end; probe += least) {
                o = Read(probe, probe + 1);
                if (o == Outcome::kRead) break;
                if (o != Outcome::kUnreadable) return o;
            }
            if (probe >= end) break;
            uint64_t from = probe;
            o = ReadBack(probe, edge + 1, least, from);
            if (o != Outcome::kRead) return o;
            readable.emplace_back(from, probe + 1);
            pos = probe + 1;
        }
        return Outcome::kRead;
    }

    // The samples at[k..last], in a row, read, within `stretch`. The sectors just before them,
    // and just after each, are read, each as one read: where one returns whole, or the row
    // reaches an edge of the stretch where what lies beside it may read (`atEdge`), they are an
    // island, read out (ReadIsland); else fine wear, of which the samples alone, and what the
    // reads right after them delivered, go into `found`.
    Outcome ReadPiece(const std::vector<uint64_t>& at, size_t k, size_t last, const Run& stretch, uint64_t least,
                      bool atEdge, std::vector<Run>& found) {
        const uint64_t lo = at[k], hi = at[last] + 1;
        const uint64_t beforeFirst = lo - std::min(least, lo - stretch.first);
        const uint64_t afterEnd = hi + std::min(least, stretch.second - hi);
        const Outcome before = beforeFirst < lo ? Read(beforeFirst, lo) : Outcome::kUnreadable;
        if (before != Outcome::kRead && before != Outcome::kUnreadable) return before;
        bool island = before == Outcome::kRead || atEdge;
        for (size_t j = k; j < last && !island; ++j) {
            const uint64_t from = at[j] + 1, to = std::min(at[j + 1], from + least);
            uint64_t delivered = 0;
            const Outcome o = from < to ? Read(from, to, delivered) : Outcome::kUnreadable;
            if (o != Outcome::kRead && o != Outcome::kUnreadable) return o;
            island = o == Outcome::kRead;
            found.emplace_back(from, from + delivered);
        }
        uint64_t afterDelivered = 0;
        const Outcome after = hi < afterEnd ? Read(hi, afterEnd, afterDelivered) : Outcome::kUnreadable;
        if (after != Outcome::kRead && after != Outcome::kUnreadable) return after;
        if (island || after == Outcome::kRead) {
            const Run beside(before == Outcome::kRead ? beforeFirst : lo, after == Outcome::kRead ? afterEnd : hi);
            return ReadIsland(at, k, last, stretch, Run(beforeFirst, afterEnd), beside, afterDelivered, least, found);
        }
        for (size_t j = k; j <= last; ++j) found.emplace_back(at[j], at[j] + 1);
        found.emplace_back(hi, hi + afterDelivered);
        return Outcome::kRead;
    }
    // The island around the samples at[k..last]: read out from what was read around them
    // (`around`, of which `beside` read whole) to the nearest failure on each side, and across,
    // between its samples.
    Outcome ReadIsland(const std::vector<uint64_t>& at, size_t k, size_t last, const Run& stretch, const Run& around,
                       const Run& beside, uint64_t afterDelivered, uint64_t least, std::vector<Run>& found) {
        const uint64_t lo = at[k], hi = at[last] + 1;
        uint64_t from = lo, to = hi;
        Outcome o = Outcome::kRead;
        if (around.first < lo)
            o = beside.first < lo ? ReadBack(around.first, stretch.first, least, from)
                                  : LastFailing(around.first, lo, from);
        if (o == Outcome::kRead && hi < around.second)
            o = beside.second > hi ? ReadOn(around.second, stretch.second, least, to)
                                   : FirstFailing(hi, around.second, afterDelivered, to);
        if (o != Outcome::kRead) return o;
        found.emplace_back(from, lo + 1);
        found.emplace_back(hi - 1, to);
        for (size_t j = k; j < last; ++j) {
            found.emplace_back(at[j], at[j] + 1);
            o = ReadAcross(at[j] + 1, at[j + 1], least, found);
            if (o != Outcome::kRead) return o;
        }
        return Outcome::kRead;
    }

private:
    static constexpr uint64_t kMostBytes = uint64_t(1) << 20;
    SectorSalvage::Drive& drive_;
    uint64_t most_;
    std::vector<unsigned char> buffer_;
};


// What two stretches joined go by: the latest of their takings.
ProvisionalRuns::Stretch Merged(const ProvisionalRuns::Stretch& a, const ProvisionalRuns::Stretch& b) {
    ProvisionalRuns::Stretch m = a;
    m.first = std::min(a.first, b.first);
    m.end = std::max(a.end, b.end);
    m.byWait = a.byWait || b.byWait;
    m.waitFoundFailing = a.waitFoundFailing || b.waitFoundFailing;
    m.waitsBefore = std::max(a.waitsBefore, b.waitsBefore);
    m.newBytesBefore = std::max(a.newBytesBefore, b.newBytesBefore);
    m.sampled = a.sampled && b.sampled;
    m.metAt = std::min(a.metAt, b.metAt);
    m.metTimes = std::min(a.metTimes, b.metTimes);
    return m;
}

}  // namespace

void ProvisionalRuns::Add(const std::vector<Run>& pieces, const Taken& taken, bool leftToPass,
                          const Counted& counted) {
    for (const Run& piece : pieces) {
        if (piece.first >= piece.second) continue;
        if (leftToPass) Cut(piece.first, piece.second);
        // Into the gaps between the stretches kept.
        for (uint64_t pos = piece.first; pos < piece.second;) {
            auto it = stretches_.upper_bound(pos);
            if (it != stretches_.begin() && std::prev(it)->second.end > pos) {
                pos = std::prev(it)->second.end;
                continue;
            }
            const uint64_t end = it == stretches_.end() ? piece.second : std::min(piece.second, it->first);
            Stretch stretch{pos,        end,       taken.byWait, taken.waitFoundFailing, taken.waitsDecided,
                            taken.newBytesRead, leftToPass, leftToPass};
            if (stretches_.size() < most_ || MakeRoom(stretch, counted)) Place(stretch);
            pos = end;
        }
    }
}

void ProvisionalRuns::Cut(uint64_t first, uint64_t end) {
    auto it = stretches_.upper_bound(first);
    if (it != stretches_.begin() && std::prev(it)->second.end > first) --it;
    while (it != stretches_.end() && it->first < end) {
        if (it->second.leftToPass) {
            ++it;
            continue;
        }
        const Stretch cut = it->second;
        it = Drop(it);
        if (cut.first < first) {
            Stretch before = cut;
            before.end = first;
            Keep(before);
        }
        if (cut.end > end) {
            Stretch after = cut;
            after.first = end;
            Keep(after);
            break;
        }
    }
}

void ProvisionalRuns::Place(Stretch stretch) {
    constexpr uint64_t kJoin = SectorSalvage::kGapTakenWhole;
    for (bool joined = true; joined;) {
        joined = false;
        auto next = stretches_.lower_bound(stretch.first);
        if (next != stretches_.begin()) {
            const auto before = std::prev(next);
            if (before->second.leftToPass == stretch.leftToPass && before->second.end + kJoin >= stretch.first) {
                stretch = Merged(stretch, before->second);
                Drop(before);
                joined = true;
            }
        }
        next = stretches_.lower_bound(stretch.end);
        if (next != stretches_.end() && next->second.leftToPass == stretch.leftToPass &&
            next->first <= stretch.end + kJoin) {
            stretch = Merged(stretch, next->second);
            Drop(next);
            joined = true;
        }
    }
    Keep(stretch);
}

ProvisionalRuns::Map::iterator ProvisionalRuns::JoinNext(Map::iterator it) {
    const auto next = std::next(it);
    Stretch joined = Merged(it->second, next->second);
    joined.leftToPass = joined.sampled = true;
    Drop(next);
    Drop(it);
    Keep(joined);
    return stretches_.find(joined.first);
}

bool ProvisionalRuns::MakeRoom(Stretch& stretch, const Counted& counted) {
    if (!counted) return false;
    // Joined to its nearest neighbour, across sectors counted unreadable only.
    const auto next = stretches_.lower_bound(stretch.first);
    const auto before = next == stretches_.begin() ? stretches_.end() : std::prev(next);
    const uint64_t toBefore = before == stretches_.end() ? UINT64_MAX : stretch.first - before->second.end;
    const uint64_t toNext = next == stretches_.end() ? UINT64_MAX : next->first - stretch.end;
    for (const bool early : {toBefore <= toNext, toBefore > toNext}) {
        const auto neighbour = early ? before : next;
        if (neighbour == stretches_.end()) continue;
        const uint64_t gapFirst = early ? neighbour->second.end : stretch.end;
        const uint64_t gapEnd = early ? stretch.first : neighbour->first;
        if (gapFirst < gapEnd && !counted(gapFirst, gapEnd)) continue;
        stretch = Merged(stretch, neighbour->second);
        stretch.leftToPass = stretch.sampled = true;
        Drop(neighbour);
        return true;
    }
    // Else the smallest stretches joined with the next, a quarter of the map, the gap the new
    // one lies in left apart. That walks the whole map: after one, the next waits until a quarter
    // of the map's count more stretches came, so that keeping stretches past the cap costs a
    // constant number of asks each on average, whether the walk joined any or not.
    const size_t wanted = std::max<size_t>(1, most_ / 4);
    if (++roomAsked_ < walkAfter_) return false;
    walkAfter_ = roomAsked_ + wanted;
    std::vector<std::pair<uint64_t, uint64_t>> pairs;  // joined length, first
    for (auto it = stretches_.begin(); it != stretches_.end() && std::next(it) != stretches_.end(); ++it) {
        const auto after = std::next(it);
        if (it->second.end <= stretch.first && stretch.first < after->first) continue;
        if (it->second.end < after->first && !counted(it->second.end, after->first)) continue;
        pairs.emplace_back(after->second.end - it->first, it->first);
    }
    if (pairs.size() > wanted)
        std::nth_element(pairs.begin(), pairs.begin() + std::ptrdiff_t(wanted), pairs.end());
    pairs.resize(std::min(pairs.size(), wanted));
    std::sort(pairs.begin(), pairs.end());
    const size_t before_ = stretches_.size();
    for (const auto& [length, first] : pairs) {
        (void)length;
        const auto it = stretches_.find(first);
        if (it == stretches_.end() || std::next(it) == stretches_.end()) continue;
        const auto after = std::next(it);
        if (it->second.end <= stretch.first && stretch.first < after->first) continue;
        if (it->second.end < after->first && !counted(it->second.end, after->first)) continue;
        JoinNext(it);
    }
    return stretches_.size() < before_;
}

void ProvisionalRuns::Keep(const Stretch& stretch) {
    if (stretch.first >= stretch.end) return;
    stretches_.emplace(stretch.first, stretch);
    sectors_ += stretch.end - stretch.first;
}

ProvisionalRuns::Map::iterator ProvisionalRuns::Drop(Map::iterator it) {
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

std::vector<ProvisionalRuns::Run> ProvisionalRuns::LargestFirst() const {
    std::vector<Run> all;
    all.reserve(stretches_.size());
    for (const auto& entry : stretches_) all.emplace_back(entry.second.first, entry.second.end);
    std::stable_sort(all.begin(), all.end(),
                     [](const Run& a, const Run& b) { return a.second - a.first > b.second - b.first; });
    return all;
}

bool ProvisionalRuns::Any(const std::function<bool(const Stretch&)>& test) const {
    return std::any_of(stretches_.begin(), stretches_.end(), [&](const auto& entry) { return test(entry.second); });
}

SectorSalvage::Outcome ProvisionalRuns::Sample(SectorSalvage::Drive& drive, uint64_t bytesPerSector, uint64_t first,
                                               uint64_t end, size_t samples, std::vector<Run>& readable,
                                               SamplesRead* samplesRead, bool edges) {
    readable.clear();
    if (first >= end || samples == 0 || bytesPerSector == 0) return Outcome::kRead;
    StretchReader reader(drive, bytesPerSector);
    // One sample in the middle of each cell of `spacing` sectors.
    const uint64_t length = end - first;
    const uint64_t least = std::max<uint64_t>(1, kLeastSpacingBytes / bytesPerSector);
    const uint64_t spacing = std::max(least, length / samples + (length % samples != 0));
    std::vector<uint64_t> at;
    if (edges) at.push_back(first);
    for (uint64_t cell = first; cell < end; cell += spacing) {
        at.push_back(std::min(cell + spacing / 2, end - 1));
        if (end - cell <= spacing) break;
    }
    if (edges) at.push_back(end - 1);
    at.erase(std::unique(at.begin(), at.end()), at.end());
    std::vector<bool> reads;
    for (const uint64_t sample : at) {
        const Outcome o = reader.Read(sample, sample + 1);
        if (o != Outcome::kRead && o != Outcome::kUnreadable) return o;
        reads.push_back(o == Outcome::kRead);
    }
    if (samplesRead != nullptr) *samplesRead = {size_t(std::count(reads.begin(), reads.end(), true)), reads.size()};
    std::vector<Run> found;
    for (size_t k = 0; k < at.size(); ++k) {
        if (!reads[k]) continue;
        size_t last = k;
        while (last + 1 < at.size() && reads[last + 1]) ++last;
        const bool atEdge = edges && (at[k] == first || at[last] == end - 1);
        const Outcome o = reader.ReadPiece(at, k, last, Run(first, end), least, atEdge, found);
        if (o != Outcome::kRead) return o;
        k = last;
    }
    readable = Joined(std::move(found));
    return Outcome::kRead;
}

std::vector<ProvisionalRuns::Run> ProvisionalRuns::Joined(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end());
    std::vector<Run> joined;
    for (const Run& r : runs) {
        if (r.first >= r.second) continue;
        if (!joined.empty() && r.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, r.second);
        else
            joined.push_back(r);
    }
    return joined;
}
