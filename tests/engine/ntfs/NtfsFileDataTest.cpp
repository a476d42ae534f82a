#include "engine/ntfs/NtfsFileData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/ntfs/CNTFSFileProperties.h"
#include "engine/ntfs/MftRecordSet.h"
#include "engine/ntfs/FileRecordMaker.h"
#include "support/MemoryDevice.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kData = 0x80;
constexpr uint32_t kList = 0x20;
constexpr uint32_t kEfs = 0x100;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 512-byte-sector disk with a volume at sector 0 of 8 sectors per cluster, and a tree of
// one root and one file whose record names an MFT record at a chosen sector.
class NtfsFileDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDataBase::GetInstance()->m_nBytesPerSector = 512;
        root.reset(AllocateRootNode());
        root->SetPosition(0, 8);
        file = CreateNode();
        root->AddChild(file);
        auto* record = CreateNTFSFileProperties();
        file->SetRecord(std::unique_ptr<iFileInformation>(record));
        props = record;
    }
    void Place(uint64_t sector, const Bytes& bytes) {
        std::memcpy(device.Bytes().data() + sector * 512, bytes.data(), bytes.size());
    }
    void NameRecord(uint64_t sector, std::unique_ptr<MftSegmentList> segments = nullptr) {
        CNTFSFileProperties::Description d;
        d.name = "f.bin";
        d.recordReference = sector;
        d.sectorsPerCluster = 8;
        props->Fill(d);
        props->SetSegments(std::move(segments));
    }

    MemoryDevice device{20000};
    std::unique_ptr<CRootNode> root;
    CNode* file = nullptr;
    CNTFSFileProperties* props = nullptr;
};

TEST_F(NtfsFileDataTest, ResidentDataUpToFourKilobytes) {
    Bytes value(4096);
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 13);
    Place(100, FileRecordMaker(8192).Resident(kData, value).Build());
    NameRecord(100);
    Bytes out(kResidentDataCapacity);
    size_t length = 0;
    ASSERT_TRUE(ReadResidentData(file, &device, &length, out.data()));
    EXPECT_EQ(length, 4096u);
    EXPECT_EQ(out, value);

    value.push_back(1);
    Place(100, FileRecordMaker(8192).Resident(kData, value).Build());
    EXPECT_FALSE(ReadResidentData(file, &device, &length, out.data()));
    // A named stream is not the file's data.
    Place(100, FileRecordMaker().Resident(kData, Text("named"), u"s").Build());
    EXPECT_FALSE(ReadResidentData(file, &device, &length, out.data()));
}

TEST_F(NtfsFileDataTest, NothingForFoldersRootsAndOtherSectorSizes) {
    Place(100, FileRecordMaker().Resident(kData, Text("x")).Build());
    NameRecord(100);
    Bytes out(kResidentDataCapacity);
    size_t length = 0;
    EXPECT_FALSE(ReadResidentData(root.get(), &device, &length, out.data()));
    CDataBase::GetInstance()->m_nBytesPerSector = 2048;
    EXPECT_FALSE(ReadResidentData(file, &device, &length, out.data()));
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    CNTFSFileProperties::Description d;
    d.name = "dir";
    d.attributes = 0x10;
    d.recordReference = 100;
    props->Fill(d);
    EXPECT_FALSE(ReadResidentData(file, &device, &length, out.data()));
    // A damaged record (no "FILE") gives nothing.
    NameRecord(300);
    EXPECT_FALSE(ReadResidentData(file, &device, &length, out.data()));
}

