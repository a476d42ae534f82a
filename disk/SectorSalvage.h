#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "disk/IDevice.h"

// Finds, with few reads, which sectors of a range that would not read as a whole cannot be
// read, and reads all the others. A failing drive takes long over every failed read, so the
// first unreadable sector is looked for where the drive stopped delivering, then by halving,
// and the run of unreadable sectors that starts
// there is crossed by probes that skip ever further ahead, its far edge then found by halving
// between the last probe that failed and the first that read. A run found this way may reach
// past the range asked for, up to the end of what may be probed, so that a later read of the
// sectors after the range knows them at once. A readable sector alone inside a run, between
// two probes that failed, is taken as unreadable: that is what keeps a bad area to a few
// reads.
class SectorSalvage {
public:
    enum class Outcome { kRead, kUnreadable, kGone };
    // One read of the drive: the sectors it delivered from the first on, and why it stopped.
    struct Attempt {
        uint64_t delivered = 0;
        Outcome outcome = Outcome::kRead;
    };
    class Drive {
    public:
        // Reads `count` sectors at `first` into `out`.
        virtual Attempt Read(unsigned char* out, uint64_t first, uint64_t count) = 0;
        // Asked while a run of unreadable sectors grows long: false when the drive is taken
        // as having stopped responding rather than being unreadable there.
        virtual bool StillAnswering(uint64_t runSectors) = 0;

    protected:
        ~Drive() = default;
    };
    using Run = std::pair<uint64_t, uint64_t>;  // [first, end)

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
    // One sector at `sector`, into the scratch sector.
    Outcome Probe(uint64_t sector);
    unsigned char* At(uint64_t sector) { return buffer_ + (sector - first_) * bps_; }

    Drive& drive_;
    const uint64_t bps_;
    const uint64_t probeEnd_;
    unsigned char* buffer_ = nullptr;
    uint64_t first_ = 0;
    std::vector<unsigned char> scratch_;
    std::vector<Run> runs_;
};
