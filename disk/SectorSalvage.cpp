#include "disk/SectorSalvage.h"

#include <algorithm>
#include <cstring>

namespace {

// The far edge is read back sector by sector over at most this many bytes: reads that
// succeed cost little, but not nothing.
constexpr uint64_t kWalkBytes = uint64_t(1) << 20;
// A range that failed is searched in this many pieces a level.
constexpr uint64_t kPieces = 32;
// A drive that drops out this often during one read is taken as gone.
constexpr int kDropOutsARead = 4;

// A drive's answer made plain: a read that delivered every sector read, whatever it said.
SectorSalvage::Attempt Normalised(SectorSalvage::Attempt attempt, uint64_t count) {
    attempt.delivered = std::min(attempt.delivered, count);
    if (attempt.delivered == count && attempt.outcome == SectorSalvage::Outcome::kUnreadable)
        attempt.outcome = SectorSalvage::Outcome::kRead;
    return attempt;
}

}  // namespace

SectorSalvage::SectorSalvage(Drive& drive, int bytesPerSector, uint64_t probeEnd)
    : drive_(drive),
      bps_(uint64_t(bytesPerSector > 0 ? bytesPerSector : 0)),
      probeEnd_(probeEnd),
      walkLimit_(bps_ > 0 && bps_ < kWalkBytes ? kWalkBytes / bps_ : 1),
      scratch_(bps_) {}

SectorReadReport SectorSalvage::Read(unsigned char* buffer, uint64_t first, uint64_t count, Begin begin) {
    buffer_ = buffer;
    first_ = first;
    runs_.clear();
    guessed_.clear();
    interrupted_ = false;
    closeUntil_ = begin == Begin::kCloseToBadSectors ? first + kCloseSectors : 0;
    SectorReadReport report;
    const uint64_t end = first + count;
    uint64_t pos = first;
    bool failed = begin != Begin::kCloseToBadSectors;  // [pos, end) has just failed as a whole
    Outcome stop = Outcome::kRead;
    while (pos < end) {
        if (pos < closeUntil_) {
            // Close to unreadable sectors: one at a time, each that fails is one of them.
            failed = false;
            const Attempt a = ReadDrive(At(pos), pos, 1);
            if (a.outcome == Outcome::kRead) {
                ++pos;
                continue;
            }
            if (a.outcome != Outcome::kUnreadable) {
                stop = a.outcome;
                break;
            }
        } else {
            if (!failed) {
                const Attempt a = ReadDrive(At(pos), pos, end - pos);
                if (a.outcome == Outcome::kRead) break;
                pos += a.delivered;
                if (a.outcome != Outcome::kUnreadable) {
                    stop = a.outcome;
                    break;
                }
            }
            failed = false;
            const Outcome found = FindFirstUnreadable(pos, end);
            if (found == Outcome::kRead) continue;  // it read after all: on from the sector after
            if (found != Outcome::kUnreadable) {
                stop = found;
                break;
            }
        }
        const uint64_t bad = pos;
        const bool closeBefore =
            bad < closeUntil_ || (!runs_.empty() && bad - runs_.back().second <= kCloseSectors);
        uint64_t runEnd = bad + 1;
        guessing_.clear();
        const Outcome run = FindRunEnd(bad, runEnd);
        if (run != Outcome::kUnreadable) {
            stop = run;
            break;
        }
        Keep(bad, runEnd, closeBefore);
        const uint64_t stopAt = std::min(runEnd, end);
        std::memset(At(bad), 0, size_t((stopAt - bad) * bps_));
        report.unreadable += stopAt - bad;
        pos = stopAt;
    }
    if (stop != Outcome::kRead) {
        report.stopped = true;
        interrupted_ = stop == Outcome::kInterrupted;
        if (pos < end) std::memset(At(pos), 0, size_t((end - pos) * bps_));
    }
    return report;
}

void SectorSalvage::NoteGuessed(uint64_t lastBad, uint64_t nextBad) {
    if (nextBad - lastBad > kGapTakenWhole) guessing_.emplace_back(lastBad + 1, nextBad);
}

void SectorSalvage::Keep(uint64_t first, uint64_t end, bool closeBefore) {
    runs_.emplace_back(first, end);
    for (const Run& g : guessing_)
        if (std::max(g.first, first) < std::min(g.second, end))
            guessed_.emplace_back(std::max(g.first, first), std::min(g.second, end));
    if (closeBefore) closeUntil_ = std::max(closeUntil_, end > UINT64_MAX - kCloseSectors ? end : end + kCloseSectors);
}

