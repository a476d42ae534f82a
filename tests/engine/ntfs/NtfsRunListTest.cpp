/*
 * Tests how NTFS mapping pairs become run lists, and the lookups made on those lists.
 * IsValidRunList only checks the byte syntax. DecodeDataRuns decodes the pairs into NtfsRun values
 * written {lcn, vcn, length}, where a sparse run has LCN -1. AppendRunsFromMappingPairs checks the
 * pairs first, then decodes them and shifts the VCNs by a first VCN. The tests then cover length
 * sums, VCN/LCN lookups in both directions and CopyRunList. The last test decodes a record loaded
 * from a fixture, after its fix-ups are applied.
 */
#include "engine/ntfs/NtfsRunList.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/ntfs/NtfsAttribute.h"
#include "engine/ntfs/NtfsFixtures.h"
#include "engine/ntfs/NtfsFixups.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The view points into b's storage, so it is valid only while b lives unchanged; temporaries
// passed in last to the end of the full expression.
ByteView View(const Bytes& b) { return ByteView(b.data(), b.size()); }

// The return value of DecodeDataRuns is dropped here; callers check only the runs.
NtfsRunList Decode(const Bytes& b) {
    NtfsRunList list;
    DecodeDataRuns(View(b), list);
    return list;
}

struct SyntaxCase {
    const char* what;
    Bytes pairs;
    bool valid;
};

class RunListSyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(RunListSyntaxTest, ChecksTheSyntax) {
    EXPECT_EQ(IsValidRunList(View(GetParam().pairs)), GetParam().valid) << GetParam().what;
}

// Each header byte gives the width of the length field in its low nibble and of the offset field
// in its high nibble, and 0x00 ends the list. The checker needs that terminator inside the bytes
// given. It rejects 5-byte fields but accepts 4-byte ones, and it accepts a sparse pair, whose
// offset width is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunListSyntaxTest,
    ::testing::Values(SyntaxCase{"lone terminator", {0x00}, true},
                      SyntaxCase{"no bytes", {}, false},
                      SyntaxCase{"one pair", {0x11, 0x0A, 0x05, 0x00}, true},
                      SyntaxCase{"terminator missing", {0x11, 0x0A, 0x05}, false},
                      SyntaxCase{"terminator beyond the bytes given", {0x11, 0x0A, 0x05, 0x11, 0x01}, false},
                      SyntaxCase{"5-byte offset field", {0x51, 0x01, 1, 2, 3, 4, 5, 0x00}, false},
                      SyntaxCase{"5-byte length field", {0x15, 1, 2, 3, 4, 5, 0x01, 0x00}, false},
                      SyntaxCase{"4-byte fields", {0x44, 1, 2, 3, 4, 5, 6, 7, 8, 0x00}, true},
                      SyntaxCase{"header 0x80", {0x80, 0x00}, false},
                      SyntaxCase{"sparse pair", {0x01, 0x10, 0x00}, true},
                      SyntaxCase{"field cut short", {0x21, 0x05}, false}));

// Traced: 0x12 means a 2-byte length (0x0080 = 128) and a 1-byte offset (100). Then 0x01 means
// length 16 and no offset, which is sparse. Then 0x11 means length 10 and offset 0xCE = -50, so
// LCN 100 - 50 = 50. The VCNs add up as 0, 0x80, 0x90.
TEST(DecodeDataRunsTest, DecodesPairsWithSparseRunsAndNegativeDeltas) {
    // (100, 0x80), sparse 16, then LCN 100 - 50.
    NtfsRunList list = Decode({0x12, 0x80, 0x00, 0x64, 0x01, 0x10, 0x11, 0x0A, 0xCE, 0x00});
    std::vector<NtfsRun> expected = {{100, 0, 0x80}, {-1, 0x80, 16}, {50, 0x90, 10}};
    EXPECT_EQ(list.runs, expected);
}

// The sparse run at VCN 4 does not change the running LCN, so the third pair's offset +5 applies
// to 10 and gives 15. VCNs 4 to 6 fall in the sparse run and map to -1.
TEST(DecodeDataRunsTest, SparseRunLeavesTheRunningLcnAlone) {
    NtfsRunList list = Decode({0x11, 4, 10, 0x01, 3, 0x11, 2, 5, 0x00});
    std::vector<NtfsRun> expected = {{10, 0, 4}, {-1, 4, 3}, {15, 7, 2}};
    EXPECT_EQ(list.runs, expected);
    EXPECT_EQ(RunVcnToLcn(list, 4), -1);
    EXPECT_EQ(RunVcnToLcn(list, 6), -1);
}

struct SignCase {
    Bytes offsetField;
    int64_t lcn;
};

class OffsetSignTest : public ::testing::TestWithParam<SignCase> {};

