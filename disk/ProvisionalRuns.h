#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "disk/SectorSalvage.h"

// The stretches of unreadable runs that a search took without a read of their own
// (SectorSalvage::Guessed), in the drive's sectors, kept apart from the sectors that truly
// failed until they are read again. Probes that skip ever further over a bad area go by
// whatever lies between them: a readable stretch between two bad areas, or the sectors a drive
// failed while it was out and only its cache answered. So a stretch is read again, at samples
// spread over it (Sample), the first time a read meets it; where a sample reads, the readable
// stretch around it is found and taken out of the run. A stretch taken on the word of an
// answer wait (`byWait`: the wait found the media failing, or the search it was made in went on
// without one at each failure) may have been taken while the drive was out behind its cache:
// what of it fails before another wait was decided stays unsettled, and the return pass reads it
// again after one more wait. Not locked: its owner guards it.
class ProvisionalRuns {
public:
    using Run = SectorSalvage::Run;
    struct Stretch {
        uint64_t first = 0;
        uint64_t end = 0;
        bool byWait = false;       // taken on the word of the answer wait
        bool waitFoundFailing = false;  // that wait found the media failing wherever asked
        uint64_t waitsBefore = 0;  // answer waits decided when it was taken
        // Bytes the drive had delivered from places never delivered before, when it was taken.
        uint64_t newBytesBefore = 0;
        bool leftToPass = false;   // read again by the return pass only
        // A few samples are asked first, and all only where one reads: it was read again once,
        // or it lies within the one read that mapped it.
        bool sampled = false;
        // Taken while the wait found the media failing and left to the return pass, when a read
        // last met it and asked its few samples, as a count of the drive's reads (0: never). A
        // read meets it again only once the media was shown answering after that: a drive back
        // from a drop-out reads what it failed.
        uint64_t metAt = 0;
        uint32_t metTimes = 0;  // how often a read met it so
    };

    // A stretch is read again at this many samples: any readable stretch of at least a 64th of
    // it holds one, but samples are never closer than kLeastSpacingBytes: a readable stretch
    // shorter than that holds little of a photo, and a small bad area is not read a sector
    // in 16 again.
    static constexpr size_t kSamples = 64;
    static constexpr uint64_t kLeastSpacingBytes = uint64_t(64) << 10;
    // The return pass first reads this many of them again: a drive back from a drop-out reads
    // them, a bad area fails them.
    static constexpr size_t kQuickSamples = 4;
    // A stretch left to the return pass is met by reads this many times at most: a bad area that
    // a scan's searches read again and again costs a few failed reads, not a few each time.
    static constexpr uint32_t kMostMeetings = 3;
    // At most this many stretches are kept: past them, a new one counts at once, as before.
    static constexpr size_t kMostStretches = size_t(1) << 20;

    // How stretches came to be taken.
    struct Taken {
        bool byWait = false;            // on the word of the answer wait
        bool waitFoundFailing = false;  // that wait found the media failing wherever asked
        uint64_t waitsDecided = 0;      // answer waits decided by then
        uint64_t newBytesRead = 0;      // bytes the drive had delivered from new places by then
    };
    // Notes the stretches `pieces`, in order, taken without a read; pieces within
    // SectorSalvage::kGapTakenWhole of each other, or of a stretch kept that is as far read
    // (`leftToPass`), make one stretch, which goes by the latest of their takings.
    void Add(const std::vector<Run>& pieces, const Taken& taken, bool leftToPass);
    // The first stretch overlapping [first, end) that a read meeting it reads again: one not left
    // to the return pass, or one taken on the word of a wait that found the media failing, left
    // to it and not met since the media was last shown answering, at the drive's read
    // `shownAt`. False when none is.
    bool FirstToReadAgain(uint64_t first, uint64_t end, uint64_t shownAt, Stretch& stretch) const;
    // Whether a read meeting `stretch` reads it again, as FirstToReadAgain tells.
    static bool MeetAgain(const Stretch& stretch, uint64_t shownAt) {
        return !stretch.leftToPass || (stretch.waitFoundFailing && stretch.metTimes < kMostMeetings &&
                                       (stretch.metAt == 0 || stretch.metAt < shownAt));
    }
    // The stretch that begins at `first`, as it is now: false when it is settled.
    bool Find(uint64_t first, Stretch& stretch) const;
    // The stretch that begins at `first` was read again, and `readable` (in order, within it)
    // read: the rest of it is left to the return pass, as sampled, and as met by a read once more
    // at the drive's read `metAt` (0: not met since it was left).
    void LeaveToPass(uint64_t first, const std::vector<Run>& readable, uint64_t metAt);
    // The stretch that begins at `first` is settled: what of it was not read counts for good.
    void Settle(uint64_t first);
    // Every stretch, the largest first.
    std::vector<Stretch> LargestFirst() const;
    bool Empty() const { return stretches_.empty(); }
    // The sectors of every stretch not settled yet.
    uint64_t Sectors() const { return sectors_; }
    void Clear() {
        stretches_.clear();
        sectors_ = 0;
    }

    // Reads [first, end) of `drive` again, `samples` sectors spread evenly over it, so that any
    // readable stretch at least 1/`samples` of it, and kLeastSpacingBytes long, holds one.
    // Around each sample that reads, the edges of its readable stretch are looked for by halving
    // towards the samples beside it that failed (the sectors just outside [first, end) count as
    // failed). kRead with the readable stretches found in `readable`, in order; kGone or
    // kInterrupted when the drive stopped or the reads were asked to stop meanwhile (`readable`
    // then means nothing).
    static SectorSalvage::Outcome Sample(SectorSalvage::Drive& drive, uint64_t bytesPerSector, uint64_t first,
                                         uint64_t end, size_t samples, std::vector<Run>& readable);

private:
    void Keep(const Stretch& stretch);
    std::map<uint64_t, Stretch>::iterator Drop(std::map<uint64_t, Stretch>::iterator it);

    std::map<uint64_t, Stretch> stretches_;  // by first sector; disjoint
    uint64_t sectors_ = 0;                   // theirs, in all
};
