// The stretches a search took as unreadable without reading them, and how they are read again:
// where a readable stretch lies among them, how many failed reads that costs, and how stretches
// taken one after another join.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "disk/ProvisionalRuns.h"

namespace {

using Stretch = SectorSalvage::Run;
using Outcome = SectorSalvage::Outcome;

// A drive whose sectors read but in `bad` runs; it answers right after every failure, and may
// be out (every read failing, as a drive behind its cache does) for its first reads.
class RunsDrive : public SectorSalvage::Drive {
public:
    explicit RunsDrive(std::vector<Stretch> bad) : bad_(std::move(bad)) {}

    SectorSalvage::Attempt Read(unsigned char* /*out*/, uint64_t first, uint64_t count) override {
        ++reads;
        const bool out = outForReads > 0;
        if (out) --outForReads;
        for (uint64_t s = first; s < first + count; ++s)
            if (out || Bad(s)) {
                ++failed;
                return {s - first, Outcome::kUnreadable};
            }
        return {count, Outcome::kRead};
    }
    Outcome StillAnswering(uint64_t /*runSectors*/) override { return Outcome::kRead; }
    bool Interrupted() override { return stopAfterReads != 0 && reads >= stopAfterReads; }

    uint64_t reads = 0, failed = 0;
    uint64_t outForReads = 0;
    uint64_t stopAfterReads = 0;  // 0: never

private:
    bool Bad(uint64_t s) const {
        for (const Stretch& r : bad_)
            if (s >= r.first && s < r.second) return true;
        return false;
    }
    std::vector<Stretch> bad_;
};

struct SampleCase {
    const char* what;
    uint64_t first, end;     // the stretch read again
    std::vector<Stretch> bad;    // the drive's bad runs
    std::vector<Stretch> found;  // what the samples find readable
    uint64_t mostFailed;
};

// A readable stretch at least a 64th of what is read again (and 64 KiB long) is found whole,
// wherever it lies; a smaller one may be missed; with nothing readable, every sample fails
// and that is all it costs.
TEST(ProvisionalRunsTest, ASampleInEveryCellFindsTheReadableStretchesWithTheirEdges) {
    constexpr uint64_t kMiB = 2048;
    const uint64_t first = 10 * kMiB, end = 266 * kMiB;  // 256 MiB: samples 4 MiB apart
    const SampleCase cases[] = {
        {"all bad", first, end, {{0, 1000 * kMiB}}, {}, 64},
        {"an island of 4 MiB in the middle",
         first,
         end,
         {{0, 100 * kMiB}, {104 * kMiB, 1000 * kMiB}},
         {{100 * kMiB, 104 * kMiB}},
         64 + 2 * 24},
        {"an island of 16 MiB at the stretch's start",
         first,
         end,
         {{0, first}, {first + 16 * kMiB, 1000 * kMiB}},
         {{first, first + 16 * kMiB}},
         64 + 2 * 24},
        {"an island of 9 MiB reaching the stretch's end",
         first,
         end,
         {{0, end - 9 * kMiB}, {end, 1000 * kMiB}},
         {{end - 9 * kMiB, end}},
         64 + 2 * 24},
        {"two islands",
         first,
         end,
         {{0, 50 * kMiB}, {60 * kMiB, 200 * kMiB}, {205 * kMiB, 1000 * kMiB}},
         {{50 * kMiB, 60 * kMiB}, {200 * kMiB, 205 * kMiB}},
         64 + 4 * 24},
        {"all readable", first, end, {}, {{first, end}}, 0},
        {"an island of 1 MiB between samples is missed",
         first,
         end,
         {{0, 12 * kMiB + 2048}, {12 * kMiB + 4096, 1000 * kMiB}},
         {},
         64},
        {"a small stretch is sampled 64 KiB apart: an island of 64 KiB is found",
         1000,
         3000,
         {{0, 2000}, {2128, 5000}},
         {{2000, 2128}},
         16 + 2 * 8},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunsDrive drive(c.bad);
        std::vector<Stretch> found;
        EXPECT_EQ(ProvisionalRuns::Sample(drive, 512, c.first, c.end, ProvisionalRuns::kSamples, found),
                  Outcome::kRead);
        EXPECT_EQ(found, c.found);
        EXPECT_LE(drive.failed, c.mostFailed);
    }
}

// Reads asked to stop, or a drive gone, end the samples with nothing decided.
TEST(ProvisionalRunsTest, AnInterruptionEndsTheSamples) {
    RunsDrive drive({{0, 100000}});
    drive.stopAfterReads = 10;
    std::vector<Stretch> found;
    EXPECT_EQ(ProvisionalRuns::Sample(drive, 512, 1000, 90000, ProvisionalRuns::kSamples, found),
              Outcome::kInterrupted);
    EXPECT_EQ(drive.reads, 10u);
}

// Stretches taken one after another join where they lie within a few sectors of each other,
// those left to the return pass apart from those read again when a read meets them; a stretch
// read again leaves to the pass only what did not read, and a read meets what is left to the
// pass once more.
TEST(ProvisionalRunsTest, StretchesJoinAndWhatReadLeavesTheRest) {
    ProvisionalRuns runs;
    runs.Add({{100, 200}, {250, 400}, {1000, 2000}}, {true, true, 3, 0}, false);
    runs.Add({{50, 90}}, {true, true, 3, 0}, true);
    runs.Add({{5000, 5030}}, {true, false, 3, 0}, true);
    const std::vector<ProvisionalRuns::Stretch> all = runs.LargestFirst();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(std::make_pair(all[0].first, all[0].end), std::make_pair(uint64_t(1000), uint64_t(2000)));
    EXPECT_EQ(std::make_pair(all[1].first, all[1].end), std::make_pair(uint64_t(100), uint64_t(400)));
    EXPECT_EQ(std::make_pair(all[2].first, all[2].end), std::make_pair(uint64_t(50), uint64_t(90)));
    EXPECT_TRUE(all[2].leftToPass);
    EXPECT_TRUE(all[2].sampled);

    // What is left to the pass, taken while the wait found the media failing, is met by a read
    // once more, and again only once the media read anew after that (at the drive's read 8, not
    // 7); what was taken otherwise is not.
    ProvisionalRuns::Stretch met;
    ASSERT_TRUE(runs.FirstToReadAgain(0, 5000, 0, met));
    EXPECT_EQ(met.first, 50u);
    runs.LeaveToPass(50, {}, 7);
    ASSERT_TRUE(runs.FirstToReadAgain(0, 5000, 7, met));
    EXPECT_EQ(met.first, 100u);
    ASSERT_TRUE(runs.FirstToReadAgain(0, 5000, 8, met));
    EXPECT_EQ(met.first, 50u);
    runs.LeaveToPass(100, {{150, 300}}, 0);
    ProvisionalRuns::Stretch rest;
    ASSERT_TRUE(runs.Find(100, rest));
    EXPECT_EQ(rest.end, 150u);
    EXPECT_TRUE(rest.sampled);
    EXPECT_TRUE(rest.leftToPass);
    EXPECT_EQ(rest.metAt, 0u);
    ASSERT_TRUE(runs.Find(300, rest));
    EXPECT_EQ(rest.end, 400u);
    ASSERT_TRUE(runs.FirstToReadAgain(90, 5000, 7, met));
    EXPECT_EQ(met.first, 100u);
    runs.LeaveToPass(100, {}, 7);
    runs.LeaveToPass(300, {}, 7);
    ASSERT_TRUE(runs.FirstToReadAgain(0, 5000, 7, met));
    EXPECT_EQ(met.first, 1000u);
    // Met as often as it may be, it is left to the pass alone, whatever reads anew.
    ASSERT_TRUE(runs.FirstToReadAgain(40, 95, 9, met));
    for (uint64_t at = 9; at < 9 + 2 * ProvisionalRuns::kMostMeetings; at += 2) runs.LeaveToPass(50, {}, at);
    EXPECT_FALSE(runs.FirstToReadAgain(40, 95, 1000, met));
    runs.Settle(1000);
    EXPECT_FALSE(runs.FirstToReadAgain(0, 6000, 7, met));
    EXPECT_FALSE(runs.Empty());
}

}  // namespace
