#include "engine/ntfs/NtfsAttribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ntfs/NtfsFixtures.h"
#include "engine/ntfs/NtfsFixups.h"
#include "engine/ntfs/NtfsRecordBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

ByteView View(const Bytes& b) { return ByteView(b.data(), b.size()); }

// A real record with its fix-ups applied, as the readers see it.
Bytes FixedUp(const char* name) {
    Bytes record = LoadNtfsFixture(name);
    EXPECT_TRUE(ApplyFixups(record.data(), record.size())) << name;
    return record;
}

TEST(FindAttributeTest, ReadsTheAttributesOfRealRecords) {
    Bytes mft = FixedUp("record_mft.bin");
    NtfsAttribute data = FindAttribute(View(mft), kAttrData, 0);
    ASSERT_TRUE(data);
    EXPECT_EQ(data.Offset(), 0x100u);
    EXPECT_EQ(data.Length(), 0x58u);
    EXPECT_TRUE(data.IsNonResident());
    EXPECT_TRUE(data.HasSoundHeader());
    EXPECT_EQ(data.FirstVcn(), 0u);
    EXPECT_EQ(data.LastVcn(), 325u);
    EXPECT_EQ(data.DataSize(), 653312u);
    EXPECT_EQ(data.InitializedSize(), 653312u);
    EXPECT_EQ(data.MappingPairs().Size(), 0x58u - 64);
    EXPECT_TRUE(data.Value().Empty());
    EXPECT_FALSE(FindAttribute(View(mft), kAttrData, 1));

    NtfsAttribute name = FindAttribute(View(mft), kAttrFileName, 0);
    ASSERT_TRUE(name);
    EXPECT_EQ(name.FileNameParent(), 5u);
    EXPECT_TRUE(FileNameEquals(name, u"$MFT"));
    EXPECT_FALSE(FileNameEquals(name, u"$mft"));
    EXPECT_FALSE(FileNameEquals(name, u"$MF"));
    EXPECT_FALSE(FileNameEquals(name, u"$MFTX"));
    EXPECT_FALSE(FileNameEquals(data, u"$MFT"));

    Bytes tiny = FixedUp("record_tiny.bin");
    NtfsAttribute value = FindAttribute(View(tiny), kAttrData, 0);
    ASSERT_TRUE(value);
    ByteView text = value.Value();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.Data()), text.Size()), "hello\n");
    EXPECT_TRUE(FileNameEquals(FindAttribute(View(tiny), kAttrFileName, 0), u"tiny.txt"));
    EXPECT_EQ(FindAttribute(View(FixedUp("record_img1.bin")), kAttrFileName, 0).FileNameParent(), 64u);
}

TEST(FindAttributeTest, CountsMatchesFromZero) {
    Bytes record = NtfsRecordBuilder()
                       .FileName(u"LONGNA~1.JPG", 5)
                       .Resident(0x10, Bytes(48, 0))
                       .FileName(u"long name.jpg", 5)
                       .Build();
    EXPECT_TRUE(FileNameEquals(FindAttribute(View(record), kAttrFileName, 0), u"LONGNA~1.JPG"));
    EXPECT_TRUE(FileNameEquals(FindAttribute(View(record), kAttrFileName, 1), u"long name.jpg"));
    EXPECT_FALSE(FindAttribute(View(record), kAttrFileName, 2));
    EXPECT_EQ(CountAttributes(View(record), kAttrFileName), 2u);
}

