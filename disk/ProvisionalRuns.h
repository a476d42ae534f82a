#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // At most this many stretches are kept (a few MiB): past them, stretches are joined.
    static constexpr size_t kMostStretches = size_t(1) << 16;

    // How stretches came to be taken.
    struct Taken {
        bool byWait = false;            // on the word of the answer wait
        bool waitFoundFailing = false;  // that wait found the media failing wherever asked
        uint64_t waitsDecided = 0;      // answer waits decided by then
        uint64_t newBytesRead = 0;      // bytes the drive had delivered from new places by then
    };
    // Whether every sector of [first, end) is counted unreadable: a gap two stretches may be
    // joined across once the map is full.
    using Counted = std::function<bool(uint64_t first, uint64_t end)>;

    explicit ProvisionalRuns(size_t mostStretches = kMostStretches) : most_(std::max<size_t>(2, mostStretches)) {}

    // Notes the stretches `pieces`, in order, taken without a read. A sector is in one stretch
    // at most: what a stretch kept already holds stays in it, but a stretch left to the return
    // pass (`leftToPass`: the read that took it delivered it as zeros) takes over what a stretch
    // read again when a read meets it held there. Pieces within SectorSalvage::kGapTakenWhole
    // of a stretch kept that is as far read, with nothing between, make one stretch, which goes
    // by the latest of their takings. Once the map is full, a new stretch joins its nearest
    // neighbour across a gap `counted` unreadable, or the smallest stretches are joined so
    // first; the joined stretch is read again by the pass only. Where nothing can be joined, the
    // stretch counts at once, unread again.
    void Add(const std::vector<Run>& pieces, const Taken& taken, bool leftToPass, const Counted& counted = nullptr);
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
    // Where every stretch lies, the largest first.
    std::vector<Run> LargestFirst() const;
    // Whether any stretch kept answers `test`.
    bool Any(const std::function<bool(const Stretch&)>& test) const;
    bool Empty() const { return stretches_.empty(); }
    size_t Count() const { return stretches_.size(); }
    // The sectors of every stretch not settled yet, each counted once.
    uint64_t Sectors() const { return sectors_; }
    void Clear() {
        stretches_.clear();
        sectors_ = 0;
        roomAsked_ = walkAfter_ = 0;
    }

    // How many samples read, of how many were asked.
    struct SamplesRead {
        size_t read = 0;
        size_t asked = 0;
    };
    // Reads [first, end) of `drive` again at `samples` sectors spread evenly over it, so that any
    // readable stretch at least 1/`samples` of it, and kLeastSpacingBytes long, holds one; the
    // sectors just outside [first, end) count as failed. Each run of samples in a row that read
    // is one piece: the kLeastSpacingBytes just before it and just after it are read, each as one
    // read. Where neither reads whole, the piece is fine wear, where no whole photo survives:
    // only its samples are readable, the rest of their cells is left unread. Where one does, the
    // piece is an island: it is read out to the nearest failure on each side, and between its
    // samples, so that every sector named readable was delivered by a read made here, none
    // inferred from reads on either side. kRead with the readable stretches found in `readable`,
    // in order; kGone or kInterrupted when the drive stopped or the reads were asked to stop
    // meanwhile (`readable` then means nothing).
    // `samplesRead`, when given, gets how many of the samples read, of how many. `edges`: the
    // first and last sectors of [first, end) are samples too, where a read beside the stretch
    // may have ended at a failure that was the drive's, not the media's.
    static SectorSalvage::Outcome Sample(SectorSalvage::Drive& drive, uint64_t bytesPerSector, uint64_t first,
                                         uint64_t end, size_t samples, std::vector<Run>& readable,
                                         SamplesRead* samplesRead = nullptr, bool edges = false);
    // `runs` in order, those that touch or overlap made one.
    static std::vector<Run> Joined(std::vector<Run> runs);

private:
    using Map = std::map<uint64_t, Stretch>;
    void Keep(const Stretch& stretch);
    Map::iterator Drop(Map::iterator it);
    // Takes [first, end) out of every stretch not left to the pass that overlaps it.
    void Cut(uint64_t first, uint64_t end);
    // Keeps `stretch`, which overlaps none, joined with the neighbours as far read within
    // kGapTakenWhole of it that nothing lies between.
    void Place(Stretch stretch);
    // Joins the stretch at `it` and the one after it, and what lies between, as read again by
    // the pass only.
    Map::iterator JoinNext(Map::iterator it);
    // Room for one more stretch once the map is full: `stretch` joined to its nearest neighbour,
    // or the smallest stretches joined. False when neither could be.
    bool MakeRoom(Stretch& stretch, const Counted& counted);

    size_t most_;
    Map stretches_;         // by first sector; disjoint
    uint64_t sectors_ = 0;  // theirs, in all
    // MakeRoom's asks past its nearest neighbour, and the one from which the map is walked again.
    uint64_t roomAsked_ = 0, walkAfter_ = 0;
};
