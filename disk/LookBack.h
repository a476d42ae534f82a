#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "disk/IDevice.h"
#include "disk/ProvisionalRuns.h"
#include "disk/SectorSalvage.h"

// The look back over what a search took as unreadable without a read of its own
// (ProvisionalRuns), in the drive's sectors: such a stretch is read again at samples the first
// time a read meets it, and what still fails there on the word of the answer wait once more by
// the return pass, once a scan has read every block. What reads is handed on only once the
// drive has read as the disk it was: another card put in meanwhile is refused, never read as
// the card. Its owner holds its search lock around ReadMet and Pass, so that one look back, or
// one search, reads the drive at a time.
class LookBack {
public:
    using Run = SectorSalvage::Run;
    using Outcome = SectorSalvage::Outcome;

    // What the look back needs of the drive it reads.
    class Drive {
    public:
        // Hands `use` reads of the drive, each failure checked as a search checks its own.
        virtual Outcome WithReads(const std::function<Outcome(SectorSalvage::Drive&)>& use) = 0;
        // Counts of the drive's life: reads made, the read that last showed the media answering,
        // answer waits decided, bytes delivered from places never delivered before.
        virtual uint64_t ReadsMade() const = 0;
        virtual uint64_t MediaShownAt() const = 0;
        virtual uint64_t WaitsDecided() const = 0;
        virtual uint64_t NewBytesRead() const = 0;
        // The bytes the drive may hold in its cache, and that any read-ahead reaches.
        virtual uint64_t MayHoldBytes() const = 0;
        // Whether the last wait found the media failing wherever it was asked, while the drive
        // answered: a drive out behind its cache may answer so.
        virtual bool MediaFoundFailing() const = 0;
        // The answer wait's pauses in full, no other reader reading.
        virtual Outcome WaitOnce() = 0;
        // Whether the drive itself reads as the disk it was: kRead when kept sectors read as kept,
        // kGone when one reads otherwise (it is then taken as stopped), and when it reads none of
        // them even after a wait.
        virtual Outcome ConfirmCard() = 0;
        // [first, end) of the drive's sectors reads: out of the areas known unreadable.
        virtual void Readable(const std::vector<Run>& runs) = 0;
        // Whether every sector of [first, end) is known unreadable.
        virtual bool Counted(uint64_t first, uint64_t end) = 0;

    protected:
        ~Drive() = default;
    };

    explicit LookBack(Drive& drive) : drive_(drive) {}

    // Forgets every stretch; the drive's sectors are `bytesPerSector` long.
    void Reset(uint64_t bytesPerSector);
    // Keeps the stretches `guessed` of the runs a search found, as `taken`: those past `readEnd`
    // (drive sectors) to be read again when a read meets them, those within the read by the
    // return pass.
    void Keep(const std::vector<Run>& guessed, uint64_t readEnd, const ProvisionalRuns::Taken& taken);
    // The first stretch overlapping [first, end) (drive sectors) that a read meeting it reads
    // again, by where it begins: false when none.
    bool FirstToMeet(uint64_t first, uint64_t end, uint64_t& stretchFirst) const;
    // A read met the stretch that begins at `first`: it is sampled again and what reads taken out
    // of the areas known unreadable. A stretch sampled is settled, unless it was taken on the
    // wait's word and no wait was decided since: the return pass then reads again what of it
    // failed. A stretch left to the return pass and sampled to no avail is left to it again.
    Outcome ReadMet(uint64_t first);
    // The return pass, in sectors of `bytesPerSector` (IDevice::ReadGuessedAgain): every
    // stretch, the largest first, after one more wait where one was taken on the wait's word and
    // the drive was not shown answering since. kGone or kInterrupted leave the stretches not
    // settled so.
    Outcome Pass(int bytesPerSector, std::vector<SectorRange>& found, const IDevice::PassSettled& settled);
    // The sectors (of `bytesPerSector`, rounded up) the return pass has still to read.
    uint64_t Sectors(int bytesPerSector) const;
    bool Any() const { return any_.load(); }

private:
    // The pass's rounds at most: the first, and one after each drop-out met in the one before.
    static constexpr int kPassRounds = 3;

    // Samples the stretch that begins at `first` again and takes what reads out of the areas
    // known unreadable, once the drive read as the disk; `read` gets it. Met by a read
    // (`metByARead`), it is settled or left to the pass as ReadMet says. `everySample`: at all
    // its samples at once, even where it was sampled before.
    Outcome ReadAgain(uint64_t first, bool metByARead, std::vector<Run>& read, bool everySample);
    // Reads `stretch` at its samples: all of them, or where it was sampled once, a few first and
    // all only where one of those reads; at its edges too where `edges`. `samples` gets how many
    // of the first round read.
    Outcome Sample(const ProvisionalRuns::Stretch& stretch, std::vector<Run>& read,
                   ProvisionalRuns::SamplesRead& samples, bool edges);
    // Whether the drive was shown answering since `stretch` was taken: an answer wait was
    // decided, or it delivered more from places never delivered before than it may cache.
    bool AnsweredSince(const ProvisionalRuns::Stretch& stretch) const;
    bool WaitedSince(const ProvisionalRuns::Stretch& stretch) const {
        return drive_.WaitsDecided() > stretch.waitsBefore;
    }
    // `sectors` of the drive as sectors of `bytesPerSector`, rounded up.
    uint64_t InCallersSectors(uint64_t sectors, int bytesPerSector) const;

    Drive& drive_;
    uint64_t unit_ = 0;  // the drive's sector size
    mutable std::mutex lock_;  // guards runs_
    ProvisionalRuns runs_;
    std::atomic<bool> any_{false};  // runs_ holds a stretch
};
