#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "disk/IDevice.h"

// Finds, with few failed reads, which sectors of a range that would not read as a whole
// cannot be read, and reads all the others. A failing drive takes long over every failed
// read and little over one that reads, and a drive behind the system's block layer delivers
// nothing from a read that failed, so:
// - the first unreadable sector is looked for where the drive stopped delivering, then in
//   pieces of a 32nd of what is left, each read as one, the first that fails searched the
//   same way down to single sectors: a lone unreadable sector costs a failed read a level;
// - where unreadable sectors lie close together (kCloseSectors), the sectors after one are
//   read one at a time, so that each costs one failed read;
// - the run of unreadable sectors that starts there is crossed by probes that skip ever
//   further ahead (four times as far each time), stopping at a run already known, which is
//   taken in and skipped;
// - before two failed probes far apart are taken as one run, a sector between them is tried:
//   when it reads, the run ends before it;
// - the far edge is found by reading back one sector at a time from the first probe that
//   read, down to the first that fails (halving first while that is far).
// A drive that drops out for a moment fails every read meanwhile, readable sectors and all, so
// a failed read counts only once the drive is seen to answer right after it: the drive is asked
// at once for sectors it delivered before (Drive::Answering). When it does not deliver them,
// the drive is waited for (Drive::AwaitAnswer) and the read made again once it answers; a drive
// that does not answer within the wait, or delivers them otherwise, is taken as gone. As every
// failed read of the search is also right after one that read (a read of the search or that
// check), a failure the search goes by is one with a read on either side of it, which no
// drop-out of two reads or more gives: such drop-outs cost reads, never a readable sector. A
// drop-out that lasts a single read cannot be told from an unreadable sector without reading
// again every sector that fails once, which would double what a bad sector costs; it keeps a
// readable sector unreadable only when it meets a read of that one sector (the search's last
// level, a probe, or a read one at a time close to bad sectors), and with it the sectors back
// to a failed probe up to kGapTakenWhole sectors before. That is most reads where bad sectors
// lie close together: on an 8 MiB drive with six bad places (70 sectors) within 2,000 sectors,
// read block by block, such a drop-out spoils readable sectors at 136 of the 187 reads (176 of
// 267 behind the block layer), nearly all of them one-sector reads after a bad sector; at a
// read of a whole range it spoils none.
// A run found this way may reach past the range asked for, up to the end of what may be
// probed, so that a later read of the sectors after the range knows them at once. A readable
// sector between two failed probes close together is taken as unreadable: that is what keeps
// a bad area to a few failed reads. Between failed probes further apart, the sectors taken
// with them had no read of their own (Guessed): the device reads them again (ProvisionalRuns).
class SectorSalvage {
public:
    enum class Outcome { kRead, kUnreadable, kGone, kInterrupted };
    // One read of the drive: the sectors it delivered from the first on, and why it stopped.
    struct Attempt {
        uint64_t delivered = 0;
        Outcome outcome = Outcome::kRead;
    };
    using Run = std::pair<uint64_t, uint64_t>;  // [first, end)
    // How a drive answers when asked, right after a failed read, for sectors it delivered before.
    enum class Answer {
        kAnswers,          // it read them as it delivered them
        kAnswersOnceMore,  // it did, after failing one: the failed read is not trusted yet
        kSilent,           // it read none: it dropped out, or is gone
        kAnotherDisk,      // it read them otherwise: another disk is in its place
    };
    class Drive {
    public:
        // Reads `count` sectors at `first` into `out`.
        virtual Attempt Read(unsigned char* out, uint64_t first, uint64_t count) = 0;
        // Asked while a run of unreadable sectors grows long, `runSectors` long now: kRead when
        // the run goes on, kGone when the drive is taken as having stopped responding rather
        // than being unreadable there, kInterrupted when the search was asked to stop meanwhile.
        virtual Outcome StillAnswering(uint64_t runSectors) = 0;
        // The first run already known unreadable that overlaps [first, end), whole: false
        // when none does (the default: nothing is known).
        virtual bool KnownRun(uint64_t /*first*/, uint64_t /*end*/, Run& /*run*/) { return false; }
        // Asked before every read: true when whoever waits for the search asks it to stop
        // where it is (the default: never).
        virtual bool Interrupted() { return false; }
        // How the drive, asked now, answers (the default: it answers).
        virtual Answer Answering() { return Answer::kAnswers; }
        // Waits a while for a drive that did not answer: kRead once it answers as Answering
        // does, or once the wait shows it answering while its media fails where it is asked (a
        // bad area, whose failures then count); kGone when it did not answer within the wait or
        // is another disk, kInterrupted when the search was asked to stop meanwhile (the
        // default: kGone at once).
        virtual Outcome AwaitAnswer() { return Outcome::kGone; }

