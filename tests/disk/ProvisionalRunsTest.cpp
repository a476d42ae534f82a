// The stretches a search took as unreadable without reading them, and how they are read again:
// where a readable stretch lies among them, how many failed reads that costs, and how stretches
// taken one after another join.
#include <gtest/gtest.h>

#include <algorithm>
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

    bool Bad(uint64_t s) const {
        if (s >= island.first && s < island.second) return false;
        if (s >= wornFirst && s < wornEnd && (s - wornFirst) % wornPeriod < wornBad) return true;
        for (const Stretch& r : bad_)
            if (s >= r.first && s < r.second) return true;
        return false;
    }

    uint64_t reads = 0, failed = 0;
    uint64_t outForReads = 0;
    uint64_t stopAfterReads = 0;  // 0: never
    // Worn over [wornFirst, wornEnd): the first wornBad sectors of every wornPeriod are bad.
    uint64_t wornFirst = 0, wornEnd = 0, wornPeriod = 1, wornBad = 0;
    Stretch island{0, 0};  // readable whatever else says

private:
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
        {"a small stretch is sampled 64 KiB apart: an island of 128 KiB is found",
         1000,
         3000,
         {{0, 2000}, {2256, 5000}},
         {{2000, 2256}},
         16 + 3 * 8},
        {"an island of 64 KiB reads no 64 KiB whole around its sample: the sample and what follows it",
         1000,
         3000,
         {{0, 2000}, {2128, 5000}},
         {{2088, 2128}},
         16 + 2},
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

// Finely worn media, where no 64 KiB around a sample that reads is whole, costs about a failed
// read a sample: only the samples, and what the reads right after them delivered, are named
// readable, the rest of their cells stays unread. An island of 128 KiB or more in it is read
// whole, out to its nearest failures. Whatever is named readable reads.
TEST(ProvisionalRunsTest, FineWearIsSettledAtTheSamplesCostAndAnIslandInItIsReadWhole) {
    constexpr uint64_t kMiB = 2048;
    struct WornCase {
        const char* what;
        uint64_t badLen, period;  // worn over the whole stretch
        Stretch island;           // readable within the wear (empty: none)
        uint64_t mostFailed;
    };
    const uint64_t first = 8 * kMiB, end = 264 * kMiB;
    const WornCase cases[] = {
        {"8 bad of every 16", 8, 16, {0, 0}, 3 * 64},
        {"4 bad of every 8", 4, 8, {0, 0}, 3 * 64},
        {"64 bad of every 128", 64, 128, {0, 0}, 3 * 64},
        {"8 of 16, an island of 128 KiB on a sample",
         8,
         16,
         {first + 2 * kMiB - 100, first + 2 * kMiB + 156},
         3 * 64 + 16},
        {"8 of 16, an island of 4 MiB", 8, 16, {100 * kMiB, 104 * kMiB}, 3 * 64 + 32},
        {"8 of 16, an island of 20 MiB", 8, 16, {150 * kMiB, 170 * kMiB}, 3 * 64 + 32},
    };
    for (const WornCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunsDrive drive({});
        drive.wornFirst = 0;
        drive.wornEnd = 1000 * kMiB;
        drive.wornPeriod = c.period;
        drive.wornBad = c.badLen;
        drive.island = c.island;
        std::vector<Stretch> found;
        ASSERT_EQ(ProvisionalRuns::Sample(drive, 512, first, end, ProvisionalRuns::kSamples, found), Outcome::kRead);
        uint64_t named = 0;
        for (const Stretch& r : found)
            for (uint64_t x = r.first; x < r.second; ++x) {
                ASSERT_FALSE(drive.Bad(x)) << "named readable, but does not read: " << x;
                ++named;
            }
        EXPECT_LE(drive.failed, c.mostFailed);
        if (c.island.first < c.island.second) {
            // The island, and the readable sectors of the wear right beside it, whole.
            bool whole = false;
            for (const Stretch& r : found) whole = whole || (r.first <= c.island.first && r.second >= c.island.second);
            EXPECT_TRUE(whole);
        } else {
            EXPECT_LE(named, 64 * (c.period + 1));
        }
    }
}

