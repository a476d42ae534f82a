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

// One $ATTRIBUTE_LIST entry of `bytes` bytes for $DATA in `record` that states `length`.
Bytes ListEntry(uint64_t record, uint16_t length, size_t bytes = 32) {
    Bytes e(bytes, 0);
    e[0] = static_cast<uint8_t>(kData);
    e[4] = static_cast<uint8_t>(length);
    e[5] = static_cast<uint8_t>(length >> 8);
    for (int i = 0; i < 6; ++i) e[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(record >> (8 * i));
    return e;
}

Bytes Joined(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Entries 5 bytes apart, each overlapping the next: a nonzero type, a length of 5, and a record
// number (made of the following entries' bytes) that differs from entry to entry.
Bytes FiveByteSteps(size_t bytes) {
    Bytes out(bytes, 0);
    for (size_t i = 0; 5 * i + 5 <= bytes; ++i) {
        const size_t at = 5 * i;
        out[at + 1] = static_cast<uint8_t>(i);
        out[at + 2] = static_cast<uint8_t>(i >> 8);
        out[at + 3] = 1;
        out[at + 4] = 5;
    }
    return out;
}

TEST_F(MftRecordSetTest, AttributeListWalkStopsAtImpossibleEntryLengths) {
    struct Case {
        const char* what;
        Bytes list;
        std::vector<uint64_t> records;
    };
    const std::vector<Case> cases = {
        {"entries of the smallest real length", Joined({ListEntry(7, 32), ListEntry(9, 0x1A, 0x1A), ListEntry(11, 32)}), {7, 9, 11}},
        {"an entry one byte short of that", Joined({ListEntry(7, 32), ListEntry(9, 0x19), ListEntry(11, 32)}), {7}},
        {"an entry longer than the bytes left", Joined({ListEntry(7, 32), ListEntry(9, 0x40)}), {7}},
        {"overlapping 5-byte entries after a real one", Joined({ListEntry(7, 32), FiveByteSteps(600)}), {7}},
        {"overlapping 5-byte entries only", FiveByteSteps(600), {}},
    };
    for (const Case& c : cases) {
        Bytes base = FileRecordMaker(1024, 5).Resident(kList, c.list).Build();
        auto segments = ReadAttributeListSegments(base.data(), base.size(), 0, 8, &device);
        std::vector<uint64_t> records;
        if (segments)
            for (const MftSegment& s : *segments) records.push_back(s.recordNumber);
        EXPECT_EQ(records, c.records) << c.what;
    }
}

// A non-resident list of 256 KiB (the most that is read) in cluster 50 onwards.
Bytes LargestListRecord(const Bytes& list) {
    return FileRecordMaker().NonResident(kList, {0x11, 0x40, 0x32, 0x00}, 63, 256 * 1024, list.size(), list.size()).Build();
}

TEST_F(MftRecordSetTest, LargestAttributeListsStayWithinTheSegmentCap) {
    // 5-byte steps over the whole list would name some 52,000 records; the walk stops at the
    // first of them.
    Bytes list = Joined({ListEntry(7, 32), FiveByteSteps(256 * 1024 - 32)});
    Place(400, list);
    Bytes base = LargestListRecord(list);
    auto segments = ReadAttributeListSegments(base.data(), base.size(), 0, 8, &device);
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(*segments, (MftSegmentList{{MftSegment::kUnlocated, 7}}));

    // The densest list a real entry length allows names each of its records, and however many
    // that is, the list stays loadable from a scan-state file.
    list.clear();
    for (uint64_t r = 0; list.size() + 0x1A <= 256 * 1024; ++r) {
        const Bytes e = ListEntry(100 + r, 0x1A, 0x1A);
        list.insert(list.end(), e.begin(), e.end());
    }
    list.resize(256 * 1024, 0);
    Place(400, list);
    base = LargestListRecord(list);
    segments = ReadAttributeListSegments(base.data(), base.size(), 0, 8, &device);
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(segments->size(), 256u * 1024 / 0x1A);
    EXPECT_EQ(segments->back().recordNumber, 100u + 256 * 1024 / 0x1A - 1);
    EXPECT_LE(segments->size(), kMaxMftSegments);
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
