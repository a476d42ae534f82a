#include "disk/SectorSalvage.h"

#include <algorithm>
#include <cstring>

namespace {

// The far edge is read back sector by sector over at most this many bytes: reads that
// succeed cost little, but not nothing.
constexpr uint64_t kWalkBytes = uint64_t(1) << 20;

}  // namespace

SectorSalvage::SectorSalvage(Drive& drive, int bytesPerSector, uint64_t probeEnd)
    : drive_(drive),
      bps_(uint64_t(bytesPerSector > 0 ? bytesPerSector : 0)),
      probeEnd_(probeEnd),
      walkLimit_(bps_ > 0 && bps_ < kWalkBytes ? kWalkBytes / bps_ : 1),
      scratch_(bps_) {}

namespace {

// A drive's answer made plain: a read that delivered every sector read, whatever it said.
SectorSalvage::Attempt Normalised(SectorSalvage::Attempt attempt, uint64_t count) {
    attempt.delivered = std::min(attempt.delivered, count);
    if (attempt.delivered == count && attempt.outcome == SectorSalvage::Outcome::kUnreadable)
        attempt.outcome = SectorSalvage::Outcome::kRead;
    return attempt;
}

}  // namespace

SectorReadReport SectorSalvage::Read(unsigned char* buffer, uint64_t first, uint64_t count) {
    buffer_ = buffer;
    first_ = first;
    runs_.clear();
    SectorReadReport report;
    const uint64_t end = first + count;
    uint64_t pos = first;
    bool failed = true;  // the caller's read of [pos, end) has failed
    while (pos < end) {
        if (!failed) {
            const Attempt a = Normalised(drive_.Read(At(pos), pos, end - pos), end - pos);
            if (a.outcome == Outcome::kRead) break;
            pos += a.delivered;
            if (a.outcome == Outcome::kGone) {
                report.stopped = true;
                break;
            }
        }
        failed = false;
        uint64_t hi = end;
        Outcome found = FindFirstUnreadable(pos, hi);
        if (found == Outcome::kRead) continue;  // it read after all: on from the sector after
        uint64_t runEnd = pos + 1;
        if (found == Outcome::kUnreadable) found = FindRunEnd(pos, runEnd);
        if (found == Outcome::kGone) {
            report.stopped = true;
            break;
        }
        runs_.emplace_back(pos, runEnd);
        const uint64_t stop = std::min(runEnd, end);
        std::memset(At(pos), 0, size_t((stop - pos) * bps_));
        report.unreadable += stop - pos;
        pos = stop;
    }
    if (report.stopped && pos < end) std::memset(At(pos), 0, size_t((end - pos) * bps_));
    return report;
}

SectorSalvage::Outcome SectorSalvage::FindFirstUnreadable(uint64_t& lo, uint64_t& hi) {
    // [lo, hi) has just failed as a whole: once it is one sector, that sector is unreadable.
    bool failedAlone = hi - lo == 1;
    if (!failedAlone) {
        // A drive delivers up to its unreadable sector, so the first sector not delivered is
        // most often the one: asked alone first, it saves the halving.
        const Attempt a = Normalised(drive_.Read(At(lo), lo, 1), 1);
        if (a.outcome != Outcome::kRead) {
            hi = lo + 1;
            return a.outcome;
        }
        if (++lo == hi) return Outcome::kRead;
    }
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        const Attempt a = Normalised(drive_.Read(At(lo), lo, mid - lo), mid - lo);
        if (a.outcome == Outcome::kRead) {
            lo = mid;
            continue;
        }
        lo += a.delivered;
        if (a.outcome == Outcome::kGone) return Outcome::kGone;
        hi = mid;
        failedAlone = hi - lo == 1;
    }
    if (failedAlone) return Outcome::kUnreadable;
    const Attempt a = Normalised(drive_.Read(At(lo), lo, 1), 1);
    if (a.outcome == Outcome::kRead) ++lo;
    return a.outcome;
}

SectorSalvage::Outcome SectorSalvage::FindRunEnd(uint64_t bad, uint64_t& end) {
    uint64_t lastBad = bad;
    uint64_t next = bad + 1;
    // Every turn takes `lastBad` further on, and the probes skip four times as far each time.
    while (lastBad + 1 < probeEnd_) {
        next = std::min(std::max(next, lastBad + 1), probeEnd_ - 1);
        Run known;
        if (drive_.KnownRun(lastBad + 1, next + 1, known)) {
            // A run already known is not probed again: its first sector counts as a probe
            // that failed, and the probing goes on from its end.
            const Outcome gap = CheckGap(lastBad, std::max(known.first, lastBad + 1), end);
            if (gap != Outcome::kUnreadable) return gap == Outcome::kGone ? gap : Outcome::kUnreadable;
            lastBad = std::max(lastBad, known.second - 1);
            next = known.second;
            continue;
        }
        const Outcome o = Probe(next);
        if (o == Outcome::kGone) return o;
        if (o == Outcome::kRead) return FindFarEdge(lastBad, next, end);
        const Outcome gap = CheckGap(lastBad, next, end);
        if (gap != Outcome::kUnreadable) return gap == Outcome::kGone ? gap : Outcome::kUnreadable;
        lastBad = next;
        if (!drive_.StillAnswering(lastBad - bad + 1)) return Outcome::kGone;
        const uint64_t reach = lastBad - bad;
        next = reach > (UINT64_MAX - bad) / 4 ? UINT64_MAX : bad + 4 * reach;
    }
    end = probeEnd_;  // the run reaches the end of the drive
    return Outcome::kUnreadable;
}

SectorSalvage::Outcome SectorSalvage::CheckGap(uint64_t lastBad, uint64_t nextBad, uint64_t& end) {
    if (nextBad - lastBad <= kGapTakenWhole) return Outcome::kUnreadable;
    const uint64_t between = lastBad + (nextBad - lastBad) / 2;
    const Outcome o = Probe(between);
    if (o != Outcome::kRead) return o;
    return FindFarEdge(lastBad, between, end) == Outcome::kGone ? Outcome::kGone : Outcome::kRead;
}

SectorSalvage::Outcome SectorSalvage::FindFarEdge(uint64_t lastBad, uint64_t readable, uint64_t& end) {
    // Far from the first readable probe, halving first; a failed halving probe far from the
    // last one is checked between them as any two failed probes are.
    while (readable - lastBad > walkLimit_) {
        const uint64_t mid = lastBad + (readable - lastBad) / 2;
        Outcome o = Probe(mid);
        if (o == Outcome::kRead) {
            readable = mid;
            continue;
        }
        if (o == Outcome::kGone) return o;
        if (mid - lastBad > kGapTakenWhole) {
            const uint64_t between = lastBad + (mid - lastBad) / 2;
            o = Probe(between);
            if (o == Outcome::kGone) return o;
            if (o == Outcome::kRead) {
                readable = between;
                continue;
            }
        }
        lastBad = mid;
    }
    // Then back one sector at a time from the readable one, down to the first that fails.
    while (readable - lastBad > 1) {
        const Outcome o = Probe(readable - 1);
        if (o == Outcome::kGone) return o;
        if (o == Outcome::kUnreadable) break;
        --readable;
    }
    end = readable;
    return Outcome::kUnreadable;
}

SectorSalvage::Outcome SectorSalvage::Probe(uint64_t sector) {
    return Normalised(drive_.Read(scratch_.data(), sector, 1), 1).outcome;
}