// Stretches taken over each other: every sector is in one stretch at most, and Sectors counts
// each once, so that it is 0 once every stretch is settled. A stretch left to the return pass
// takes over what a stretch read when a read meets it held, never the other way round; stretches
// join only where no other lies between them.
TEST(ProvisionalRunsTest, OverlappingAndCollidingStretchesCountEachSectorOnce) {
    struct Add {
        Stretch piece;
        bool leftToPass;
    };
    struct JoinCase {
        const char* what;
        std::vector<Add> adds;
        std::vector<Stretch> kept;      // in order of their first sector
        std::vector<bool> leftToPass;  // of each
    };
    const JoinCase cases[] = {
        {"the same first sector, shorter", {{{100, 400}, false}, {{100, 300}, false}}, {{100, 400}}, {false}},
        {"the same first sector, longer", {{{100, 300}, true}, {{100, 400}, true}}, {{100, 400}}, {true}},
        {"left to the pass within one read again",
         {{{100, 400}, false}, {{200, 300}, true}},
         {{100, 200}, {200, 300}, {300, 400}},
         {false, true, false}},
        {"read again over one left to the pass",
         {{{100, 400}, true}, {{50, 500}, false}},
         {{50, 100}, {100, 400}, {400, 500}},
         {false, true, false}},
        {"a neighbour of the other kind between is not joined across",
         {{{100, 200}, false}, {{210, 220}, true}, {{230, 300}, false}},
         {{100, 200}, {210, 220}, {230, 300}},
         {false, true, false}},
        {"close ones join, the gap with them", {{{100, 200}, false}, {{230, 300}, false}}, {{100, 300}}, {false}},
        {"overlapping both of two", {{{100, 200}, true}, {{300, 400}, true}, {{150, 350}, true}}, {{100, 400}}, {true}},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProvisionalRuns runs;
        for (const Add& a : c.adds) runs.Add({a.piece}, {true, true, 1, 0}, a.leftToPass);
        std::vector<Stretch> kept = runs.LargestFirst();
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept);
        uint64_t sectors = 0;
        for (size_t k = 0; k < kept.size(); ++k) {
            sectors += kept[k].second - kept[k].first;
            ProvisionalRuns::Stretch stretch;
            ASSERT_TRUE(runs.Find(kept[k].first, stretch));
            if (k < c.leftToPass.size()) {
                EXPECT_EQ(stretch.leftToPass, c.leftToPass[k]);
            }
        }
        EXPECT_EQ(runs.Sectors(), sectors);
        for (const Stretch& r : kept) runs.Settle(r.first);
        EXPECT_EQ(runs.Sectors(), 0u);
        EXPECT_TRUE(runs.Empty());
    }
}

// At its cap the map grows no more: a new stretch joins its nearest neighbour across sectors
// counted unreadable, else the smallest stretches are joined so, never across a sector that
// was delivered; where nothing may be joined, the stretch is not kept. Whatever is joined is
// read again by the pass only, and each sector is counted once, the gaps with them.
TEST(ProvisionalRunsTest, TheMapAtItsCapJoinsAcrossCountedGapsOnly) {
    constexpr size_t kCap = 8;
    // Stretches of 100 sectors every 1,000 from 0; a new one of 100 at `added`.
    struct CapCase {
        const char* what;
        uint64_t added;
        std::vector<Stretch> counted;  // the gaps counted unreadable
        size_t count;
        uint64_t sectors;
        bool keptNew;
    };
    const CapCase cases[] = {
        {"the nearest neighbour across a counted gap", 1150, {{1100, 1150}}, kCap, 8 * 100 + 150, true},
        {"the other neighbour when the nearer gap holds a delivered sector",
         1150,
         {{1250, 2000}},
         kCap,
         8 * 100 + 850,
         true},
        {"else the smallest joined first", 5500, {{100, 1000}, {2100, 3000}}, kCap - 1, 8 * 100 + 100 + 1800, true},
        {"nothing counted: not kept", 5500, {}, kCap, 8 * 100, false},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProvisionalRuns runs(kCap);
        for (uint64_t k = 0; k < kCap; ++k) runs.Add({{k * 1000, k * 1000 + 100}}, {}, false);
        ASSERT_EQ(runs.Count(), kCap);
        const ProvisionalRuns::Counted counted = [&](uint64_t first, uint64_t end) {
            for (const Stretch& g : c.counted)
                if (first >= g.first && end <= g.second) return true;
            return false;
        };
        runs.Add({{c.added, c.added + 100}}, {}, false, counted);
        EXPECT_EQ(runs.Count(), c.count);
        EXPECT_EQ(runs.Sectors(), c.sectors);
        std::vector<Stretch> kept = runs.LargestFirst();
        uint64_t sectors = 0;
        bool holdsNew = false;
        for (const Stretch& r : kept) {
            sectors += r.second - r.first;
            holdsNew = holdsNew || (r.first <= c.added && r.second >= c.added + 100);
            ProvisionalRuns::Stretch stretch;
            ASSERT_TRUE(runs.Find(r.first, stretch));
            if (r.second - r.first > 100) {
                EXPECT_TRUE(stretch.leftToPass);
            }
        }
        EXPECT_EQ(sectors, runs.Sectors());
        EXPECT_EQ(holdsNew, c.keptNew);
    }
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
    const std::vector<Stretch> all = runs.LargestFirst();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], Stretch(1000, 2000));
    EXPECT_EQ(all[1], Stretch(100, 400));
    EXPECT_EQ(all[2], Stretch(50, 90));
    ProvisionalRuns::Stretch left;
    ASSERT_TRUE(runs.Find(50, left));
    EXPECT_TRUE(left.leftToPass);
    EXPECT_TRUE(left.sampled);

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