SectorSalvage::Outcome SectorSalvage::FindFirstUnreadable(uint64_t& lo, uint64_t hi) {
    // A drive that delivers up to its unreadable sector most often stopped at it: asked alone
    // first, it saves the search.
    bool alone = true;
    for (;;) {
        if (alone || hi - lo == 1) {
            const Attempt a = ReadDrive(At(lo), lo, 1);
            if (a.outcome != Outcome::kRead) return a.outcome;
            if (++lo == hi) return Outcome::kRead;
        }
        // Pieces of a 32nd of the rest, each read as one, up to the first that fails.
        const uint64_t piece = (hi - lo + kPieces - 1) / kPieces;
        Attempt a;
        uint64_t p = lo;
        for (; p < hi; p += piece) {
            a = ReadDrive(At(p), p, std::min(piece, hi - p));
            if (a.outcome != Outcome::kRead) break;
        }
        if (p >= hi) {
            lo = hi;
            return Outcome::kRead;
        }
        hi = std::min(hi, p + piece);
        lo = p + a.delivered;
        if (a.outcome != Outcome::kUnreadable || hi - lo == 1) return a.outcome;
        alone = a.delivered > 0;
    }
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
            const uint64_t knownFirst = std::max(known.first, lastBad + 1);
            const Outcome gap = CheckGap(lastBad, knownFirst, end);
            if (gap == Outcome::kRead) return Outcome::kUnreadable;
            if (gap != Outcome::kUnreadable) return gap;
            NoteGuessed(lastBad, knownFirst);
            lastBad = std::max(lastBad, known.second - 1);
            next = known.second;
            continue;
        }
        const Outcome o = Probe(next);
        if (o == Outcome::kRead) return FindFarEdge(lastBad, next, end);
        if (o != Outcome::kUnreadable) return o;
        const Outcome gap = CheckGap(lastBad, next, end);
        if (gap == Outcome::kRead) return Outcome::kUnreadable;
        if (gap != Outcome::kUnreadable) return gap;
        NoteGuessed(lastBad, next);
        lastBad = next;
        const Outcome still = drive_.StillAnswering(lastBad - bad + 1);
        if (still != Outcome::kRead) return still;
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
    const Outcome edge = FindFarEdge(lastBad, between, end);
    return edge == Outcome::kUnreadable ? Outcome::kRead : edge;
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
        if (o != Outcome::kUnreadable) return o;
        if (mid - lastBad > kGapTakenWhole) {
            const uint64_t between = lastBad + (mid - lastBad) / 2;
            o = Probe(between);
            if (o != Outcome::kRead && o != Outcome::kUnreadable) return o;
            if (o == Outcome::kRead) {
                readable = between;
                continue;
            }
            NoteGuessed(lastBad, mid);
        }
        lastBad = mid;
    }
    // Then back one sector at a time from the readable one, down to the first that fails.
    while (readable - lastBad > 1) {
        const Outcome o = Probe(readable - 1);
        if (o == Outcome::kUnreadable) break;
        if (o != Outcome::kRead) return o;
        --readable;
    }
    end = readable;
    return Outcome::kUnreadable;
}

SectorSalvage::Outcome SectorSalvage::Probe(uint64_t sector) {
    return ReadDrive(scratch_.data(), sector, 1).outcome;
}

SectorSalvage::Attempt SectorSalvage::ReadAnswered(Drive& drive, unsigned char* out, uint64_t first,
                                                   uint64_t count) {
    int againAtOnce = 0;
    for (int dropOuts = 0;;) {
        const Attempt a = Normalised(drive.Read(out, first, count), count);
        if (a.outcome == Outcome::kRead) return a;
        // A drive that dropped out fails the read after this one too.
        if (a.outcome == Outcome::kUnreadable) {
            switch (drive.Answering()) {
                case Answer::kAnswers: return a;
                case Answer::kAnotherDisk: return {0, Outcome::kGone};
                case Answer::kAnswersOnceMore:
                    // A drive that keeps answering, if only after a failure each time, fails
                    // the read itself.
                    if (againAtOnce++ == kDropOutsARead) return a;
                    continue;
                case Answer::kSilent: break;
            }
        }
        // A drive that answered every wait, failing this read each time right after, fails
        // the read itself: its media is bad there.
        if (dropOuts++ == kDropOutsARead) return a.outcome == Outcome::kUnreadable ? a : Attempt{0, Outcome::kGone};
        const Outcome back = drive.AwaitAnswer();
        if (back != Outcome::kRead) return {0, back};
    }
}

SectorSalvage::Attempt SectorSalvage::ReadDrive(unsigned char* out, uint64_t first, uint64_t count) {
    if (drive_.Interrupted()) return {0, Outcome::kInterrupted};
    return ReadAnswered(drive_, out, first, count);
}
