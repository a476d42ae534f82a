// NTFS candidate partitions: made from one piece of evidence, saved and loaded again; and
// the volume label read from the real images.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/SectionFile.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/ntfs/NtfsImages.h"
#include "engine/ntfs/NtfsVolumeLabel.h"
#include "support/MemoryImageDevice.h"

namespace {

TEST(CreateNtfsCandidateTest, StartLiesWholeClustersBeforeTheEvidence) {
    struct Case {
        uint8_t spc;
        uint64_t sector, lcn;
        bool made;
        uint64_t start;
    };
    const Case cases[] = {
        {8, 1000, 4, true, 968},  // 32 sectors before
        {8, 1000, 0, false, 0},   // the volume would start at the evidence
        {8, 20, 4, false, 0},     // 32 sectors before sector 20
        {1, 8, 8, true, 0},       // exactly 8 sectors before, at sector 0
        {1, 100, 7, false, 0},    // fewer than 8 sectors before
        {0, 100, 20, false, 0},   // no cluster size
        {128, 100, ~uint64_t{0} / 64, false, 0},  // an offset that would wrap
    };
    for (const Case& c : cases) {
        auto made = CreateNtfsCandidate(c.spc, 0x08, c.sector, c.lcn, 10000);
        ASSERT_EQ(made != nullptr, c.made) << c.sector << " " << c.lcn;
        if (!made) continue;
        EXPECT_EQ(made->m_nFirstSector, c.start);
        EXPECT_EQ(made->m_nFileSystemType, 4u);
        EXPECT_EQ(made->m_nEvidenceFlags, 0x08u);
        EXPECT_EQ(made->m_nClusters, (10000 - c.start) / c.spc);
        EXPECT_EQ(made->m_nSize, made->m_nClusters * c.spc);
        EXPECT_EQ(made->m_nScore, 1u);
    }
}

using NtfsCandidatePayloadTest = SectionFileTest;

TEST_F(NtfsCandidatePayloadTest, EveryAddedFieldRoundTrips) {
    CSearchedNTFSPartitionInfo saved;
    saved.m_nFileSystemType = 4;
    saved.m_nSectorsPerCluster = 8;
    saved.m_nFirstSector = 2048;
    saved.m_nSize = 5000000000ull;
    saved.m_nVolumeSerial = 0x1122334455667788ull;
    saved.m_nEvidenceFlags = 0xC5;
    saved.m_bMftStartKnown = 1;
    saved.m_nClusters = 625000000;
    saved.m_nLogFileHitSectors = 0;
    saved.m_nAttrDefHitSectors = 5;
    saved.m_nUpCaseHitSectors = 256;
    saved.m_nMftStartSector = 2048 + 32;
    saved.m_nLogFileRecordSector = 2048 + 36;
    saved.m_nAttrDefRecordSector = 2048 + 40;
    saved.m_nUpCaseRecordSector = 2048 + 52;
    saved.m_nBitmapSectors = 123456;
    WriteSection([&](IRSData& s) { saved.Save(s); });
    Bytes payload = Payload(CSearchedPartitionInfo::kSavedSize + CSearchedNTFSPartitionInfo::kNtfsSavedSize);
    // The constant 2 after the serial number.
    EXPECT_EQ(payload[CSearchedPartitionInfo::kSavedSize + 8], 2);

    ReadSection([&](IRSData& s) {
        CSearchedNTFSPartitionInfo loaded;
        loaded.Load(s);
        EXPECT_EQ(loaded.m_nSize, 5000000000ull & 0xFFFFFFFFull);  // the base keeps 32 bits
        EXPECT_EQ(loaded.m_nVolumeSerial, saved.m_nVolumeSerial);
        EXPECT_EQ(loaded.m_nEvidenceFlags, saved.m_nEvidenceFlags);
        EXPECT_EQ(loaded.m_bMftStartKnown, 1u);
        EXPECT_EQ(loaded.m_nClusters, saved.m_nClusters);
        EXPECT_EQ(loaded.m_nLogFileHitSectors, 0u);
        EXPECT_EQ(loaded.m_nAttrDefHitSectors, 5u);
        EXPECT_EQ(loaded.m_nUpCaseHitSectors, 256u);
        EXPECT_EQ(loaded.m_nMftStartSector, saved.m_nMftStartSector);
        EXPECT_EQ(loaded.m_nLogFileRecordSector, saved.m_nLogFileRecordSector);
        EXPECT_EQ(loaded.m_nAttrDefRecordSector, saved.m_nAttrDefRecordSector);
        EXPECT_EQ(loaded.m_nUpCaseRecordSector, saved.m_nUpCaseRecordSector);
        EXPECT_EQ(loaded.m_nBitmapSectors, saved.m_nBitmapSectors);
        EXPECT_EQ(loaded.GetKind(), CSearchedPartitionInfo::kNtfs);
    });
}

class VolumeLabelTest : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(VolumeLabelTest, LabelIsWhatTheVolumeWasMadeWith) {
    const auto [name, bps] = GetParam();
    CDataBase::GetInstance()->m_nBytesPerSector = bps;
    MemoryImageDevice device(Gunzip(kFixtures + name + ".img.gz"), bps);
    ASSERT_GT(device.GetSectorCount(), 0u);
    std::vector<uint8_t> boot(device.Bytes().begin(), device.Bytes().begin() + 512);
    char label[kVolumeLabelBytes + 1] = {};
    ASSERT_TRUE(ReadVolumeLabel(&device, 0, boot.data(), label));
    EXPECT_STREQ(label, name);

    // A boot sector claiming huge records reads a 1,024-byte record, which on 512-byte
    // sectors is still the right one.
    boot[64] = 0x7F;
    std::memset(label, 0, sizeof label);
    ASSERT_TRUE(ReadVolumeLabel(&device, 0, boot.data(), label));
    if (bps == 512) {
        EXPECT_STREQ(label, name);
    }

    // The $MFT beyond the device: the read fails.
    boot[64] = 0xF6;
    for (int i = 0; i < 8; ++i) boot[48 + i] = uint8_t(device.GetSectorCount() >> (8 * i));
    EXPECT_FALSE(ReadVolumeLabel(&device, 0, boot.data(), label));
}

INSTANTIATE_TEST_SUITE_P(Images, VolumeLabelTest,
                         ::testing::Values(std::make_pair("ntfs512", 512), std::make_pair("ntfs4096", 4096)));

// 1,024-byte records on 4096-byte sectors: record 3 ($Volume) is read from byte 3072 of the
// MFT's first sector. The ntfs512 volume's boot sector is made to name 4096-byte sectors of
// one cluster each (its clusters are 4 KiB), so that its bytes read as such a disk.
TEST(VolumeLabelSmallRecordsTest, LabelIsReadFromItsOffsetInTheSector) {
    CDataBase::GetInstance()->m_nBytesPerSector = 4096;
    MemoryImageDevice device(Gunzip(kFixtures + "ntfs512.img.gz"), 4096);
    ASSERT_GT(device.GetSectorCount(), 0u);
    std::vector<uint8_t> boot(device.Bytes().begin(), device.Bytes().begin() + 512);
    ASSERT_EQ(boot[64], 0xF6);  // 2^10-byte records
    boot[11] = 0x00;
    boot[12] = 0x10;
    boot[13] = 1;
    char label[kVolumeLabelBytes + 1] = {};
    ASSERT_TRUE(ReadVolumeLabel(&device, 0, boot.data(), label));
    EXPECT_STREQ(label, "ntfs512");
}

}  // namespace
