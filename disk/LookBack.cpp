#include "disk/LookBack.h"

#include <algorithm>

void LookBack::Reset(uint64_t bytesPerSector) {
    std::lock_guard<std::mutex> guard(lock_);
    unit_ = bytesPerSector;
    runs_.Clear();
    any_.store(false);
}

void LookBack::Keep(const std::vector<Run>& guessed, uint64_t readEnd, const ProvisionalRuns::Taken& taken) {
    if (guessed.empty()) return;
    // What the read itself covered was delivered as zeros and counted: only the return pass
    // reads it again, so that the scan looks at what reads there. What lies past it is read
    // again when a read first meets it.
    std::vector<Run> within, past;
    for (const Run& g : guessed) {
        if (g.first < std::min(readEnd, g.second)) within.emplace_back(g.first, std::min(readEnd, g.second));
        if (std::max(g.first, readEnd) < g.second) past.emplace_back(std::max(g.first, readEnd), g.second);
    }
    // Past their cap, stretches join across sectors counted unreadable only.
    const ProvisionalRuns::Counted counted = [this](uint64_t first, uint64_t end) {
        return drive_.Counted(first, end);
    };
    std::lock_guard<std::mutex> guard(lock_);
    runs_.Add(within, taken, true, counted);
    runs_.Add(past, taken, false, counted);
    any_.store(!runs_.Empty());
}

bool LookBack::FirstToMeet(uint64_t first, uint64_t end, uint64_t& stretchFirst) const {
    if (!any_.load()) return false;
    ProvisionalRuns::Stretch stretch;
    std::lock_guard<std::mutex> guard(lock_);
    if (!runs_.FirstToReadAgain(first, end, drive_.MediaShownAt(), stretch)) return false;
    stretchFirst = stretch.first;
    return true;
}

LookBack::Outcome LookBack::ReadMet(uint64_t first) {
    std::vector<Run> read;
    return ReadAgain(first, true, read, false);
}

LookBack::Outcome LookBack::ReadAgain(uint64_t first, bool metByARead, std::vector<Run>& read, bool everySample) {
    read.clear();
    ProvisionalRuns::Stretch now;
    {
        // Another reader may have read it again meanwhile.
        std::lock_guard<std::mutex> guard(lock_);
        if (!runs_.Find(first, now) || (metByARead && !ProvisionalRuns::MeetAgain(now, drive_.MediaShownAt())))
            return Outcome::kRead;
    }
    if (everySample) now.sampled = false;
    ProvisionalRuns::SamplesRead samples;
    Outcome outcome = Sample(now, read, samples, everySample);
    // What reads is handed on only once the drive read as the disk it was since.
    if (outcome == Outcome::kRead && !read.empty()) outcome = drive_.ConfirmCard();
    if (outcome != Outcome::kRead) return outcome;
    if (metByARead && now.waitFoundFailing && !now.leftToPass && 2 * samples.read >= samples.asked &&
        samples.read > 0) {
        // Mapped on the word of a wait that found the media failing wherever it was asked, not
        // delivered yet, and read now at half its samples or more: no bad area with an island in
        // it, but a drive that was out behind its cache then. The reads that meet it read it all
        // as they read any place, none of it counted beforehand.
        drive_.Readable({{now.first, now.end}});
        std::lock_guard<std::mutex> guard(lock_);
        runs_.Settle(now.first);
        any_.store(!runs_.Empty());
        return outcome;
    }
    drive_.Readable(read);
    if (!metByARead) return outcome;  // the return pass settles it
    std::lock_guard<std::mutex> guard(lock_);
    // Left to the pass and met again, it is met once more only after the media read anew.
    const uint64_t metAt = now.leftToPass ? drive_.ReadsMade() : 0;
    if (now.leftToPass && read.empty()) {
        // The drive still fails it: the return pass reads it again.
        runs_.LeaveToPass(now.first, read, metAt);
    } else if (now.byWait && !WaitedSince(now)) {
        // Taken on the wait's word with no wait since, what failed may have failed while the
        // drive was out behind its cache: the return pass reads it again after one. Not what
        // failed before the last sector that read: the drive answered then.
        runs_.LeaveToPass(now.first, read.empty() ? read : std::vector<Run>{{now.first, read.back().second}}, metAt);
    } else {
        runs_.Settle(now.first);
    }
    any_.store(!runs_.Empty());
    return outcome;
}

