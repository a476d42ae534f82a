#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "disk/IDevice.h"

// Finds, with few failed reads, which sectors of a range that would not read as a whole
// cannot be read, and reads all the others. A failing drive takes long over every failed
// read and little over one that reads, so:
// - the first unreadable sector is looked for where the drive stopped delivering, then by
//   halving;
// - the run of unreadable sectors that starts there is crossed by probes that skip ever
//   further ahead (four times as far each time), stopping at a run already known, which is
//   taken in and skipped;
// - before two failed probes far apart are taken as one run, a sector between them is tried:
//   when it reads, the run ends before it;
// - the far edge is found by reading back one sector at a time from the first probe that
//   read, down to the first that fails (halving first while that is far).
// A run found this way may reach past the range asked for, up to the end of what may be
// probed, so that a later read of the sectors after the range knows them at once. A readable
// sector between two failed probes close together is taken as unreadable: that is what keeps
// a bad area to a few failed reads.
class SectorSalvage {
public:
    enum class Outcome { kRead, kUnreadable, kGone };
    // One read of the drive: the sectors it delivered from the first on, and why it stopped.
    struct Attempt {
        uint64_t delivered = 0;
        Outcome outcome = Outcome::kRead;
    };
    using Run = std::pair<uint64_t, uint64_t>;  // [first, end)
    class Drive {
    public:
        // Reads `count` sectors at `first` into `out`.
        virtual Attempt Read(unsigned char* out, uint64_t first, uint64_t count) = 0;
        // Asked while a run of unreadable sectors grows long: false when the drive is taken
        // as having stopped responding rather than being unreadable there.
        virtual bool StillAnswering(uint64_t runSectors) = 0;
        // The first run already known unreadable that overlaps [first, end), whole: false
        // when none does (the default: nothing is known).
        virtual bool KnownRun(uint64_t /*first*/, uint64_t /*end*/, Run& /*run*/) { return false; }

    protected:
        ~Drive() = default;
    };

    // Two failed probes at most this many sectors apart are taken as one run unread between.
    static constexpr uint64_t kGapTakenWhole = 64;

    // Probes reach no further than `probeEnd`, the end of the drive.
    SectorSalvage(Drive& drive, int bytesPerSector, uint64_t probeEnd);

    // Reads [first, first + count) into `buffer`, where the drive failed to read it starting
    // from `first`: every readable sector is delivered, the others are zeros. Once the drive
    // is gone, nothing more is read and the rest is zeros.
    SectorReadReport Read(unsigned char* buffer, uint64_t first, uint64_t count);
    // The runs of unreadable sectors found, in order; they may reach past the range read.
    const std::vector<Run>& Runs() const { return runs_; }

private:
    // Finds the first unreadable sector `lo` of [lo, hi), which has just failed to read as a
    // whole, delivering the sectors before it. kRead when every sector asked alone read after
    // all: `lo` is then where to go on.
    Outcome FindFirstUnreadable(uint64_t& lo, uint64_t& hi);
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
    unsigned char* At(uint64_t sector) { return buffer_ + (sector - first_) * bps_; }

    Drive& drive_;
    const uint64_t bps_;
    const uint64_t probeEnd_;
    const uint64_t walkLimit_;  // the far edge is read back one sector at a time within this
    unsigned char* buffer_ = nullptr;
    uint64_t first_ = 0;
    std::vector<unsigned char> scratch_;
    std::vector<Run> runs_;
};