TEST_F(NtfsFileDataTest, DataInAnExtensionRecordIsFoundThroughTheSegments) {
    Place(90, FileRecordMaker(1024, 5).Resident(kList, FileRecordMaker::AttributeList({{kData, 7}})).Build());
    // Record 6 is damaged; record 7 holds a named stream and then the unnamed data.
    Place(92, Bytes(1024, 0xAB));
    Place(94, FileRecordMaker(1024, 7).Resident(kData, Text("stream"), u"ads").Resident(kData, Text("hello")).Build());
    auto segments = std::make_unique<MftSegmentList>(MftSegmentList{{92, 6}, {94, 7}});
    NameRecord(90, std::move(segments));
    Bytes out(kResidentDataCapacity);
    size_t length = 0;
    ASSERT_TRUE(ReadResidentData(file, &device, &length, out.data()));
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(length)), "hello");

    auto set = OpenFileRecordSet(file, &device);
    ASSERT_NE(set, nullptr);
    uint64_t sector = 0;
    EXPECT_TRUE(set->FindAttributeAnywhere(kData, 1, &sector));
    EXPECT_EQ(sector, 94u);
    EXPECT_FALSE(set->FindAttributeAnywhere(kData, 2));
    EXPECT_TRUE(set->FindAttributeAnywhere(kList, 0, &sector));
    EXPECT_EQ(sector, 90u);
}

// FindUnnamedData as a loop over FindAttributeAnywhere numbers the $DATA attributes: the
// answer a single walk over the records must keep.
NtfsAttribute UnnamedDataByIndex(MftRecordSet& set, uint64_t* sector) {
    for (size_t n = 0;; ++n) {
        const NtfsAttribute data = set.FindAttributeAnywhere(kData, n, sector);
        if (!data || data.NameLength() == 0) return data;
    }
}

std::string ValueText(const NtfsAttribute& a) {
    return a ? std::string(a.Value().Data(), a.Value().Data() + a.Value().Size()) : std::string("(none)");
}

TEST_F(NtfsFileDataTest, UnnamedDataIsTheFirstInTheNumberingOfAllDataAttributes) {
    const auto named = [](FileRecordMaker m, const char* s) { return m.Resident(kData, Text(s), u"s"); };
    const Bytes endMarker;  // an attribute of type 0xFFFFFFFF ends FindAttribute's walk, not the count
    struct Case {
        const char* what;
        Bytes base;
        std::vector<Bytes> extensions;  // records 6, 7, ... at sectors 92, 94, ...
        std::string expected;
        uint64_t sector;
    };
    const std::vector<Case> cases = {
        {"after a named stream in the base record",
         named(FileRecordMaker(1024, 5), "a").Resident(kData, Text("base")).Build(),
         {FileRecordMaker(1024, 6).Resident(kData, Text("ext")).Build()}, "base", 90},
        {"past a damaged extension record and named streams",
         named(FileRecordMaker(1024, 5), "a").Build(),
         {Bytes(1024, 0xAB), named(named(FileRecordMaker(1024, 7), "b"), "c").Build(),
          FileRecordMaker(1024, 8).Resident(kData, Text("ext")).Build()},
         "ext", 96},
        {"only in an extension record",
         FileRecordMaker(1024, 5).Resident(0x10, Bytes(48, 0)).Build(),
         {FileRecordMaker(1024, 6).Resident(kData, Text("ext")).Build()}, "ext", 92},
        {"counted past the base record's end marker: the numbering ends there",
         named(FileRecordMaker(1024, 5), "a").Resident(kAttrEnd, endMarker).Resident(kData, Text("hidden")).Build(),
         {FileRecordMaker(1024, 6).Resident(kData, Text("ext")).Build()}, "(none)", 0},
        {"counted past an extension record's end marker: the numbering ends there",
         named(FileRecordMaker(1024, 5), "a").Build(),
         {named(FileRecordMaker(1024, 6), "b").Resident(kAttrEnd, endMarker).Resident(kData, Text("hidden")).Build(),
          FileRecordMaker(1024, 7).Resident(kData, Text("ext")).Build()},
         "(none)", 0},
        {"named streams only",
         named(FileRecordMaker(1024, 5), "a").Build(),
         {named(named(FileRecordMaker(1024, 6), "b"), "c").Build()}, "(none)", 0},
    };
    for (const Case& c : cases) {
        MftSegmentList segments;
        for (size_t i = 0; i < c.extensions.size(); ++i) {
            Place(92 + 2 * i, c.extensions[i]);
            segments.push_back({92 + 2 * i, 6 + i});
        }
        MftRecordSet set(c.base, 90, &device, &segments);
        ASSERT_TRUE(set.IsValid()) << c.what;
        const NtfsAttribute found = FindUnnamedData(set);
        uint64_t sector = 0;
        const NtfsAttribute byIndex = UnnamedDataByIndex(set, &sector);
        EXPECT_EQ(ValueText(found), c.expected) << c.what;
        EXPECT_EQ(ValueText(byIndex), c.expected) << c.what;
        EXPECT_EQ(found.Bytes().Data(), byIndex.Bytes().Data()) << c.what;
        uint64_t firstSector = 0;
        set.FindFirstAttribute(kData, [](const NtfsAttribute& a) { return a.NameLength() == 0; }, &firstSector);
        if (found) {
            EXPECT_EQ(firstSector, c.sector) << c.what;
            EXPECT_EQ(sector, c.sector) << c.what;
        }
    }
}