// Keeping stretches past the cap asks what is counted unreadable a few times a stretch on
// average, however many come and whether any gap can be joined or none: the map is walked for
// its smallest stretches once a quarter of its count more came since the last walk, not at
// every stretch. Where gaps are counted, the map stays at its cap and holds every stretch.
TEST(ProvisionalRunsTest, KeepingStretchesPastTheCapAsksAFewTimesAStretch) {
    constexpr size_t kCap = 256;
    struct AsksCase {
        const char* what;
        bool gapsCounted;
        uint64_t added;  // stretches, of 100 sectors every 1,000
        uint64_t mostAsksAStretch;
    };
    const AsksCase cases[] = {
        {"no gap counted, twice the cap", false, 2 * kCap, 8},
        {"no gap counted, ten times the cap", false, 10 * kCap, 8},
        {"every gap counted, ten times the cap", true, 10 * kCap, 8},
    };
    for (const AsksCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProvisionalRuns runs(kCap);
        uint64_t asks = 0;
        const ProvisionalRuns::Counted counted = [&](uint64_t, uint64_t) {
            ++asks;
            return c.gapsCounted;
        };
        for (uint64_t k = 0; k < c.added; ++k) runs.Add({{k * 1000, k * 1000 + 100}}, {}, false, counted);
        EXPECT_LE(runs.Count(), kCap);
        EXPECT_LE(asks, c.mostAsksAStretch * (c.added - kCap)) << asks << " asks";
        if (c.gapsCounted) {
            const std::vector<Stretch> kept = runs.LargestFirst();
            uint64_t first = UINT64_MAX, end = 0;
            for (const Stretch& r : kept) {
                first = std::min(first, r.first);
                end = std::max(end, r.second);
            }
            EXPECT_EQ(first, 0u);
            EXPECT_EQ(end, (c.added - 1) * 1000 + 100) << "the last stretch kept, joined";
        }
    }
}

// Read again at its edges too (a later round of the return pass), a stretch whose neighbour
// read up to a failure that was the drive's reads the island that begins or ends at its edge out
// to the nearest failure, not as fine wear that names its samples alone.
TEST(ProvisionalRunsTest, AnIslandAtAStretchsEdgeIsReadOutWhenTheEdgesAreSampled) {
    struct EdgeCase {
        const char* what;
        Stretch stretch;
        Stretch island;  // readable, bad around it
    };
    const EdgeCase cases[] = {
        {"island ending at the stretch's end", {16449, 17090}, {17084, 17090}},
        {"island beginning at the stretch's first", {17347, 17883}, {17347, 17384}},
        {"island a cell wide at the end", {10000, 12000}, {11800, 12000}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunsDrive drive({{0, c.island.first}, {c.island.second, 100000}});
        std::vector<Stretch> found;
        ASSERT_EQ(ProvisionalRuns::Sample(drive, 512, c.stretch.first, c.stretch.second, ProvisionalRuns::kSamples,
                                          found, nullptr, true),
                  Outcome::kRead);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], c.island);
        // Without its edges sampled, the island is read only where a sample lands in it.
        std::vector<Stretch> inner;
        ASSERT_EQ(ProvisionalRuns::Sample(drive, 512, c.stretch.first, c.stretch.second, ProvisionalRuns::kSamples,
                                          inner),
                  Outcome::kRead);
        uint64_t innerSectors = 0;
        for (const Stretch& r : inner) innerSectors += r.second - r.first;
        EXPECT_LE(innerSectors, c.island.second - c.island.first);
    }
}
