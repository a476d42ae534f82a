#include "engine/ntfs/MftRecordSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/ntfs/FileRecordMaker.h"
#include "support/MemoryDevice.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kData = 0x80;
constexpr uint32_t kList = 0x20;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 512-byte-sector disk holding a volume at sector 0 with 8 sectors per cluster.
class MftRecordSetTest : public ::testing::Test {
protected:
    void SetUp() override { CDataBase::GetInstance()->m_nBytesPerSector = 512; }
    void Place(uint64_t sector, const Bytes& bytes) {
        std::memcpy(device.Bytes().data() + sector * 512, bytes.data(), bytes.size());
    }
    MemoryDevice device{20000};
};

// $MFT at LCN 10 (sector 80) for two clusters: record r lies at sector 80 + 2r.
NtfsRunList MftRuns() {
    NtfsRunList runs;
    runs.runs.push_back({10, 0, 2});
    return runs;
}

TEST_F(MftRecordSetTest, AttributeListSegmentsAreFoundLocatedAndFiltered) {
    // Record 5 lists attributes in itself, in record 7 (twice) and in record 9.
    const Bytes list = FileRecordMaker::AttributeList({{0x10, 5}, {0x30, 7}, {kData, 7}, {kData, 9}});
    Bytes base = FileRecordMaker(1024, 5).Resident(kList, list).Build();
    const Bytes before = base;
    auto segments = ReadAttributeListSegments(base.data(), base.size(), 0, 8, &device);
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(base, before);  // fix-ups put back
    ASSERT_EQ(segments->size(), 3u);
    EXPECT_EQ((*segments)[0], (MftSegment{MftSegment::kUnlocated, 5}));
    EXPECT_EQ((*segments)[1].recordNumber, 7u);
    EXPECT_EQ((*segments)[2].recordNumber, 9u);
    // Record 9 (sector offset 18, VCN 2) lies past the two clusters of $MFT.
    LocateSegments(*segments, 8, 0, MftRuns());
    EXPECT_EQ((*segments)[0].sector, 90u);
    EXPECT_EQ((*segments)[1].sector, 94u);
    EXPECT_EQ((*segments)[2].sector, MftSegment::kUnlocated);
    DropUnusableSegments(*segments, 90);
    ASSERT_EQ(segments->size(), 1u);
    EXPECT_EQ((*segments)[0], (MftSegment{94, 7}));

    // A record without a list, and a non-resident list whose initialized size is 0.
    Bytes plain = FileRecordMaker().Resident(kData, Text("x")).Build();
    EXPECT_EQ(ReadAttributeListSegments(plain.data(), plain.size(), 0, 8, &device), nullptr);
    Bytes empty = FileRecordMaker().NonResident(kList, {0x11, 0x01, 0x20, 0x00}, 0, 4096, 4096, 0).Build();
    EXPECT_EQ(ReadAttributeListSegments(empty.data(), empty.size(), 0, 8, &device), nullptr);
}

TEST_F(MftRecordSetTest, NonResidentAttributeListIsReadFromItsRuns) {
    // The list lives in cluster 50 (sector 400).
    Bytes list = FileRecordMaker::AttributeList({{kData, 12}, {kData, 13}});
    Place(400, list);
    Bytes base = FileRecordMaker().NonResident(kList, {0x11, 0x01, 0x32, 0x00}, 0, 4096, list.size(), list.size()).Build();
    auto segments = ReadAttributeListSegments(base.data(), base.size(), 0, 8, &device);
    ASSERT_NE(segments, nullptr);
    ASSERT_EQ(segments->size(), 2u);
    EXPECT_EQ((*segments)[1].recordNumber, 13u);
}

TEST_F(MftRecordSetTest, AttributesAreLookedUpAcrossTheRecords) {
    Bytes base = FileRecordMaker(1024, 5).Resident(kList, FileRecordMaker::AttributeList({{kData, 7}})).Resident(kData, Text("named"), u"s").Build();
    const Bytes before = base;
    // Record 6 is damaged; record 7 holds two $DATA attributes.
    Place(92, Bytes(1024, 0xAB));
    Place(94, FileRecordMaker(1024, 7).Resident(kData, Text("one")).Resident(kData, Text("two")).Build());
    const MftSegmentList segments{{92, 6}, {94, 7}, {MftSegment::kUnlocated, 8}};
    {
        MftRecordSet set(base.data(), base.size(), 90, &device, &segments);
        ASSERT_TRUE(set.IsValid());
        uint64_t sector = 0;
        NtfsAttribute a = set.FindAttributeAnywhere(kData, 0, &sector);
        EXPECT_EQ(sector, 90u);
        EXPECT_EQ(a.NameLength(), 1);
        a = set.FindAttributeAnywhere(kData, 2, &sector);
        ASSERT_TRUE(a);
        EXPECT_EQ(sector, 94u);
        EXPECT_EQ(std::string(a.Value().Data(), a.Value().Data() + a.Value().Size()), "two");
        EXPECT_FALSE(set.FindAttributeAnywhere(kData, 3));
    }
    EXPECT_EQ(base, before);  // the base record's fix-ups are put back when the set ends

    Bytes junk(1024, 0x11);
    MftRecordSet bad(junk.data(), junk.size(), 90, &device, &segments);
    EXPECT_FALSE(bad.IsValid());
    EXPECT_FALSE(bad.FindAttributeAnywhere(kData, 0));
}

}  // namespace