TEST_F(NtfsFileDataTest, ThousandsOfRecordsOfNamedStreamsAreEachWalkedOnce) {
    // 3,000 segments name records that hold 28 named $DATA each: counted one by one through
    // FindAttributeAnywhere, that would be some 84,000 lookups over 3,000 records each.
    FileRecordMaker full(1024, 7);
    for (int i = 0; i < 28; ++i) full.Resident(kData, Bytes{}, u"s");
    Place(94, full.Build());
    Place(96, FileRecordMaker(1024, 8).Resident(kData, Text("end")).Build());
    const Bytes base = FileRecordMaker(1024, 5).Resident(kData, Text("a"), u"s").Build();
    MftSegmentList segments;
    for (uint64_t i = 0; i < 3000; ++i) segments.push_back({94, 100 + i});
    {
        MftRecordSet set(base, 90, &device, &segments);
        EXPECT_FALSE(FindUnnamedData(set));
        // A count and a search per record at most.
        EXPECT_LE(set.RecordWalks(), 2 * (segments.size() + 1));
    }
    segments.push_back({96, 8});
    MftRecordSet set(base, 90, &device, &segments);
    EXPECT_EQ(ValueText(FindUnnamedData(set)), "end");
    EXPECT_LE(set.RecordWalks(), 2 * (segments.size() + 1));
}

Bytes EfsStream(uint64_t stated, size_t size) {
    Bytes s(size);
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<uint8_t>(i * 7 + 3);
    for (int i = 0; i < 8; ++i) s[i] = static_cast<uint8_t>(stated >> (8 * i));
    return s;
}

TEST_F(NtfsFileDataTest, EfsStreamLongerThanTheBufferYieldsItsFirst64KiB) {
    // 70,000 bytes in 18 clusters from LCN 1000: one extent larger than the buffer.
    const Bytes stream = EfsStream(70000, 70000);
    Place(8000, stream);
    const Bytes pairs = {0x21, 0x12, 0xE8, 0x03, 0x00};
    Place(100, FileRecordMaker().Resident(kData, Text("x")).NonResident(kEfs, pairs, 17, 73728, 70000, 70000, u"$EFS").Build());
    NameRecord(100);
    Bytes out(kAttributeValueCapacity);
    size_t length = 0;
    ASSERT_TRUE(ReadEfsStream(file, &device, &length, out.data()));
    EXPECT_EQ(length, 65536u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), stream.begin()));

    Place(8000, EfsStream(69999, 70000));
    EXPECT_FALSE(ReadEfsStream(file, &device, &length, out.data()));

    // A resident stream checks against its value length.
    Place(100, FileRecordMaker().Resident(kEfs, EfsStream(300, 300), u"$EFS").Build());
    ASSERT_TRUE(ReadEfsStream(file, &device, &length, out.data()));
    EXPECT_EQ(length, 300u);
}

