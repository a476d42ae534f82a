/*
 * Checks the data-run lists of each kind and how their extents pack into mapping-pair bytes and
 * unpack again. Lists are built with AddExtent or AppendExtent. They are read back either by
 * copying Extents() or by walking the FirstExtent/NextExtent cursor, and are compared as vectors
 * of DataRunExtent. PackDataRuns turns any list into a CPackedDataRun whose pairs end in a zero
 * byte, and UnpackDataRuns rebuilds a list from it. LoadFromMappingPairs parses raw pair bytes
 * straight into a non-resident list.
 */
#include "engine/model/IDataRunList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/model/CPackedDataRun.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Extents = std::vector<DataRunExtent>;

// Copies the extents into a vector so that whole lists can be compared with one EXPECT_EQ.
Extents ExtentsOf(const IDataRunList& list) { return Extents(list.Extents().begin(), list.Extents().end()); }

// Uses the list's own cursor; FirstExtent rewinds it, so the walk starts at the first extent even
// after an earlier walk left the cursor at the end.
Extents Walk(IDataRunList& list) {
    Extents out;
    for (const DataRunExtent* e = list.FirstExtent(); e; e = list.NextExtent()) out.push_back(*e);
    return out;
}

// Builds a list of the given kind by adding each extent in order with AddExtent.
template <typename List>
std::unique_ptr<List> ListOf(const Extents& extents) {
    auto list = std::make_unique<List>();
    for (const DataRunExtent& e : extents) list->AddExtent(e.start, e.length);
    return list;
}

TEST(DataRunListTest, KindsAndResidentValue) {
    CFATDataRun fat;
    CResidentNTFSDataRunList resident;
    CNoneResidentNTFSDataRunList runs;
    CRAWDataRunList raw;
    // Kind numbers are 0 for FAT, 1 for resident NTFS, 2 for non-resident NTFS and 3 for raw; the
    // named constants used below are compared against these.
    EXPECT_EQ(fat.GetKind(), 0);
    EXPECT_EQ(resident.GetKind(), 1);
    EXPECT_EQ(runs.GetKind(), 2);
    EXPECT_EQ(raw.GetKind(), 3);
    EXPECT_EQ(resident.IsResident(), 1);
    EXPECT_EQ(resident.GetResidentValue(), 0u);
    // The resident list reports 1, and the other three together report 0.
    EXPECT_EQ(fat.IsResident() + runs.IsResident() + raw.IsResident(), 0);
    // The third argument of the resident list's AddExtent sets what GetResidentValue returns; a
    // raw list still returns 0.
    resident.AddExtent(7, 1, 0x1A8);
    EXPECT_EQ(resident.GetResidentValue(), 0x1A8u);
    EXPECT_EQ(raw.GetResidentValue(), 0u);
}

TEST(DataRunListTest, AppendMergesAdjoiningExtentsOnly) {
    struct Case {
        const char* what;
        Extents appended;
        Extents expected;
    };
    // AppendExtent merges only when the new extent starts exactly where the previous one ends and
    // neither is sparse (start -1). In "going back", 4 + 6 = 10 reaches the previous start but
    // nothing merges, since only forward adjoining counts. In "after a sparse run", -1 + 4 = 3
    // matches arithmetically, yet a sparse run takes no follower. In "long chain", 5, 6, 7 and 8
    // (each of length 1) fold into {5, 4}, and 20 then 21 of length 2 fold into {20, 3}.
    for (const Case& c : std::vector<Case>{
             {"adjoining clusters", {{0, 8}, {8, 4}}, {{0, 12}}},
             {"gap", {{0, 8}, {9, 4}}, {{0, 8}, {9, 4}}},
             {"going back", {{10, 2}, {4, 6}}, {{10, 2}, {4, 6}}},
             {"two sparse runs", {{-1, 4}, {-1, 4}}, {{-1, 4}, {-1, 4}}},
             {"after a sparse run", {{-1, 4}, {3, 1}}, {{-1, 4}, {3, 1}}},
             {"sparse after an extent ending at -1", {{0x7FFFFFFFFFFFFFFFLL, 0}, {-1, 1}},
              {{0x7FFFFFFFFFFFFFFFLL, 0}, {-1, 1}}},
             {"long chain", {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {20, 1}, {21, 2}}, {{5, 4}, {20, 3}}},
         }) {
        CFATDataRun list;
        for (const DataRunExtent& e : c.appended) list.AppendExtent(e);
        EXPECT_EQ(ExtentsOf(list), c.expected) << c.what;
    }
}

