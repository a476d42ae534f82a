/*
 * Tests the NTFS file-record checks on real fixture records and on records made with
 * NtfsRecordBuilder: the header limits, the attribute walk, the name check, data-run collection
 * and the sectors-per-cluster estimates. Most tests that hand a record buffer to a check copy it
 * first and compare afterwards, because the check must give the bytes back exactly as they came,
 * whether it passes or fails. The fixture resets scan state to 512-byte sectors around each test,
 * because one estimate test switches to 4096-byte sectors partway through.
 */
#include "engine/ntfs/NtfsFileRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ntfs/NtfsFixtures.h"
#include "engine/ntfs/NtfsFixups.h"
#include "engine/ntfs/NtfsRecordBuilder.h"
#include "support/ScanStateReset.h"

namespace {

using Bytes = std::vector<uint8_t>;

ByteView View(const Bytes& b) { return ByteView(b.data(), b.size()); }

// Each fixture is one whole 1024-byte record, which the first test asserts.
const char* const kRealRecords[] = {"record_mft.bin",    "record_mftmirr.bin", "record_root.bin",
                                    "record_bitmap.bin", "record_photos.bin",  "record_img1.bin",
                                    "record_sparse.bin", "record_tiny.bin"};

class FileRecordTest : public ::testing::Test {
protected:
    // Reset on both sides so the 4096-byte sector size set late in one test never reaches the
    // next.
    void SetUp() override { ResetScanState(512); }
    void TearDown() override { ResetScanState(512); }
};

TEST_F(FileRecordTest, RealRecordsPassAndLeaveUnchanged) {
    for (const char* name : kRealRecords) {
        Bytes record = LoadNtfsFixture(name);
        ASSERT_EQ(record.size(), 1024u) << name;
        const Bytes onDisk = record;
        EXPECT_TRUE(IsValidFileRecord(record.data(), record.size())) << name;
        EXPECT_EQ(record, onDisk) << name;
    }
}

TEST_F(FileRecordTest, HeaderLimits) {
    // Offsets 41 and 257 fail while 42 and 256 pass; with the offset at 48, a count of 16 passes
    // and 17 fails.
    struct Case {
        uint16_t usaOffset;
        uint16_t usaCount;
        bool valid;
    };
    // The array is moved without moving its words: the stride ends then no longer match and
    // the record is walked as it stands, which it passes.
    for (Case c : {Case{41, 3, false}, Case{42, 3, true}, Case{256, 3, true}, Case{257, 3, false},
                   Case{48, 16, true}, Case{48, 17, false}}) {
        Bytes record = LoadNtfsFixture("record_mft.bin");
        // Offset 4 holds the update-sequence array offset and offset 6 its count, as the case
        // fields name them.
        PutU16(record, 4, c.usaOffset);
        PutU16(record, 6, c.usaCount);
        const Bytes before = record;
        EXPECT_EQ(IsValidFileRecord(record.data(), record.size()), c.valid)
            << "offset " << c.usaOffset << " count " << c.usaCount;
        EXPECT_EQ(record, before);
    }
    Bytes record = LoadNtfsFixture("record_mft.bin");
    record[0] = 'B';
    EXPECT_FALSE(IsValidFileRecord(record.data(), record.size()));
    // Too few bytes for a record header, so the check must refuse it before reading past the
    // buffer.
    EXPECT_FALSE(IsValidFileRecord(record.data(), 23));
    EXPECT_FALSE(IsValidFileRecord(nullptr, 1024));
}

TEST_F(FileRecordTest, MismatchedStrideEndsAreWalkedAsTheyStand) {
    Bytes record = LoadNtfsFixture("record_mft.bin");
    // Bytes 1022 and 1023 end the second 512-byte stride; after this write they no longer hold the
    // update sequence number.
    PutU16(record, 1022, 0x1234);
    const Bytes before = record;
    EXPECT_TRUE(IsValidFileRecord(record.data(), record.size()));
    EXPECT_EQ(record, before);
}

TEST_F(FileRecordTest, FailedWalkLeavesAFixedUpRecordExactlyAsItCame) {
    Bytes record = LoadNtfsFixture("record_root.bin");
    PutU32(record, 0x38 + 4, 0x2000);  // $STANDARD_INFORMATION longer than the record
    const Bytes before = record;
    // The fixups are first shown to check out, so the refusal that follows comes from the walk,
    // and the comparison proves the fixed-up bytes were restored on that failing path.
    ASSERT_TRUE(CheckFixups(record.data(), record.size()));
    EXPECT_FALSE(IsValidFileRecord(record.data(), record.size()));
    EXPECT_EQ(record, before);
}

TEST_F(FileRecordTest, RecordCutShortIsCheckedWithinTheBytesGiven) {
    // $MFT's attributes end before byte 512: its first half alone passes, and the second
    // stride, which is not in the buffer, is left alone.
    Bytes record = LoadNtfsFixture("record_mft.bin");
    const Bytes before = record;
    // Only the first stride is given, so the walk must stay within 512 bytes.
    EXPECT_TRUE(IsValidFileRecord(record.data(), 512));
    EXPECT_EQ(record, before);
    // The root folder's attributes run past 512 bytes.
    Bytes root = LoadNtfsFixture("record_root.bin");
    EXPECT_FALSE(IsValidFileRecord(root.data(), 512));
}

struct WalkCase {
    const char* what;
    Bytes record;
    bool valid;
};

// The builder places the first attribute at offset 56, which is why the patches below use 56 plus
// a field offset.
std::vector<WalkCase> WalkCases() {
    std::vector<WalkCase> cases;
    Bytes si(48, 0);
    cases.push_back({"plain record", NtfsRecordBuilder().Resident(0x10, si).FileName(u"a.jpg", 5).Build(), true});

    NtfsRecordBuilder zero;
    // An all-zero header of type 0 and length 0 is taken as the end of the walk, so the record
    // passes.
    zero.Resident(0x10, si).Raw(Bytes(24, 0));  // type 0, length 0, no value
    cases.push_back({"length 0 ends the walk", zero.Build(), true});

    NtfsRecordBuilder zeroValue;
    // Type 0x40 with length 0 at bytes 4..7, but a value length of 8 at byte 16 and a value offset
    // of 24 at byte 20: a zero length that still claims a value is refused.
    zeroValue.Resident(0x10, si).Raw({0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 24, 0, 0, 0});
    cases.push_back({"length 0 claiming a value", zeroValue.Build(), false});

    NtfsRecordBuilder past;
    past.Resident(0x10, si);
    Bytes pastRecord = past.Build();
    // The length becomes 976, so an attribute starting at 56 ends at 1032, 8 bytes past the
    // record.
    PutU32(pastRecord, 56 + 4, 1024 - 56 + 8);
    cases.push_back({"attribute running past the record", pastRecord, false});

    NtfsRecordBuilder value;
    value.Resident(0x10, si);
    Bytes valueRecord = value.Build();
    // The value length at attribute offset 16 becomes 49, one byte more than the 48 bytes built
    // in.
    PutU32(valueRecord, 56 + 16, 49);
    cases.push_back({"value longer than the attribute", valueRecord, false});

    NtfsRecordBuilder shortResident;
    // The attribute claims 16 bytes, fewer than the 24 a resident header needs.
    shortResident.Raw({0x10, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    cases.push_back({"resident header cut at 16 bytes", shortResident.Build(), false});

    NtfsRecordBuilder mp;
    // Mapping pair 0x11 means a one-byte length and a one-byte offset: 4 clusters at LCN 10, then
    // the 0 terminator; VCNs 0..3 match those 4 clusters.
    mp.NonResident(0x80, {0x11, 4, 10, 0}, 0, 3, 4096);
    Bytes mpRecord = mp.Build();
    // The mapping-pairs offset field sits at attribute offset 32; 73 points past the attribute's
    // end.
    PutU16(mpRecord, 56 + 32, 73);
    cases.push_back({"mapping pairs offset past the attribute", mpRecord, false});

    cases.push_back({"$DATA with valid pairs", NtfsRecordBuilder().NonResident(0x80, {0x11, 4, 10, 0}, 0, 3, 4096).Build(),
                     true});
    // The high nibble 5 of 0x51 gives a 5-byte LCN offset field, which the walk refuses in $DATA.
    cases.push_back({"$DATA with a 5-byte offset field",
                     NtfsRecordBuilder().NonResident(0x80, {0x51, 4, 1, 2, 3, 4, 5, 0}, 0, 3, 4096).Build(), false});
    // The same pairs under type 0xA0 pass, because pairs are checked only for $DATA.
    cases.push_back({"other attribute with bad pairs is not checked",
                     NtfsRecordBuilder().NonResident(0xA0, {0x51, 4, 1, 2, 3, 4, 5, 0}, 0, 3, 4096, 0).Build(), true});

    // Win32 names (namespace 1) may not hold characters Windows forbids; POSIX names
    // (namespace 0, what Linux writes for them) only may not hold '/'.
    auto named = [](const std::u16string& name, uint8_t nameSpace) {
        Bytes record = NtfsRecordBuilder().FileName(name, 5).Build();
        // The $FILE_NAME value starts at 56 + 24; its name length is at value offset 64 and its
        // namespace at 65, so at 56 + 88 and 56 + 89.
        record[56 + 89] = nameSpace;
        return record;
    };
    cases.push_back({"Win32 name with a colon", named(u"a:b", 1), false});
    cases.push_back({"Win32 name with a question mark", named(u"?", 1), false});
    cases.push_back({"POSIX name with a colon and a question mark", named(u"a:b?", 0), true});
    cases.push_back({"POSIX name with a slash", named(u"a/b", 0), false});
    NtfsRecordBuilder longName;
    longName.FileName(u"abc", 5);
    Bytes longNameRecord = longName.Build();
    longNameRecord[56 + 88] = 4;  // one unit more than the value holds
    cases.push_back({"name longer than its value", longNameRecord, false});

    // Attributes that reach exactly offset 1016 end the walk there; what lies at 1016 is
    // never read as a header.
    NtfsRecordBuilder full;
    // A 24-byte header plus 936 value bytes makes the attribute end exactly at 1016.
    full.Resident(0x10, Bytes(1016 - 56 - 24, 0x41));
    Bytes fullRecord = full.Build();
    // A type and an oversized length are planted at 1016; the record passes only if the walk stops
    // before reading them.
    PutU32(fullRecord, 1016, 0x30);
    PutU32(fullRecord, 1020, 0xFFFFFF);
    cases.push_back({"walk ends at 1016", fullRecord, true});
    return cases;
}

TEST_F(FileRecordTest, AttributeWalk) {
    for (WalkCase& c : WalkCases()) {
        // Each case is checked on a copy, so the comparison with c.record catches any byte the
        // check leaves changed.
        Bytes record = c.record;
        EXPECT_EQ(IsValidFileRecord(record.data(), record.size()), c.valid) << c.what;
        EXPECT_EQ(record, c.record) << c.what;
    }
}

TEST(IsValidNtfsNameTest, RefusesForbiddenCharactersBeforeTheEnd) {
    struct Case {
        std::u16string name;
        size_t units;
        bool valid;
    };
    // "ab:" with 2 units passes, showing that units past the count given are never looked at.
    for (const Case& c : {Case{u"photo.jpg", 9, true}, Case{u"a*b", 3, false}, Case{u"a|b", 3, false},
                          Case{u"a\"b", 3, false}, Case{u"a/b", 3, false}, Case{u"a\\b", 3, false},
                          Case{u"a<b", 3, false}, Case{u"a>b", 3, false}, Case{u"ab:", 2, true},
                          Case{std::u16string(u"a\0:", 3), 3, true}, Case{u"", 0, true}}) {
        Bytes bytes;
        // Each UTF-16 unit is written little-endian, low byte first, the byte order NTFS names
        // use.
        for (char16_t ch : c.name) {
            bytes.push_back(static_cast<uint8_t>(ch));
            bytes.push_back(static_cast<uint8_t>(ch >> 8));
        }
        EXPECT_EQ(IsValidNtfsName(View(bytes), c.units), c.valid);
    }
}

// $MFT of the image, as istat -r shows it: 2048-byte clusters, four runs. istat lists the
// last run only as far as the data size (93 clusters); the record allocates 100.
const std::vector<NtfsRun> kMftRuns = {{8, 0, 190}, {498, 190, 8}, {826, 198, 28}, {1976, 226, 100}};
// 653312 bytes is 319 clusters of 2048 bytes; the first three runs hold 226, leaving 93 of the
// last run's 100.
constexpr uint64_t kMftDataSize = 653312;

TEST_F(FileRecordTest, CollectsTheRunsOfRealRecords) {
    struct Case {
        const char* name;
        bool ok;
        std::vector<NtfsRun> runs;
        uint64_t dataSize;
    };
    std::vector<Case> cases = {
        {"record_mft.bin", true, kMftRuns, kMftDataSize},
        {"record_mftmirr.bin", true, {{4095, 0, 2}}, 4096},
        {"record_bitmap.bin", true, {{1038, 0, 1}}, 1024},
        {"record_img1.bin", true, {{5121, 0, 2}}, 3000},
        {"record_sparse.bin", true, {{-1, 0, 200}, {5127, 200, 4}}, 417792},
        {"record_photos.bin", true, {}, 0},  // a folder has no $DATA
        {"record_tiny.bin", false, {}, 0},   // resident data has no runs
    };
    for (const Case& c : cases) {
        Bytes record = LoadNtfsFixture(c.name);
        ScopedFixups fixups(record.data(), record.size());
        // Runs and size must come out the same whether or not the run check is on.
        for (bool check : {false, true}) {
            NtfsRunList runs;
            // Seeded with 7 so that a call which leaves the size untouched cannot match an
            // expected 0, such as the folder's.
            uint64_t dataSize = 7;
            EXPECT_EQ(CollectDataRuns(View(record), runs, check, &dataSize), c.ok) << c.name;
            EXPECT_EQ(runs.runs, c.runs) << c.name;
            if (c.ok) {
                EXPECT_EQ(dataSize, c.dataSize) << c.name;
            }
        }
    }
}

TEST_F(FileRecordTest, RunCheckComparesClustersWithTheVcnRange) {
    // The pairs hold 4 clusters but VCNs 0..4 span 5, so the checked call fails and the unchecked
    // one still collects the run.
    Bytes record = NtfsRecordBuilder().NonResident(0x80, {0x11, 4, 10, 0}, 0, 4, 8192).Build();
    NtfsRunList runs;
    EXPECT_FALSE(CollectDataRuns(View(record), runs, true));
    EXPECT_TRUE(CollectDataRuns(View(record), runs, false));
    EXPECT_EQ(runs.runs.size(), 1u);

    // A compressed attribute is not checked.
    record[56 + 12] = 1;
    runs.runs.clear();
    EXPECT_TRUE(CollectDataRuns(View(record), runs, true));
}

// The second $DATA is the named stream and is skipped; the third continues at VCN 4 with 6
// clusters at LCN 30, and its data size of 0 does not replace the 40960 from the first piece.
TEST_F(FileRecordTest, CollectsSeveralDataAttributesSkippingNamedOnes) {
    // A base record holding $DATA in two pieces, plus a named stream.
    Bytes record = NtfsRecordBuilder()
                       .NonResident(0x80, {0x11, 4, 10, 0}, 0, 3, 40960)
                       .NonResident(0x80, {0x11, 9, 99, 0}, 0, 8, 100, 3)
                       .NonResident(0x80, {0x11, 6, 30, 0}, 4, 9, 0)
                       .Build();
    NtfsRunList runs;
    uint64_t dataSize = 0;
    ASSERT_TRUE(CollectDataRuns(View(record), runs, true, &dataSize));
    std::vector<NtfsRun> expected = {{10, 0, 4}, {30, 4, 6}};
    EXPECT_EQ(runs.runs, expected);
    EXPECT_EQ(dataSize, 40960u);
    EXPECT_EQ(EstimateSectorsPerCluster(View(record)), 8);  // 40960 bytes in 10 clusters
}

TEST_F(FileRecordTest, EstimatesSectorsPerClusterFromRealRecords) {
    // 2048-byte clusters; $Bitmap's 1024 bytes fill only half of its one cluster.
    struct Case {
        const char* name;
        uint8_t sectorsPerCluster;
    };
    for (Case c : {Case{"record_mft.bin", 4}, Case{"record_img1.bin", 4}, Case{"record_sparse.bin", 4},
                   Case{"record_bitmap.bin", 2}}) {
        Bytes record = LoadNtfsFixture(c.name);
        const Bytes onDisk = record;
        EXPECT_EQ(EstimateScannedRecordSectorsPerCluster(record.data(), record.size()), c.sectorsPerCluster) << c.name;
        EXPECT_EQ(record, onDisk) << c.name;
    }
    Bytes tiny = LoadNtfsFixture("record_tiny.bin");
    // Resident data has no clusters and a folder has no $DATA, so both records give 0.
    EXPECT_EQ(EstimateScannedRecordSectorsPerCluster(tiny.data(), tiny.size()), 0);
    Bytes photos = LoadNtfsFixture("record_photos.bin");
    EXPECT_EQ(EstimateScannedRecordSectorsPerCluster(photos.data(), photos.size()), 0);

    // On a disk of 4096-byte sectors the same bytes make 1 sector per cluster.
    ResetScanState(4096);
    Bytes mft = LoadNtfsFixture("record_mft.bin");
    EXPECT_EQ(EstimateScannedRecordSectorsPerCluster(mft.data(), mft.size()), 1);
}

TEST_F(FileRecordTest, EstimatesFromOneAttribute) {
    Bytes root = LoadNtfsFixture("record_root.bin");
    ScopedFixups fixups(root.data(), root.size());
    // 139264 bytes of index in 68 clusters of 4 sectors.
    EXPECT_EQ(EstimateAttributeSectorsPerCluster(FindAttribute(View(root), kAttrIndexAllocation, 0)), 4);
    EXPECT_EQ(EstimateAttributeSectorsPerCluster(FindAttribute(View(root), kAttrIndexRoot, 0)), 0);

    // A data size of 0 gives nothing to divide, so the estimate is 0.
    Bytes empty = NtfsRecordBuilder().NonResident(0x80, {0x11, 4, 10, 0}, 0, 3, 0).Build();
    EXPECT_EQ(EstimateAttributeSectorsPerCluster(FindAttribute(View(empty), kAttrData, 0)), 0);
    Bytes zeroRuns = NtfsRecordBuilder().NonResident(0x80, {0x00}, 0, 3, 4096).Build();
    EXPECT_EQ(EstimateAttributeSectorsPerCluster(FindAttribute(View(zeroRuns), kAttrData, 0)), 0);
    // 2^30 bytes in one cluster would be 2^21 sectors per cluster, far beyond 128, so the estimate
    // is 0.
    Bytes huge = NtfsRecordBuilder().NonResident(0x80, {0x11, 1, 10, 0}, 0, 0, 1u << 30).Build();
    EXPECT_EQ(EstimateAttributeSectorsPerCluster(FindAttribute(View(huge), kAttrData, 0)), 0);
}

TEST(RoundSectorsPerClusterTest, RoundsUpToAClusterSize) {
    struct Case {
        uint64_t in;
        uint8_t out;
    };
    // Values round up to the next power of two; 0 stays 0, and anything above 128, up to all ones,
    // gives 0.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{4, 4}, Case{5, 8}, Case{8, 8}, Case{9, 16},
                   Case{17, 32}, Case{33, 64}, Case{64, 64}, Case{65, 128}, Case{128, 128}, Case{129, 0},
                   Case{~uint64_t{0}, 0}}) {
        EXPECT_EQ(RoundSectorsPerCluster(c.in), c.out) << c.in;
    }
}

}  // namespace