TEST(FindAttributeTest, StopsAtBrokenHeadersAndNeverReadsAt1016) {
    // Length 0 ends the walk for both readers.
    NtfsRecordBuilder zero;
    zero.Resident(0x10, Bytes(48, 0)).Raw(Bytes(24, 0)).FileName(u"after", 5);
    Bytes zeroRecord = zero.Build();
    EXPECT_FALSE(FindAttribute(View(zeroRecord), kAttrFileName, 0));
    EXPECT_EQ(CountAttributes(View(zeroRecord), kAttrFileName), 0u);

    // A header whose length runs past the record is not handed out.
    Bytes past = NtfsRecordBuilder().Resident(0x10, Bytes(48, 0)).FileName(u"x", 5).Build();
    PutU32(past, 56 + 4, 2000);
    EXPECT_FALSE(FindAttribute(View(past), kAttrStandardInformation, 0));
    EXPECT_FALSE(FindAttribute(View(past), kAttrFileName, 0));

    // Attributes filling the record up to 1016: the header placed at 1016 is not seen.
    NtfsRecordBuilder full;
    full.Resident(0x10, Bytes(1016 - 56 - 24, 0));
    Bytes fullRecord = full.Build();
    PutU32(fullRecord, 1016, 0x30);
    PutU32(fullRecord, 1020, 8);
    EXPECT_FALSE(FindAttribute(View(fullRecord), 0x30, 0));
    EXPECT_EQ(CountAttributes(View(fullRecord), 0x30), 0u);

    // A record cut short: nothing outside the bytes given is read.
    Bytes record = FixedUp("record_mft.bin");
    EXPECT_FALSE(FindAttribute(ByteView(record.data(), 0x100 + 0x57), kAttrData, 0));
    EXPECT_TRUE(FindAttribute(ByteView(record.data(), 0x100 + 0x58), kAttrData, 0));
    EXPECT_EQ(CountAttributes(ByteView(record.data(), 20), kAttrData), 0u);
}