TEST(DataRunListTest, CursorWalksTheExtentsOnce) {
    CRAWDataRunList list;
    // An empty list counts as at its end from the start, and every cursor call on it returns null.
    EXPECT_EQ(list.FirstExtent(), nullptr);
    EXPECT_TRUE(list.IsAtEnd());
    EXPECT_EQ(list.NextExtent(), nullptr);

    list.AddExtent(100, 3);
    list.AddExtent(103, 2);  // no merging for carved runs
    EXPECT_EQ(Walk(list), (Extents{{100, 3}, {103, 2}}));
    // After the walk the cursor stays at the end, and repeated NextExtent calls keep returning
    // null until FirstExtent rewinds it.
    EXPECT_TRUE(list.IsAtEnd());
    EXPECT_EQ(list.NextExtent(), nullptr);
    EXPECT_EQ(list.NextExtent(), nullptr);
    ASSERT_NE(list.FirstExtent(), nullptr);
    EXPECT_FALSE(list.IsAtEnd());

    // Clear drops every extent, so a rewound cursor has nothing to return.
    list.Clear();
    EXPECT_TRUE(list.Extents().empty());
    EXPECT_EQ(list.FirstExtent(), nullptr);
}

// Tracing the pairs: the header 0x12 has a 1-byte offset field in its high nibble and a 2-byte
// length field in its low nibble, so 0x80 0x00 is length 0x80 and 0x64 is start 100. Next, 0x01
// has no offset field and marks the sparse run of 0x10 = 16. Then 0x11 gives length 10 and offset
// 0xCE, read as signed -50 from the last real start 100, giving 50. The final 0x00 ends the list.
TEST(PackDataRunsTest, WorkedExample) {
    auto list = ListOf<CNoneResidentNTFSDataRunList>({{100, 0x80}, {-1, 16}, {50, 10}});
    std::unique_ptr<CPackedDataRun> packed = PackDataRuns(list.get());
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->pairs, (Bytes{0x12, 0x80, 0x00, 0x64, 0x01, 0x10, 0x11, 0x0A, 0xCE, 0x00}));
    EXPECT_EQ(packed->residentValue, 0u);

    std::unique_ptr<IDataRunList> back = UnpackDataRuns(packed.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetKind(), IDataRunList::kNonResidentNtfs);
    EXPECT_EQ(ExtentsOf(*back), (Extents{{100, 0x80}, {-1, 16}, {50, 10}}));
}

