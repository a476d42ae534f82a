// The saved form of a tree root, through a real scan-state file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "disk/CDataBase.h"
#include "engine/model/CRootNode.h"
#include "engine/state/IRSException.h"
#include "PayloadFile.h"

namespace {

using Bytes = PayloadFile::Bytes;

class RootPayloadTest : public ::testing::Test {
protected:
    void SetUp() override { db->m_strCurrentDeviceName = "Disk 1 (USB)"; }
    void TearDown() override { db->m_strCurrentDeviceName.clear(); }

    // A root saved with the current device name.
    Bytes Saved(CRootNode& root) {
        file.Write([&](IRSData& s) { EXPECT_EQ(root.Save(s), 1); });
        return file.ReadBytes();
    }

    CDataBase* db = CDataBase::GetInstance();
    PayloadFile file;
};

TEST_F(RootPayloadTest, RoundTripKeepsEverythingButTheCheckedCounts) {
    CRootNode root;
    root.SetPosition(2048, 8);
    root.SetFileSystemType(4);
    root.SetVolumeName("DATA");
    root.Statistics().nFileCount = 7;
    root.Statistics().nCheckedFileCount = 5;
    root.Statistics().nTotalBytes = 0x123456789ull;
    root.Statistics().nCheckedBytes = 999;

    const Bytes bytes = Saved(root);
    ASSERT_EQ(bytes.size(), 64u + 12 + 4);
    EXPECT_EQ(Le32At(bytes, 0), 7u);
    EXPECT_EQ(Le32At(bytes, 4), 0u);  // the checked-file count is not stored
    EXPECT_EQ(Le32At(bytes, 8), 0x23456789u);
    EXPECT_EQ(Le32At(bytes, 12), 0x1u);
    for (size_t i = 16; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;  // checked bytes and reserved
    EXPECT_EQ(Le32At(bytes, 40), 2048u);
    EXPECT_EQ(Le32At(bytes, 44), 0u);
    EXPECT_EQ(Le32At(bytes, 48), 8u);
    EXPECT_EQ(Le32At(bytes, 52), 4u);
    EXPECT_EQ(Le32At(bytes, 56), 4u);   // name length
    EXPECT_EQ(Le32At(bytes, 60), 12u);  // device-name length
    EXPECT_EQ(std::string(bytes.begin() + 64, bytes.begin() + 76), "Disk 1 (USB)");
    EXPECT_EQ(std::string(bytes.begin() + 76, bytes.end()), "DATA");

    CRootNode loaded;
    file.Read([&](IRSData& s) { EXPECT_EQ(loaded.Load(s), 1); });
    RootStatistics stats;
    loaded.GetStatistics(&stats);
    EXPECT_EQ(stats.nFileCount, 7u);
    EXPECT_EQ(stats.nCheckedFileCount, 0u);
    EXPECT_EQ(stats.nTotalBytes, 0x123456789ull);
    EXPECT_EQ(stats.nCheckedBytes, 0u);
    uint64_t start = 0;
    int32_t spc = 0;
    loaded.GetPosition(&start, &spc);
    EXPECT_EQ(start, 2048u);
    EXPECT_EQ(spc, 8);
    EXPECT_EQ(loaded.GetFileSystemType(), 4);
    EXPECT_STREQ(loaded.GetVolumeName(), "DATA");
    EXPECT_EQ(loaded.GetVolumeNameLength(), 4u);
    EXPECT_STREQ(loaded.GetSavedDeviceName(), "Disk 1 (USB)");
}

TEST_F(RootPayloadTest, EmptyNamesAreLeftOut) {
    db->m_strCurrentDeviceName.clear();
    CRootNode root;
    root.SetPosition(0, 1);
    root.SetFileSystemType(8);
    EXPECT_EQ(Saved(root).size(), 64u);

    CRootNode loaded;
    loaded.SetVolumeName("old name");
    file.Read([&](IRSData& s) { loaded.Load(s); });
    EXPECT_EQ(loaded.GetVolumeName(), nullptr);  // the old name is dropped
    EXPECT_EQ(loaded.GetVolumeNameLength(), 0u);
    EXPECT_EQ(loaded.GetSavedDeviceName(), nullptr);
    EXPECT_EQ(loaded.GetFileSystemType(), 8);
}

TEST_F(RootPayloadTest, AVeryLongDeviceNameIsSavedCutToWhatALoadAccepts) {
    db->m_strCurrentDeviceName.assign(400, 'd');
    CRootNode root;
    const Bytes bytes = Saved(root);
    EXPECT_EQ(Le32At(bytes, 60), CRootNode::kMaxDeviceNameLength);
    CRootNode loaded;
    file.Read([&](IRSData& s) { loaded.Load(s); });
    EXPECT_EQ(std::string(loaded.GetSavedDeviceName()), std::string(CRootNode::kMaxDeviceNameLength, 'd'));
}

struct DamageCase {
    const char* what;
    size_t offset;      // where the damage is written, or the new length when cutting
    uint32_t value;
    bool cut;
};

class DamagedRootPayloadTest : public RootPayloadTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedRootPayloadTest, IsRefusedWithoutChangingTheRoot) {
    CRootNode root;
    root.SetFileSystemType(4);
    root.SetVolumeName("DATA");
    root.Statistics().nFileCount = 3;
    Bytes bytes = Saved(root);
    const DamageCase& c = GetParam();
    if (c.cut)
        bytes.resize(c.offset);
    else
        PutLe32At(bytes, c.offset, c.value);
    file.WriteBytes(bytes);

    CRootNode loaded;
    loaded.SetVolumeName("kept");
    EXPECT_EQ(file.ReadErrorCode([&](IRSData& s) { loaded.Load(s); }), kRSErrorCutShort);
    EXPECT_STREQ(loaded.GetVolumeName(), "kept");
    EXPECT_EQ(loaded.GetFileSystemType(), 0);
    RootStatistics stats;
    loaded.GetStatistics(&stats);
    EXPECT_EQ(stats.nFileCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRootPayloadTest,
    ::testing::Values(DamageCase{"name longer than a volume name", 56, 41, false},
                      DamageCase{"name length of 4 GiB", 56, 0xFFFFFFFF, false},
                      DamageCase{"device name longer than a root's name", 60, 260, false},
                      DamageCase{"device name length of 4 GiB", 60, 0xFFFFFFFF, false},
                      DamageCase{"cut inside the fixed fields", 30, 0, true},
                      DamageCase{"cut inside the device name", 70, 0, true},
                      DamageCase{"cut inside the name", 78, 0, true}),
    [](const ::testing::TestParamInfo<DamageCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
