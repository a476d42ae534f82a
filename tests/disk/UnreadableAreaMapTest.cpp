/*
 * Tests that UnreadableAreaMap keeps added half-open sector ranges [first, end) as sorted,
 * separate runs, merging any that overlap or touch, and that its overlap queries clip to the asked
 * range. RunsOf reads the map back through FirstOverlap alone. The first test checks Add, Total
 * and Empty against that walk. The second checks FirstOverlap and FirstRunOverlapping against each
 * other on one map of two runs.
 */
#include "disk/UnreadableAreaMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Runs = std::vector<std::pair<uint64_t, uint64_t>>;
// The end of "everything" for RunsOf, so its walk covers every offset below it; the last case adds
// a run that ends exactly here.
constexpr uint64_t kMax = ~uint64_t(0);

// The runs of the map as FirstOverlap hands them out over everything, in order.
Runs RunsOf(const UnreadableAreaMap& map) {
    Runs runs;
    uint64_t first = 0, end = 0;
    // Each pass asks for the first run in [pos, kMax) and restarts at that run's end, so each run
    // is pushed once. The pos < kMax test stops the walk before it asks for the empty range [kMax,
    // kMax) once a run ends at kMax.
    for (uint64_t pos = 0; pos < kMax && map.FirstOverlap(pos, kMax, first, end); pos = end)
        runs.emplace_back(first, end);
    return runs;
}

// The runs in added are applied in their listed order; what labels a failing case.
struct AddCase {
    const char* what;
    Runs added;
    Runs expected;
};

TEST(UnreadableAreaMapTest, RunsThatOverlapOrTouchAreMerged) {
    const AddCase cases[] = {
        {"nothing", {}, {}},
        {"one run", {{10, 20}}, {{10, 20}}},
        {"empty and reversed runs are no runs", {{5, 5}, {9, 3}}, {}},
        {"apart, added out of order", {{50, 60}, {10, 20}, {30, 40}}, {{10, 20}, {30, 40}, {50, 60}}},
        {"one sector apart stay apart", {{10, 20}, {21, 30}}, {{10, 20}, {21, 30}}},
        {"touching after", {{10, 20}, {20, 30}}, {{10, 30}}},
        {"touching before", {{20, 30}, {10, 20}}, {{10, 30}}},
        {"overlapping the start", {{20, 30}, {15, 25}}, {{15, 30}}},
        {"overlapping the end", {{20, 30}, {25, 35}}, {{20, 35}}},
        {"inside one", {{10, 40}, {20, 30}}, {{10, 40}}},
        {"the same twice", {{10, 40}, {10, 40}}, {{10, 40}}},
        {"swallowing several", {{10, 20}, {30, 40}, {50, 60}, {5, 55}}, {{5, 60}}},
        {"bridging two", {{10, 20}, {30, 40}, {20, 30}}, {{10, 40}}},
        {"bridging two, overlapping both", {{10, 20}, {30, 40}, {70, 80}, {15, 35}}, {{10, 40}, {70, 80}}},
        {"from sector 0", {{0, 1}, {1, 2}}, {{0, 2}}},
        {"up to the last offset", {{kMax - 10, kMax}, {kMax - 20, kMax - 10}}, {{kMax - 20, kMax}}},
    };
    // Each case starts from a fresh map, so runs never carry over between cases.
    for (const AddCase& c : cases) {
        UnreadableAreaMap map;
        for (const auto& [first, end] : c.added) map.Add(first, end);
        EXPECT_EQ(RunsOf(map), c.expected) << c.what;
        uint64_t total = 0;
        // The expected total is summed from the expected runs. In "bridging two, overlapping
        // both", [10,40) and [70,80) give 30 + 10 = 40.
        for (const auto& [first, end] : c.expected) total += end - first;
        EXPECT_EQ(map.Total(), total) << c.what;
        // In "empty and reversed runs are no runs", adding (5,5) and (9,3) must leave the map
        // empty.
        EXPECT_EQ(map.Empty(), c.expected.empty()) << c.what;
    }
}

// runFirst and runEnd are the run clipped to the asked range, as FirstOverlap should return it;
// they are unused when found is false.
struct OverlapCase {
    uint64_t first, end;  // asked
    bool found;
    uint64_t runFirst, runEnd;
};

// FirstRunOverlapping finds the same run, whole.
TEST(UnreadableAreaMapTest, TheFirstOverlapIsCutToWhatWasAsked) {
    // Bounds at 100, 200, 300 and 400 let the cases below land exactly on a run's edges; ranges
    // that only touch a run must not count as overlapping.
    UnreadableAreaMap map;
    map.Add(100, 200);
    map.Add(300, 400);
    const OverlapCase cases[] = {
        {0, 100, false, 0, 0},       // ends where a run starts
        {200, 300, false, 0, 0},     // between two runs, touching both
        {400, 1000, false, 0, 0},    // after the last
        {0, 101, true, 100, 101},    // reaching the first sector of a run
        {199, 250, true, 199, 200},  // starting on the last sector of a run
        {120, 130, true, 120, 130},  // inside a run
        {50, 250, true, 100, 200},   // over a whole run
        {150, 350, true, 150, 200},  // over two: the first
        {250, kMax, true, 300, 400}, // the next one after a gap
        {0, kMax, true, 100, 200},
    };
    for (const OverlapCase& c : cases) {
        uint64_t first = 0, end = 0;
        // Both queries must agree on whether anything overlaps before their outputs are compared.
        EXPECT_EQ(map.FirstOverlap(c.first, c.end, first, end), c.found) << c.first << "-" << c.end;
        EXPECT_EQ(map.FirstRunOverlapping(c.first, c.end, first, end), c.found) << c.first << "-" << c.end;
        if (!c.found) continue;
        // The FirstRunOverlapping call just above overwrote first and end with the whole run, so
        // the clipped answer is fetched again.
        map.FirstOverlap(c.first, c.end, first, end);
        EXPECT_EQ(first, c.runFirst) << c.first << "-" << c.end;
        EXPECT_EQ(end, c.runEnd) << c.first << "-" << c.end;
        uint64_t wholeFirst = 0, wholeEnd = 0;
        ASSERT_TRUE(map.FirstRunOverlapping(c.first, c.end, wholeFirst, wholeEnd));
        // The whole run is told apart by the clipped start: anything below 300 lies in [100,200).
        // For example, {150, 350} clips to [150,200), so the whole run must be [100,200).
        EXPECT_EQ(wholeFirst, c.runFirst < 300 ? 100u : 300u) << c.first << "-" << c.end;
        // Both runs are 100 sectors long, so the whole run's end follows from its start.
        EXPECT_EQ(wholeEnd, wholeFirst + 100) << c.first << "-" << c.end;
    }
}

}  // namespace