TEST(PackDataRunsTest, FieldWidthThresholds) {
    struct Case {
        int64_t delta;
        Bytes offsetField;
    };
    // The offset field is the smallest signed little-endian width that holds the delta. For
    // example, 0x7F fits in one byte, but 0x80 needs a second 0x00 byte because a lone 0x80 would
    // read as -128, and -0x81 becomes 0x7F 0xFF.
    for (const Case& c : std::vector<Case>{
             {0x7F, {0x7F}},
             {0x80, {0x80, 0x00}},
             {-0x80, {0x80}},
             {-0x81, {0x7F, 0xFF}},
             {0x7FFF, {0xFF, 0x7F}},
             {0x8000, {0x00, 0x80, 0x00}},
             {-0x800000, {0x00, 0x00, 0x80}},
             {0x800000, {0x00, 0x00, 0x80, 0x00}},
             {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
             {0x80000000LL, {0x00, 0x00, 0x00, 0x80, 0x00}},
             {-0x80000000000000LL, {0, 0, 0, 0, 0, 0, 0x80}},
             {0x80000000000000LL, {0, 0, 0, 0, 0, 0, 0x80, 0x00}},
             {INT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
         }) {
        // A first extent at 1000 (2 bytes), then one at 1000 + delta.
        auto list = ListOf<CNoneResidentNTFSDataRunList>(
            {{1000, 1}, {static_cast<int64_t>(static_cast<uint64_t>(1000) + static_cast<uint64_t>(c.delta)), 1}});
        // The second start was summed in uint64_t so that 1000 + INT64_MAX wraps instead of
        // overflowing a signed value; the delta from 1000 still comes out as INT64_MAX.
        std::unique_ptr<CPackedDataRun> packed = PackDataRuns(list.get());
        ASSERT_TRUE(packed);
        // 0x21 is the first run's header (a 2-byte offset and a 1-byte length), followed by length
        // 1 and start 1000 as 0xE8 0x03. The second header carries the offset width in its high
        // nibble and a 1-byte length in its low nibble.
        Bytes expected = {0x21, 0x01, 0xE8, 0x03, static_cast<uint8_t>((c.offsetField.size() << 4) | 1), 0x01};
        expected.insert(expected.end(), c.offsetField.begin(), c.offsetField.end());
        expected.push_back(0);
        EXPECT_EQ(packed->pairs, expected) << c.delta;
        EXPECT_EQ(ExtentsOf(*UnpackDataRuns(packed.get())), ExtentsOf(*list)) << c.delta;
    }
}

TEST(PackDataRunsTest, LengthWidths) {
    struct Case {
        uint64_t length;
        Bytes lengthField;
    };
    // Lengths still take a width whose top byte has its high bit clear, so 0x80 needs two bytes
    // and 0xFFFF three. From 0x8000000000000000 up, no ninth byte is added and the field stays at
    // eight.
    for (const Case& c : std::vector<Case>{{0, {0x00}},
                                           {0x7F, {0x7F}},
                                           {0x80, {0x80, 0x00}},
                                           {0xFFFF, {0xFF, 0xFF, 0x00}},
                                           {0x8000000000000000ULL, {0, 0, 0, 0, 0, 0, 0, 0x80}},
                                           {~uint64_t{0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}) {
        // A single sparse run has no offset field, so the header byte equals the length field's
        // width.
        auto list = ListOf<CRAWDataRunList>({{-1, c.length}});
        std::unique_ptr<CPackedDataRun> packed = PackDataRuns(list.get());
        ASSERT_TRUE(packed);
        Bytes expected = {static_cast<uint8_t>(c.lengthField.size())};
        expected.insert(expected.end(), c.lengthField.begin(), c.lengthField.end());
        expected.push_back(0);
        EXPECT_EQ(packed->pairs, expected) << c.length;
        EXPECT_EQ(ExtentsOf(*UnpackDataRuns(packed.get())), ExtentsOf(*list)) << c.length;
    }
}

// Whatever the source kind, the unpacked list is non-resident NTFS. The cases cover a backward
// jump, a jump to near INT64_MAX and back to 0, a zero-length sparse run, and a negative start
// other than -1.
TEST(PackDataRunsTest, RoundTripsEveryKindAsANonResidentList) {
    // A FAT chain, carved runs and runs with backward and far jumps come back as kind 2.
    std::vector<Extents> cases = {
        {{2, 40}},
        {{123456789, 7}, {5, 3}, {-1, 9}, {0x7FFFFFFFFFFFFFF0LL, 2}, {0, 1}},
        {{-1, 0}},
        {{-5, 3}, {9, 1}},
    };
    for (const Extents& extents : cases) {
        CFATDataRun fat;
        // The comparison is against the FAT list as AppendExtent left it, after any merging.
        for (const DataRunExtent& e : extents) fat.AppendExtent(e);
        std::unique_ptr<CPackedDataRun> packed = PackDataRuns(&fat);
        ASSERT_TRUE(packed);
        std::unique_ptr<IDataRunList> back = UnpackDataRuns(packed.get());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetKind(), IDataRunList::kNonResidentNtfs);
        EXPECT_EQ(ExtentsOf(*back), ExtentsOf(fat));
    }
}

TEST(PackDataRunsTest, ResidentListKeepsItsExtentAndTheLow16BitsOfItsValue) {
    CResidentNTFSDataRunList resident;
    resident.AddExtent(81234, 1, 0x12345);
    std::unique_ptr<CPackedDataRun> packed = PackDataRuns(&resident);
    ASSERT_TRUE(packed);
    // The packed form still holds the full value; the unpacked list keeps only the low 16 bits, so
    // 0x12345 & 0xFFFF = 0x2345.
    EXPECT_EQ(packed->residentValue, 0x12345u);
    std::unique_ptr<IDataRunList> back = UnpackDataRuns(packed.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetKind(), IDataRunList::kResidentNtfs);
    EXPECT_EQ(back->GetResidentValue(), 0x2345u);
    EXPECT_EQ(ExtentsOf(*back), (Extents{{81234, 1}}));
}

TEST(PackDataRunsTest, NothingToPackOrUnpack) {
    EXPECT_EQ(PackDataRuns(nullptr), nullptr);
    CFATDataRun empty;
    EXPECT_EQ(PackDataRuns(&empty), nullptr);
    EXPECT_EQ(UnpackDataRuns(nullptr), nullptr);
    // A default CPackedDataRun has no pair bytes and gives null, whereas one holding only the
    // terminator gives an empty list. A resident value with no run behind it is refused.
    CPackedDataRun none;
    EXPECT_EQ(UnpackDataRuns(&none), nullptr);
    CPackedDataRun residentWithoutRun{5, {0x00}};
    EXPECT_EQ(UnpackDataRuns(&residentWithoutRun), nullptr);
    CPackedDataRun terminatorOnly{0, {0x00}};
    std::unique_ptr<IDataRunList> list = UnpackDataRuns(&terminatorOnly);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->Extents().empty());
}

TEST(LoadFromMappingPairsTest, StopsAtTheFirstMalformedPairKeepingWhatCameBefore) {
    struct Case {
        const char* what;
        Bytes pairs;
        bool whole;
        Extents expected;
    };
    // The result is true when parsing reaches a zero terminator or uses up the byte count exactly.
    // It is false when a header asks for a field wider than allowed or one that runs past the
    // count, and in every case the extents parsed before stay in the list. Bytes after the
    // terminator are ignored; 0x91 asks for a 9-byte offset, and in 0x22 the four field bytes run
    // past the two that remain.
    for (const Case& c : std::vector<Case>{
             {"ends at the terminator", {0x11, 4, 10, 0x00, 0x11, 1, 1}, true, {{10, 4}}},
             {"ends at the count", {0x11, 4, 10, 0x01, 2}, true, {{10, 4}, {-1, 2}}},
             {"offset field of 9 bytes", {0x11, 4, 10, 0x91, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, false, {{10, 4}}},
             {"length field of 15 bytes", {0x11, 4, 10, 0x0F, 1, 0}, false, {{10, 4}}},
             {"pair past the count", {0x11, 4, 10, 0x22, 1, 0}, false, {{10, 4}}},
         }) {
        CNoneResidentNTFSDataRunList list;
        EXPECT_EQ(list.LoadFromMappingPairs(c.pairs.data(), c.pairs.size()), c.whole) << c.what;
        EXPECT_EQ(ExtentsOf(list), c.expected) << c.what;
    }
}

}  // namespace