TEST(CountAttributesTest, WalksPastTheEndMarkerUntilALongOrEmptyHeader) {
    // Count goes on behind the end marker (it only stops on lengths); a header above 1000 bytes
    // is counted and ends the count.
    NtfsRecordBuilder b;
    b.Resident(0x10, Bytes(48, 0)).Raw({0xFF, 0xFF, 0xFF, 0xFF, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    b.Raw({0x30, 0, 0, 0, 0xE9, 0x03, 0, 0});  // length 1001
    b.Raw(Bytes(8, 0)).FileName(u"beyond", 5);
    Bytes record = b.Build();
    EXPECT_EQ(CountAttributes(View(record), kAttrFileName), 1u);
    EXPECT_FALSE(FindAttribute(View(record), kAttrFileName, 0));

    Bytes root = FixedUp("record_root.bin");
    EXPECT_EQ(CountAttributes(View(root), kAttrIndexAllocation), 1u);
    EXPECT_EQ(CountAttributes(View(root), kAttrData), 0u);
}

TEST(AttributeTest, ValuesAndNamesMustLieInside) {
    NtfsRecordBuilder b;
    b.FileName(u"abc", 5);
    Bytes record = b.Build();
    {
        NtfsAttribute name = FindAttribute(View(record), kAttrFileName, 0);
        EXPECT_TRUE(name.HoldsFileName());
        EXPECT_EQ(name.FileName().Size(), 6u);
    }
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;
    };
    for (Case c : {Case{"name one unit longer", 88, 4, 1}, Case{"value offset after the parent", 20, 32, 2},
                   Case{"value past the attribute", 16, 200, 4}, Case{"non-resident", 8, 1, 1}}) {
        Bytes damaged = record;
        size_t at = 56 + c.offset;
        if (c.width == 1) damaged[at] = static_cast<uint8_t>(c.value);
        if (c.width == 2) PutU16(damaged, at, static_cast<uint16_t>(c.value));
        if (c.width == 4) PutU32(damaged, at, c.value);
        NtfsAttribute name = FindAttribute(View(damaged), kAttrFileName, 0);
        ASSERT_TRUE(name) << c.what;
        EXPECT_FALSE(name.HoldsFileName()) << c.what;
        EXPECT_TRUE(name.FileName().Empty()) << c.what;
        EXPECT_EQ(name.FileNameParent(), ~uint64_t{0}) << c.what;
        EXPECT_FALSE(FileNameEquals(name, u"abc")) << c.what;
    }
}

TEST(AppendAttributeRunsTest, TakesUnnamedNonResidentAttributesOnly) {
    Bytes mft = FixedUp("record_mft.bin");
    NtfsRunList runs;
    uint64_t firstVcn = 9;
    uint64_t dataSize = 9;
    ASSERT_TRUE(AppendAttributeRuns(FindAttribute(View(mft), kAttrData, 0), runs, &firstVcn, &dataSize));
    EXPECT_EQ(firstVcn, 0u);
    EXPECT_EQ(dataSize, 653312u);
    EXPECT_EQ(runs.runs.size(), 4u);
    EXPECT_EQ(TotalRunClusters(runs), 326u);

    // The root folder's index allocation is named $I30; tiny.txt's data is resident.
    Bytes root = FixedUp("record_root.bin");
    NtfsRunList none;
    EXPECT_FALSE(AppendAttributeRuns(FindAttribute(View(root), kAttrIndexAllocation, 0), none, &firstVcn, &dataSize));
    EXPECT_FALSE(AppendAttributeRuns(FindAttribute(View(FixedUp("record_tiny.bin")), kAttrData, 0), none, nullptr,
                                     nullptr));
    EXPECT_FALSE(AppendAttributeRuns(NtfsAttribute(), none, nullptr, nullptr));
    EXPECT_TRUE(none.Empty());

    // An extension piece starting at VCN 40; one without mapping pairs gives data size 0.
    Bytes ext = NtfsRecordBuilder().NonResident(0x80, {0x11, 2, 10, 0}, 40, 41, 999).Build();
    ASSERT_TRUE(AppendAttributeRuns(FindAttribute(View(ext), kAttrData, 0), none, &firstVcn, &dataSize));
    EXPECT_EQ(firstVcn, 40u);
    EXPECT_EQ(dataSize, 999u);
    EXPECT_EQ(none.runs[0], (NtfsRun{10, 40, 2}));
    // Without mapping pairs (their offset at the attribute's end) a $DATA fails the run-list
    // syntax; another type gives its first VCN and a data size of 0.
    PutU16(ext, 56 + 32, 72);
    EXPECT_FALSE(AppendAttributeRuns(FindAttribute(View(ext), kAttrData, 0), none, &firstVcn, &dataSize));
    PutU32(ext, 56, kAttrIndexAllocation);
    EXPECT_TRUE(AppendAttributeRuns(FindAttribute(View(ext), kAttrIndexAllocation, 0), none, &firstVcn, &dataSize));
    EXPECT_EQ(firstVcn, 40u);
    EXPECT_EQ(dataSize, 0u);
    EXPECT_EQ(none.runs.size(), 1u);
}

TEST(IndexRootParentTest, RealFolders) {
    // photos holds img1..3, whose entries all name record 64 as their parent.
    Bytes photos = FixedUp("record_photos.bin");
    EXPECT_EQ(GetIndexRootParent(FindAttribute(View(photos), kAttrIndexRoot, 0)), 64u);
    // The root folder's index root holds only the pointer to its index blocks.
    Bytes root = FixedUp("record_root.bin");
    EXPECT_EQ(GetIndexRootParent(FindAttribute(View(root), kAttrIndexRoot, 0)), ~uint64_t{0});
    EXPECT_EQ(GetIndexRootParent(NtfsAttribute()), ~uint64_t{0});
}

// An $INDEX_ROOT value: 16 bytes of root header, the index header, then the entries.
Bytes IndexRootValue(const std::vector<Bytes>& entries) {
    Bytes value(32, 0);
    size_t total = 16;
    for (const Bytes& e : entries) total += e.size();
    PutU32(value, 16, 16);
    PutU32(value, 20, static_cast<uint32_t>(total));
    PutU32(value, 24, static_cast<uint32_t>(total));
    for (const Bytes& e : entries) value.insert(value.end(), e.begin(), e.end());
    return value;
}

Bytes FileEntry(uint64_t parent, uint8_t nameUnits = 1) {
    Bytes e((82 + 2 * nameUnits + 7) & ~size_t{7}, 0);
    PutU16(e, 8, static_cast<uint16_t>(e.size()));
    PutU16(e, 10, static_cast<uint16_t>(66 + 2 * nameUnits));
    PutU32(e, 16, static_cast<uint32_t>(parent));
    PutU16(e, 20, static_cast<uint16_t>(parent >> 32));
    PutU64(e, 56, 4096);
    PutU64(e, 64, 100);
    e[80] = nameUnits;
    e[82] = 'a';
    return e;
}

Bytes LastEntry() {
    Bytes e(16, 0);
    PutU16(e, 8, 16);
    PutU16(e, 12, 2);
    return e;
}

uint64_t ParentOf(const Bytes& value) {
    Bytes record = NtfsRecordBuilder().Resident(kAttrIndexRoot, value).Build();
    return GetIndexRootParent(FindAttribute(View(record), kAttrIndexRoot, 0));
}

TEST(IndexRootParentTest, Entries) {
    const uint64_t kNone = ~uint64_t{0};
    EXPECT_EQ(ParentOf(IndexRootValue({LastEntry()})), kNone);
    EXPECT_EQ(ParentOf(IndexRootValue({FileEntry(0x123456789AULL), FileEntry(0x123456789AULL), LastEntry()})),
              0x123456789AULL);
    EXPECT_EQ(ParentOf(IndexRootValue({FileEntry(70), FileEntry(71), LastEntry()})), kNone);

    // The visit stops at a file entry without a name or whose allocated size is below its
    // size; what was visited before stands.
    Bytes unnamed = FileEntry(71);
    unnamed[80] = 0;
    EXPECT_EQ(ParentOf(IndexRootValue({FileEntry(70), unnamed, LastEntry()})), 70u);
    Bytes shrunk = FileEntry(71);
    PutU64(shrunk, 56, 10);
    EXPECT_EQ(ParentOf(IndexRootValue({FileEntry(70), shrunk, LastEntry()})), 70u);
    EXPECT_EQ(ParentOf(IndexRootValue({shrunk, FileEntry(70), LastEntry()})), kNone);

    // Entries with the sub-node flag alone are taken without the file-name tests.
    Bytes node(24, 0);
    PutU16(node, 8, 24);
    PutU16(node, 12, 1);
    PutU32(node, 16, 70);
    EXPECT_EQ(ParentOf(IndexRootValue({node, FileEntry(70), LastEntry()})), 70u);
}

TEST(IndexRootParentTest, EntriesStayInsideTheValue) {
    const uint64_t kNone = ~uint64_t{0};
    // An entry whose length runs past the value.
    Bytes longEntry = FileEntry(70);
    PutU16(longEntry, 8, 0x400);
    EXPECT_EQ(ParentOf(IndexRootValue({longEntry})), kNone);

    // A total that claims more than the value holds.
    Bytes value = IndexRootValue({FileEntry(70), LastEntry()});
    PutU32(value, 20, static_cast<uint32_t>(value.size()));
    EXPECT_EQ(ParentOf(value), kNone);

    // A first-entry offset far outside the value, and one that wraps in 32 bits.
    for (uint32_t first : {0x10000u, 0xFFFFFFF0u}) {
        Bytes far = IndexRootValue({FileEntry(70), LastEntry()});
        PutU32(far, 16, first);
        EXPECT_EQ(ParentOf(far), kNone) << first;
    }

    // A total below 16 visits nothing.
    Bytes small = IndexRootValue({FileEntry(70), LastEntry()});
    PutU32(small, 20, 8);
    EXPECT_EQ(ParentOf(small), kNone);

    // A non-resident index root is not read.
    Bytes record = NtfsRecordBuilder().NonResident(kAttrIndexRoot, {0x11, 1, 1, 0}, 0, 0, 8).Build();
    EXPECT_EQ(GetIndexRootParent(FindAttribute(View(record), kAttrIndexRoot, 0)), kNone);
}

}  // namespace