LookBack::Outcome LookBack::Sample(const ProvisionalRuns::Stretch& stretch, std::vector<Run>& read,
                                   ProvisionalRuns::SamplesRead& samplesRead, bool edges) {
    return drive_.WithReads([&](SectorSalvage::Drive& reads) {
        // Where the samples failed once, or the stretch is one read long, a few tell whether the
        // drive was out meanwhile.
        const size_t samples = stretch.sampled ? ProvisionalRuns::kQuickSamples : ProvisionalRuns::kSamples;
        Outcome outcome =
            ProvisionalRuns::Sample(reads, unit_, stretch.first, stretch.end, samples, read, &samplesRead, edges);
        if (outcome != Outcome::kRead || !stretch.sampled || read.empty()) return outcome;
        std::vector<Run> more;
        outcome = ProvisionalRuns::Sample(reads, unit_, stretch.first, stretch.end, ProvisionalRuns::kSamples, more);
        if (outcome != Outcome::kRead) return outcome;
        // What either round found reads: both are looked at.
        read.insert(read.end(), more.begin(), more.end());
        read = ProvisionalRuns::Joined(std::move(read));
        return outcome;
    });
}

uint64_t LookBack::Sectors(int bps) const {
    if (bps <= 0 || unit_ == 0 || !any_.load()) return 0;
    uint64_t sectors = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        sectors = runs_.Sectors();
    }
    return InCallersSectors(sectors, bps);
}

uint64_t LookBack::InCallersSectors(uint64_t sectors, int bps) const {
    const uint64_t theirs = uint64_t(bps);
    if (unit_ == theirs) return sectors;
    return sectors > UINT64_MAX / unit_ ? UINT64_MAX / theirs : (sectors * unit_ + theirs - 1) / theirs;
}

LookBack::Outcome LookBack::Pass(int bps, std::vector<SectorRange>& found, const IDevice::PassSettled& settled) {
    found.clear();
    if (bps <= 0 || unit_ == 0 || !any_.load()) return Outcome::kRead;
    std::vector<Run> stretches;
    bool waitFirst = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stretches = runs_.LargestFirst();
        waitFirst = runs_.Any([this](const ProvisionalRuns::Stretch& st) { return st.byWait && !AnsweredSince(st); });
    }
    // One more wait for the whole pass, where a stretch was taken on the wait's word since the
    // last: a drive out for up to twice the wait behind its cache is back by the end of it.
    Outcome outcome = waitFirst ? drive_.WaitOnce() : Outcome::kRead;
    // Stretches whose reads met a wait that found the media failing: a drive out behind its
    // cache answers so. What failed after it is read once more, after one more wait; so again in
    // that round, so that a second drop-out there loses nothing either.
    std::vector<Run> again;
    for (int round = 0; round < kPassRounds && outcome == Outcome::kRead; ++round) {
        if (round > 0) {
            if (again.empty()) break;
            stretches.swap(again);
            again.clear();
            outcome = drive_.WaitOnce();
        }
        const uint64_t waitsAtRound = drive_.WaitsDecided();
        for (size_t k = 0; k < stretches.size() && outcome == Outcome::kRead; ++k) {
            std::vector<Run> read;
            outcome = ReadAgain(stretches[k].first, false, read, round > 0);
            if (outcome != Outcome::kRead) break;  // it stays unsettled
            // From a wait during the round that found the media failing on, what fails may fail
            // while the drive is out behind its cache.
            const bool suspect = round + 1 < kPassRounds && drive_.WaitsDecided() > waitsAtRound &&
                                 drive_.MediaFoundFailing();
            uint64_t readable = 0;
            for (const Run& r : read) {
                // Whole sectors of the caller's size only.
                const uint64_t first = (r.first * unit_ + uint64_t(bps) - 1) / uint64_t(bps);
                const uint64_t end = r.second * unit_ / uint64_t(bps);
                if (first >= end) continue;
                found.push_back({first, end - first});
                readable += end - first;
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (suspect) {
                    runs_.LeaveToPass(stretches[k].first, read, 0);
                    uint64_t from = stretches[k].first;
                    for (const Run& r : read) {
                        if (r.first > from) again.emplace_back(from, r.first);
                        from = std::max(from, r.second);
                    }
                    if (from < stretches[k].second) again.emplace_back(from, stretches[k].second);
                } else {
                    runs_.Settle(stretches[k].first);
                }
                any_.store(!runs_.Empty());
            }
            if (suspect) continue;  // told once its rest is settled
            const uint64_t all = InCallersSectors(stretches[k].second - stretches[k].first, bps);
            if (settled) settled(all - std::min(all, readable));
        }
    }
    return outcome;
}

bool LookBack::AnsweredSince(const ProvisionalRuns::Stretch& stretch) const {
    if (WaitedSince(stretch)) return true;
    // A few places read since tell nothing: the system's read-ahead, or the drive's cache, may
    // have held them from before it went out. More new places than the drive may cache, and
    // than any read-ahead reaches, were read from its media.
    return drive_.NewBytesRead() - stretch.newBytesBefore > drive_.MayHoldBytes();
}
