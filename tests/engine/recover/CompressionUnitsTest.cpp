#include "engine/recover/CompressionUnits.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Piece = CompressionUnitPiece;

std::vector<std::vector<Piece>> Split(const std::vector<std::pair<int64_t, uint64_t>>& extents) {
    std::vector<std::vector<Piece>> units;
    CompressionUnitSplitter splitter;
    auto emit = [&](const std::vector<Piece>& unit) {
        units.push_back(unit);
        return true;
    };
    for (const auto& [start, length] : extents) splitter.AddExtent(start, length, emit);
    splitter.Finish(emit);
    return units;
}

TEST(CompressionUnitsTest, CutsExtentsIntoUnitsOfSixteenClusters) {
    using Units = std::vector<std::vector<Piece>>;
    // Data followed by its sparse tail: one compressed unit of two pieces.
    EXPECT_EQ(Split({{100, 4}, {-1, 12}}), (Units{{{100, 4, 1}, {-1, 12, 1}}}));
    EXPECT_EQ(Split({{100, 16}}), (Units{{{100, 16, 0}}}));
    EXPECT_EQ(Split({{-1, 16}}), (Units{{{-1, 16, 2}}}));
    EXPECT_EQ(Split({{100, 20}}), (Units{{{100, 16, 0}}, {{116, 4, 0}}}));
    // A fragmented compressed unit, then a plain one, then a hole of two units.
    EXPECT_EQ(Split({{100, 3}, {200, 2}, {-1, 11}, {300, 16}, {-1, 32}}),
              (Units{{{100, 3, 1}, {200, 2, 1}, {-1, 11, 1}}, {{300, 16, 0}}, {{-1, 16, 2}}, {{-1, 16, 2}}}));
    // A unit completed across a long extent: the extent's rest starts the next unit.
    EXPECT_EQ(Split({{100, 10}, {500, 40}}),
              (Units{{{100, 10, 0}, {500, 6, 0}}, {{506, 16, 0}}, {{522, 16, 0}}, {{538, 2, 0}}}));
    EXPECT_EQ(Split({{100, 0}}), Units{});
}

TEST(CompressionUnitsTest, StopsWhenTheWriterHasEnough) {
    CompressionUnitSplitter splitter;
    int units = 0;
    // An absurd extent from a damaged record: only the units asked for are cut.
    const bool more = splitter.AddExtent(7, uint64_t(1) << 40, [&](const std::vector<Piece>&) { return ++units < 3; });
    EXPECT_FALSE(more);
    EXPECT_EQ(units, 3);
}

}  // namespace
