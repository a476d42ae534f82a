#include "engine/ntfs/NtfsFileData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

}  // namespace