namespace {

// A 4,096-byte record (as on disks with 4096-byte sectors) whose $DATA follows 2,000 bytes of
// other attributes: the walks reach it when the view holds the whole record, and stop at
// offset 1016 of a 1,024-byte view, as ever.
TEST(AttributeWalkLimitTest, FourKilobyteRecordsAreWalkedWhole) {
    Bytes record(4096, 0);
    PutU32(record, 0, 0x454C4946);
    PutU16(record, 20, 56);
    PutU32(record, 28, 4096);  // bytes allocated for the record
    size_t pos = 56;
    for (int i = 0; i < 20; ++i, pos += 104) {
        PutU32(record, pos, 0x40);  // $OBJECT_ID-like filler, 80-byte values
        PutU32(record, pos + 4, 104);
        PutU32(record, pos + 16, 80);
        PutU16(record, pos + 20, 24);
    }
    PutU32(record, pos, 0x80);
    PutU32(record, pos + 4, 32);
    PutU32(record, pos + 16, 5);
    PutU16(record, pos + 20, 24);
    PutU32(record, pos + 32, 0xFFFFFFFF);
    ASSERT_GT(pos, 2000u);
    EXPECT_TRUE(FindAttribute(View(record), 0x80, 0));
    EXPECT_EQ(CountAttributes(View(record), 0x40), 20u);
    EXPECT_FALSE(FindAttribute(ByteView(record.data(), 1024), 0x80, 0));
    // A header claiming more than the view holds keeps the 1,024-byte limit.
    EXPECT_EQ(AttributeWalkLimit(ByteView(record.data(), 2048)), kAttributeWalkLimit);
    PutU32(record, 28, 1 << 20);
    EXPECT_FALSE(FindAttribute(View(record), 0x80, 0));
}

}  // namespace
