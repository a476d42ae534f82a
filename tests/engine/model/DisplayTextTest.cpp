/*
 * Checks the text helpers: sizes from byte and sector counts written with two decimals, Windows
 * file times written as UTC dates, and file-system kind numbers turned into names.
 * FormatSectorSize depends on the sector size set through ResetScanState, so its test sets that
 * size before each group of checks and puts 512 back at the end.
 */
#include "engine/model/DisplayText.h"

#include <gtest/gtest.h>

#include "support/ScanStateReset.h"

namespace {

struct SizeCase {
    uint64_t bytes;
    const char* text;
};

class FormatSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FormatSizeTest, PicksTheUnitByStrictThresholds) { EXPECT_EQ(FormatSize(GetParam().bytes), GetParam().text); }

// The unit changes only when the count is strictly above 1024, 0x100000 or 0x40000000 bytes. The
// expected numbers fit a division by 1000 in KB, by 1024 × 1000 in MB and by 1048576 × 1000 in GB:
// 1536 gives 1.54 KB, 0x40000000 gives 1048.58 MB, and 5000000000 gives 4.77 GB. GB is the last
// unit, so UINT64_MAX still reads in GB.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, FormatSizeTest,
    ::testing::Values(SizeCase{0, "0.00 B"}, SizeCase{1, "1.00 B"}, SizeCase{1024, "1024.00 B"},
                      SizeCase{1025, "1.02 KB"}, SizeCase{1536, "1.54 KB"}, SizeCase{0x100000, "1048.58 KB"},
                      SizeCase{0x100001, "1.02 MB"}, SizeCase{0x40000000, "1048.58 MB"},
                      SizeCase{0x40000001, "1.02 GB"}, SizeCase{0xFFFFFFFF, "4.10 GB"},
                      SizeCase{0x100000000, "4.10 GB"}, SizeCase{5000000000, "4.77 GB"},
                      SizeCase{UINT64_MAX, "17592186044.42 GB"}));

// Here 2 × 512 = 1024 stays in bytes, and 0x100000000 × 4096 = 2^44 bytes, which gives 2^44 /
// 1048576 / 1000 = 16777.22 GB.
TEST(FormatSectorSizeTest, MultipliesByTheSectorSizeOfTheDiskBeingWorkedOn) {
    ResetScanState(512);
    EXPECT_EQ(FormatSectorSize(2), "1024.00 B");
    EXPECT_EQ(FormatSectorSize(3), "1.54 KB");
    EXPECT_EQ(FormatSectorSize(2097152), "1048.58 MB");  // exactly 0x40000000 bytes: not above it
    ResetScanState(4096);
    EXPECT_EQ(FormatSectorSize(1), "4.10 KB");
    EXPECT_EQ(FormatSectorSize(0x100000000), "16777.22 GB");  // no 32-bit overflow
    // Puts 512 back so that later tests do not run with a 4096-byte sector.
    ResetScanState(512);
}

struct TimeCase {
    uint64_t fileTime;
    const char* text;
};

class FormatFileTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FormatFileTimeTest, WritesTheUtcTimeWithoutLeadingZeros) {
    EXPECT_EQ(FormatFileTime(GetParam().fileTime), GetParam().text);
}

// File times count 100-nanosecond ticks from 1601-01-01 UTC, so 116444736000000000 is the Unix
// epoch; any value with the top bit set gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Times, FormatFileTimeTest,
    ::testing::Values(TimeCase{0, "1601-1-1 0:0:0"}, TimeCase{116444736000000000, "1970-1-1 0:0:0"},
                      TimeCase{133542759000000000, "2024-3-7 9:5:0"},
                      TimeCase{133542759009999999, "2024-3-7 9:5:0"},  // fractions of a second are dropped
                      TimeCase{125963423990000000, "2000-2-29 23:59:59"},
                      TimeCase{94406256000000000, "1900-3-1 12:0:0"},
                      TimeCase{2650467743990000000, "9999-12-31 23:59:59"},
                      TimeCase{0x7FFFFFFFFFFFFFFF, "30828-9-14 2:48:5"},  // the last time there is
                      TimeCase{0x8000000000000000, ""}, TimeCase{UINT64_MAX, ""}));

TEST(GetFileSystemNameTest, NamesEveryKindAndLeavesTheRestEmpty) {
    // Number 7 has no name although 6 and 8 do, and numbers outside 0 to 9 give empty names as
    // well.
    const std::pair<int, const char*> names[] = {{0, "Unknown"}, {1, "FAT12"}, {2, "FAT16"}, {3, "FAT32"},
                                                 {4, "NTFS"},    {5, "EXT2"},  {6, "EXT3"},  {7, ""},
                                                 {8, "RAW"},     {9, "exFAT"}, {10, ""},      {-1, ""},     {255, ""}};
    for (const auto& [kind, name] : names) EXPECT_STREQ(GetFileSystemName(kind), name) << kind;
}

}  // namespace