TEST_P(OffsetSignTest, SignExtendsFromTheTopBitOfTheField) {
    const Bytes& field = GetParam().offsetField;
    // The header (width << 4) | 1 gives an offset field of the case's width and a one-byte length
    // of 1. The running LCN starts at 0, so the run's LCN equals the sign-extended offset, for
    // example 0x80 gives -128 and 0xFE followed by seven 0xFF bytes gives -2.
    Bytes pairs = {static_cast<uint8_t>((field.size() << 4) | 1), 1};
    pairs.insert(pairs.end(), field.begin(), field.end());
    pairs.push_back(0);
    NtfsRunList list = Decode(pairs);
    ASSERT_EQ(list.runs.size(), 1u);
    EXPECT_EQ(list.runs[0].lcn, GetParam().lcn);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, OffsetSignTest,
    ::testing::Values(SignCase{{0x7F}, 0x7F}, SignCase{{0x80}, -0x80}, SignCase{{0xFF, 0x7F}, 0x7FFF},
                      SignCase{{0x00, 0x80}, -0x8000}, SignCase{{0x00, 0x00, 0x80}, -8388608},
                      SignCase{{0xFF, 0xFF, 0x7F}, 0x7FFFFF}, SignCase{{0x00, 0x00, 0x00, 0x80}, -0x80000000LL},
                      SignCase{{0, 0, 0, 0, 0, 0, 0x80}, -0x80000000000000LL},
                      SignCase{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFFFFFFFFFFFFFFLL},
                      SignCase{{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -2}));

// Each case starts with the good pair 0x11, 5, 10, which gives run {10, 0, 5}. It then hits a
// 9-byte field or a 0x21 header that needs three bytes when one remains. DecodeDataRuns returns
// false but keeps the run decoded before.
TEST(DecodeDataRunsTest, StopsAtTheFirstBadPairKeepingTheRunsBefore) {
    struct Case {
        const char* what;
        Bytes pairs;
    };
    for (const Case& c : {Case{"offset field of 9 bytes", {0x11, 5, 10, 0x91, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x00}},
                          Case{"length field of 9 bytes", {0x11, 5, 10, 0x19, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x00}},
                          Case{"fields past the end", {0x11, 5, 10, 0x21, 5}}}) {
        NtfsRunList list;
        EXPECT_FALSE(DecodeDataRuns(View(c.pairs), list)) << c.what;
        std::vector<NtfsRun> expected = {{10, 0, 5}};
        EXPECT_EQ(list.runs, expected) << c.what;
    }
}

TEST(DecodeDataRunsTest, EndsAtTheBytesGivenWithoutATerminator) {
    NtfsRunList list;
    // Unlike IsValidRunList, which rejects "terminator missing", decoding treats the end of the
    // bytes as the end of the list and returns true.
    EXPECT_TRUE(DecodeDataRuns(View({0x11, 5, 10}), list));
    EXPECT_EQ(list.runs.size(), 1u);
}

TEST(AppendRunsFromMappingPairsTest, ChecksDecodesAndShiftsByTheFirstVcn) {
    NtfsRunList list;
    list.runs.push_back({7, 0, 3});
    // First VCN 40 shifts the new runs to {10, 40, 4} and {-1, 44, 2}, behind the run already in
    // the list.
    EXPECT_TRUE(AppendRunsFromMappingPairs(View({0x11, 4, 10, 0x01, 2, 0x00}), 40, list));
    std::vector<NtfsRun> expected = {{7, 0, 3}, {10, 40, 4}, {-1, 44, 2}};
    EXPECT_EQ(list.runs, expected);

    // A list that fails the check adds nothing, even the pairs before the bad one.
    EXPECT_FALSE(AppendRunsFromMappingPairs(View({0x11, 4, 10, 0x51, 1, 1, 1, 1, 1, 1, 0x00}), 0, list));
    EXPECT_EQ(list.runs, expected);
}

// The sum is kept in 32 bits. The first list gives 128 + 16 + 10 = 154, a lone terminator gives 0,
// and 0x7FFFFFFF + 1 from the two sparse pairs wraps to INT32_MIN.
TEST(SumRunLengthsTest, AddsTheLengthFieldsInto32Bits) {
    EXPECT_EQ(SumRunLengths(View({0x12, 0x80, 0x00, 0x64, 0x01, 0x10, 0x11, 0x0A, 0xCE, 0x00})), 0x80 + 16 + 10);
    EXPECT_EQ(SumRunLengths(View({0x00})), 0);
    EXPECT_EQ(SumRunLengths(View({0x04, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x01, 0x00})), INT32_MIN);
}

TEST(RunLookupTest, MapsVcnsAndLcnsBothWays) {
    NtfsRunList list;
    list.runs = {{100, 0, 10}, {-1, 10, 5}, {50, 15, 4}, {105, 19, 10}};
    // The lengths 10 + 5 + 4 + 10 add up to 29 clusters, so VCN 29 lies past the end.
    EXPECT_EQ(TotalRunClusters(list), 29u);

    struct VcnCase {
        uint64_t vcn;
        int64_t lcn;
    };
    // Each case is traced through the runs: VCN 9 maps to 100 + 9, VCNs 10 to 14 are sparse and
    // give -1, VCN 18 maps to 50 + 3 and VCN 28 maps to 105 + 9.
    for (VcnCase c : {VcnCase{0, 100}, VcnCase{9, 109}, VcnCase{10, -1}, VcnCase{14, -1}, VcnCase{15, 50},
                      VcnCase{18, 53}, VcnCase{19, 105}, VcnCase{28, 114}, VcnCase{29, -1}}) {
        EXPECT_EQ(RunVcnToLcn(list, c.vcn), c.lcn) << "VCN " << c.vcn;
    }

    struct LcnCase {
        uint64_t lcn;
        bool mapped;
        uint64_t vcn;
    };
    // LCN 105 lies in the first and the last run: the first one in list order answers.
    for (LcnCase c : {LcnCase{100, true, 0}, LcnCase{105, true, 5}, LcnCase{110, true, 24}, LcnCase{114, true, 28},
                      LcnCase{115, false, ~uint64_t{0}}, LcnCase{53, true, 18}, LcnCase{54, false, ~uint64_t{0}},
                      LcnCase{~uint64_t{0}, false, ~uint64_t{0}}}) {
        EXPECT_EQ(IsLcnMapped(list, c.lcn), c.mapped) << "LCN " << c.lcn;
        EXPECT_EQ(RunLcnToVcn(list, c.lcn), c.vcn) << "LCN " << c.lcn;
    }
    EXPECT_FALSE(IsLcnMapped(NtfsRunList{}, 0));
}

TEST(RunLookupTest, RunsAtTheTopOfTheRangeDoNotWrap) {
    NtfsRunList list;
    // The run starts at VCN 2^64 - 5 and is 10 long, so its end would pass 2^64. VCN ~0 is offset
    // 4 into it, while VCN 0 must not count as inside it after a wrap.
    list.runs = {{0x7FFFFFFFFFFFFFF0LL, ~uint64_t{0} - 4, 10}};
    EXPECT_EQ(RunVcnToLcn(list, ~uint64_t{0}), 0x7FFFFFFFFFFFFFF4LL);
    EXPECT_EQ(RunVcnToLcn(list, 0), -1);
}

TEST(CopyRunListTest, AppendsCopiesAlsoOntoItself) {
    NtfsRunList a;
    a.runs = {{1, 0, 2}, {-1, 2, 3}};
    NtfsRunList b;
    b.runs = {{9, 0, 1}};
    // CopyRunList appends the runs of the source behind those already in the destination.
    CopyRunList(a, b);
    std::vector<NtfsRun> expected = {{9, 0, 1}, {1, 0, 2}, {-1, 2, 3}};
    EXPECT_EQ(b.runs, expected);
    // When source and destination are the same list, only its two original runs are copied, which
    // gives 4 runs whose last is the old last run.
    CopyRunList(a, a);
    EXPECT_EQ(a.runs.size(), 4u);
    EXPECT_EQ(a.runs[3], (NtfsRun{-1, 2, 3}));
}

TEST(DecodeDataRunsTest, DecodesTheRootFolderIndexOfARealVolume) {
    // Runs of the root folder's $INDEX_ALLOCATION as `istat -r` lists them: the allocator
    // went back and forth, so the pairs carry negative deltas. One pair straddles the end of
    // the first stride, so the record reads right only with its fix-ups applied.
    Bytes record = LoadNtfsFixture("record_root.bin");
    // The fix-ups have to be applied before the attribute is searched, since one mapping pair
    // crosses a stride end.
    ASSERT_TRUE(ApplyFixups(record.data(), record.size()));
    NtfsAttribute alloc = FindAttribute(View(record), kAttrIndexAllocation, 0);
    ASSERT_TRUE(alloc);
    ASSERT_TRUE(IsValidRunList(alloc.MappingPairs()));
    NtfsRunList list;
    ASSERT_TRUE(AppendRunsFromMappingPairs(alloc.MappingPairs(), alloc.FirstVcn(), list));
    std::vector<std::pair<int64_t, uint64_t>> expected = {
        {1034, 2}, {1372, 2}, {1554, 2}, {5871, 2}, {1956, 4}, {2320, 2}, {2502, 2}, {6953, 2}, {3004, 2},
        {7355, 2}, {3406, 2}, {7757, 2}, {3808, 2}, {8159, 2}, {476, 2},  {894, 2},  {1960, 16}, {5471, 18}};
    ASSERT_EQ(list.runs.size(), expected.size());
    // VCNs add up from 0 by each expected length. Fifteen runs of 2 plus runs of 4, 16 and 18 make
    // 68 clusters, which must match LastVcn + 1 and SumRunLengths.
    uint64_t vcn = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list.runs[i].lcn, expected[i].first) << i;
        EXPECT_EQ(list.runs[i].length, expected[i].second) << i;
        EXPECT_EQ(list.runs[i].vcn, vcn) << i;
        vcn += expected[i].second;
    }
    EXPECT_EQ(alloc.LastVcn() + 1, vcn);
    EXPECT_EQ(SumRunLengths(alloc.MappingPairs()), 68);
}

}  // namespace
