// The saved form of a tree root, through a real scan-state file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "disk/CDataBase.h"
#include "engine/model/CRootNode.h"
#include "engine/model/root_node_info.h"
#include "engine/state/IRSException.h"
#include "engine/model/SectionFile.h"

namespace {

// Reads four bytes at `at` as a 32-bit value with the first byte lowest.
uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Writes v into four bytes at `at`, lowest byte first, the inverse of Le32At.
void PutLe32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The fixture sets the shared database's current device name, which Save writes into the payload.
// TearDown clears it again so later tests start without one.
class RootPayloadTest : public SectionFileTest {
protected:
    void SetUp() override {
        SectionFileTest::SetUp();
        db->m_strCurrentDeviceName = "Disk 1 (USB)";
    }
    void TearDown() override {
        db->m_strCurrentDeviceName.clear();
        SectionFileTest::TearDown();
    }

    // The payload of a root saved with the current device name; the section holds exactly
    // `size` bytes.
    Bytes Saved(CRootNode& root, size_t size) {
        WriteSection([&](IRSData& s) { EXPECT_EQ(root.Save(s), 1); });
        Bytes out(size);
        ReadSection([&](IRSData& s) {
            s.Read(out.data(), size);
            EXPECT_TRUE(NextReadFails(s));
        });
        return out;
    }

    // The code of the stream failure that loading the section into `root` ends with.
    int LoadErrorCode(CRootNode& root) {
        try {
            ReadSection([&](IRSData& s) { root.Load(s); });
        } catch (const IRSException& e) {
            return e.GetErrorCode();
        }
        return 0;
    }

    CDataBase* db = CDataBase::GetInstance();
};

// The payload is 64 fixed bytes followed by the device name and the volume name, neither with a
// zero. The fixed part holds the file count at 0 and zero at 4. The total bytes are split at 8 and
// 12, so 0x123456789 becomes 0x23456789 and 0x1. Bytes 16 through 39 are zeros. The start sector
// is at 40 and 44, sectors per cluster at 48, the kind at 52, and the two name lengths at 56 and
// 60.
TEST_F(RootPayloadTest, RoundTripKeepsEverythingButTheCheckedCounts) {
    CRootNode root;
    root.SetPosition(2048, 8);
    root.SetFileSystemType(4);
    root.SetVolumeName("DATA");
    root.Statistics().nFileCount = 7;
    root.Statistics().nCheckedFileCount = 5;
    root.Statistics().nTotalBytes = 0x123456789ull;
    root.Statistics().nCheckedBytes = 999;

    // The size 64 + 12 + 4 covers the fixed part, the 12-character device name and the 4-character
    // volume name.
    const Bytes bytes = Saved(root, 64 + 12 + 4);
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
    ReadSection([&](IRSData& s) { EXPECT_EQ(loaded.Load(s), 1); });
    RootStatistics stats;
    loaded.GetStatistics(&stats);
    EXPECT_EQ(stats.nFileCount, 7u);
    // Only zeros were stored for the checked counts, so they load as 0.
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

// With both names empty the payload is only the 64 fixed bytes. Loading it drops the target's old
// volume name and leaves no saved device name.
TEST_F(RootPayloadTest, EmptyNamesAreLeftOut) {
    db->m_strCurrentDeviceName.clear();
    CRootNode root;
    root.SetPosition(0, 1);
    root.SetFileSystemType(8);
    Saved(root, 64);

    CRootNode loaded;
    loaded.SetVolumeName("old name");
    ReadSection([&](IRSData& s) { loaded.Load(s); });
    EXPECT_EQ(loaded.GetVolumeName(), nullptr);  // the old name is dropped
    EXPECT_EQ(loaded.GetVolumeNameLength(), 0u);
    EXPECT_EQ(loaded.GetSavedDeviceName(), nullptr);
    EXPECT_EQ(loaded.GetFileSystemType(), 8);
}

TEST_F(RootPayloadTest, AVeryLongDeviceNameIsSavedCutToWhatALoadAccepts) {
    db->m_strCurrentDeviceName.assign(400, 'd');
    CRootNode root;
    // A 400-character device name is saved as its first kMaxDeviceNameLength characters, with that
    // length at byte 60, so a load accepts it.
    const Bytes bytes = Saved(root, 64 + CRootNode::kMaxDeviceNameLength);
    EXPECT_EQ(Le32At(bytes, 60), CRootNode::kMaxDeviceNameLength);
    CRootNode loaded;
    ReadSection([&](IRSData& s) { loaded.Load(s); });
    EXPECT_EQ(std::string(loaded.GetSavedDeviceName()), std::string(CRootNode::kMaxDeviceNameLength, 'd'));
}

struct DamageCase {
    const char* what;
    size_t offset;      // where the damage is written, or the new length when cutting
    uint32_t value;
    bool cut;
};

class DamagedRootPayloadTest : public RootPayloadTest, public ::testing::WithParamInterface<DamageCase> {};

// Each case alters a valid 80-byte payload, either by overwriting one length field or by cutting
// it. Load throws kRSErrorCutShort, and the target keeps its name, kind 0 and zero file count. The
// cuts fall in the fixed part (30), the device name (bytes 64..75) and the volume name (bytes
// 76..79).
TEST_P(DamagedRootPayloadTest, IsRefusedWithoutChangingTheRoot) {
    CRootNode root;
    root.SetFileSystemType(4);
    root.SetVolumeName("DATA");
    root.Statistics().nFileCount = 3;
    Bytes bytes = Saved(root, 64 + 12 + 4);
    const DamageCase& c = GetParam();
    if (c.cut)
        bytes.resize(c.offset);
    else
        PutLe32At(bytes, c.offset, c.value);
    WriteBytes(bytes);

    CRootNode loaded;
    loaded.SetVolumeName("kept");
    EXPECT_EQ(LoadErrorCode(loaded), kRSErrorCutShort);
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
        // Replaces every character that is not a letter or digit with an underscore, since gtest
        // parameter names may hold only those and underscores.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace

namespace {

// A plain node and a result root's record store nothing; the section stays empty.
TEST_F(RootPayloadTest, PlainNodesAndRootRecordsWriteNothing) {
    // Neither object writes anything, and both Save and Load return 0. The section stays empty, so
    // the first real read fails.
    CNode plain;
    root_node_info record("Disk 1");
    WriteSection([&](IRSData& s) {
        EXPECT_EQ(plain.Save(s), 0);
        EXPECT_EQ(record.Save(s), 0);
    });
    ReadSection([&](IRSData& s) {
        EXPECT_EQ(plain.Load(s), 0);
        EXPECT_EQ(record.Load(s), 0);
        EXPECT_TRUE(NextReadFails(s));
    });
}

}  // namespace