TEST_F(NtfsFileDataTest, SparseExtentsOfAnAttributeReadAsZeros) {
    Place(800, Bytes(4096, 0x5A));       // cluster 100
    Place(0, Bytes(16384, 0x77));        // what a sparse run would read if taken for LCN -1 or 0
    // Two sparse clusters, then cluster 100.
    const Bytes pairs = {0x01, 0x02, 0x11, 0x01, 0x64, 0x00};
    Bytes record = FileRecordMaker().NonResident(kEfs, pairs, 2, 12288, 12288, 12288, u"$EFS").Build();
    Bytes out(kAttributeValueCapacity, 0xEE);
    size_t length = 0;
    auto set = std::make_unique<MftRecordSet>(record.data(), record.size(), 0, &device, nullptr);
    ASSERT_TRUE(set->IsValid());
    const NtfsAttribute attr = set->FindAttributeAnywhere(kEfs, 0);
    ASSERT_TRUE(ReadAttributeValue(attr, &length, out.data(), 0, 8, &device));
    EXPECT_EQ(length, 12288u);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 8192, 0), 8192);
    EXPECT_EQ(std::count(out.begin() + 8192, out.begin() + 12288, 0x5A), 4096);
    set.reset();
    EXPECT_EQ(record, FileRecordMaker().NonResident(kEfs, pairs, 2, 12288, 12288, 12288, u"$EFS").Build());
}

// Four 1,024-byte records to a 4096-byte sector (a volume formatted on a disk of 512-byte
// sectors): the file's record and its extension records are each cut out of their sector at
// their own offset, and an extension record whose header names another record is not used.
TEST_F(NtfsFileDataTest, RecordsSharingA4096ByteSectorAreReadAtTheirOwnOffsets) {
    CDataBase::GetInstance()->m_nBytesPerSector = 4096;
    MemoryDevice disk(200, 4096);
    // $MFT at LCN 10, one sector per cluster: record r lies at sector 10 + r / 4, byte (r % 4) x 1024.
    NtfsRunList mft;
    mft.runs.push_back({10, 0, 4});
    auto put = [&](uint64_t r, const Bytes& b) { std::memcpy(disk.Bytes().data() + 10 * 4096 + r * 1024, b.data(), b.size()); };
    Bytes base = FileRecordMaker(1024, 5).Resident(kList, FileRecordMaker::AttributeList({{0x30, 5}, {kData, 6}, {kData, 7}})).Build();
    base[29] = 0x04;  // 1,024 bytes allocated
    put(4, FileRecordMaker(1024, 4).Resident(kData, Text("four")).Build());
    put(5, base);
    put(6, FileRecordMaker(1024, 99).Resident(kData, Text("stale")).Build());
    put(7, FileRecordMaker(1024, 7).Resident(kData, Text("seven")).Build());

    auto segments = ReadAttributeListSegments(base.data(), base.size(), 0, 1, &disk);
    ASSERT_NE(segments, nullptr);
    LocateSegments(*segments, 1, 0, mft, 1024);
    EXPECT_EQ(*segments, (MftSegmentList{{11, 5}, {11, 6}, {11, 7}}));
    // The base record goes; the others in its sector stay.
    DropUnusableSegments(*segments, 11, 1024, 1024);
    EXPECT_EQ(*segments, (MftSegmentList{{11, 6}, {11, 7}}));
    NameRecord(MakeRecordReference(11, 1024), std::move(segments));
    EXPECT_EQ(RecordReferenceSector(props->GetRecordReference()), 11u);
    size_t length = 0;
    uint8_t data[kResidentDataCapacity];
    ASSERT_TRUE(ReadResidentData(file, &disk, &length, data));
    EXPECT_EQ(std::string(data, data + length), "seven");

    // A reference to a record in the middle of a 512-byte sector comes from a damaged file.
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    Place(11, base);
    NameRecord(11);
    EXPECT_NE(OpenFileRecordSet(file, &device), nullptr);
    NameRecord(MakeRecordReference(11, 1024));
    EXPECT_EQ(OpenFileRecordSet(file, &device), nullptr);
}

}  // namespace