    protected:
        ~Drive() = default;
    };

    // How a search begins.
    enum class Begin {
        kAfterFailedRead,    // the range was just read as one and failed
        kCloseToBadSectors,  // not read: unreadable sectors lie close together just before it
    };

    // Two failed probes at most this many sectors apart are taken as one run unread between.
    static constexpr uint64_t kGapTakenWhole = 64;
    // Unreadable sectors at most this many sectors apart lie close together: from one of them
    // on, this many sectors past it are read one at a time.
    static constexpr uint64_t kCloseSectors = 64;

    // Probes reach no further than `probeEnd`, the end of the drive.
    SectorSalvage(Drive& drive, int bytesPerSector, uint64_t probeEnd);

    // One read of `drive` that failed only if the drive answers right after it (Drive::Answering):
    // when it does not, the drive is waited for and the read made again once it answers; when
    // it answers only after failing once more, the read is made again at once (two failures in
    // a row may be one drop-out).
    // Nothing is delivered when the drive is gone, is another disk, or the wait was interrupted.
    static Attempt ReadAnswered(Drive& drive, unsigned char* out, uint64_t first, uint64_t count);

    // Reads [first, first + count) into `buffer`: every readable sector is delivered, the
    // others are zeros. Once the drive is gone, or the search is interrupted, nothing more is
    // read, the rest is zeros, and the report says the drive stopped; only the runs decided
    // before are kept.
    SectorReadReport Read(unsigned char* buffer, uint64_t first, uint64_t count, Begin begin);
    // The runs of unreadable sectors found, in order; they may reach past the range read.
    const std::vector<Run>& Runs() const { return runs_; }
    // The stretches of those runs that no read of their own showed unreadable: the sectors
    // between two failed probes further apart than kGapTakenWhole, taken with them. In order.
    const std::vector<Run>& Guessed() const { return guessed_; }
    // True when the last Read stopped because the search was interrupted.
    bool WasInterrupted() const { return interrupted_; }

private:
    // Finds the first unreadable sector `lo` of [lo, hi), which has just failed to read as a
    // whole, delivering the sectors before it. kRead when every sector read after all: `lo`
    // is then where to go on.
    Outcome FindFirstUnreadable(uint64_t& lo, uint64_t hi);
    // The end of the run of unreadable sectors that starts at `bad`.
    Outcome FindRunEnd(uint64_t bad, uint64_t& end);
    // `lastBad` and `nextBad` failed: kUnreadable when the sectors between are taken as
    // unreadable too, kRead when one of them read, `end` then set to the end of the run
    // through `lastBad`.
    Outcome CheckGap(uint64_t lastBad, uint64_t nextBad, uint64_t& end);
    // The end of the run through `lastBad`, where `readable` read.
    Outcome FindFarEdge(uint64_t lastBad, uint64_t readable, uint64_t& end);
    // One sector at `sector`, into the scratch sector.
    Outcome Probe(uint64_t sector);
    // One read of the drive (ReadAnswered), unless the search is interrupted.
    Attempt ReadDrive(unsigned char* out, uint64_t first, uint64_t count);
    // Notes that the sectors between the failed probes `lastBad` and `nextBad` were taken as
    // unreadable without a read of their own, when they are more than a few.
    void NoteGuessed(uint64_t lastBad, uint64_t nextBad);
    // Notes that the search found the run [first, end), and reads the sectors after it one at
    // a time where runs come close together.
    void Keep(uint64_t first, uint64_t end, bool closeBefore);
    unsigned char* At(uint64_t sector) { return buffer_ + (sector - first_) * bps_; }

    Drive& drive_;
    const uint64_t bps_;
    const uint64_t probeEnd_;
    const uint64_t walkLimit_;  // the far edge is read back one sector at a time within this
    unsigned char* buffer_ = nullptr;
    uint64_t first_ = 0;
    std::vector<unsigned char> scratch_;
    std::vector<Run> runs_;
    std::vector<Run> guessed_;
    std::vector<Run> guessing_;  // the guessed stretches of the run being searched
    uint64_t closeUntil_ = 0;  // sectors before this one are read one at a time
    bool interrupted_ = false;
};
