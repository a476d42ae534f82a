// Disks and their volumes listed from images made with sfdisk, sgdisk, mkfs.fat and mkntfs,
// presented as physical drives.
#include "disk/DiskEnumeration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DiskImageFiles.h"
#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/FileSystemKind.h"
#include "disk/VolumeRecord.h"
#include "platform/DiskCatalog.h"

namespace {

struct Expected {
    int disk;
    uint64_t first;
    uint64_t count;
    int kind;
    const char* label;
    const char* displayName;
};

class DiskEnumerationTest : public ::testing::Test {
protected:
    void TearDown() override {
        ClearDeviceLists();
        platform::DiskCatalog::ClearImages();
    }

    // Registers the images as the machine's only drives and lists everything on them.
    void Enumerate(const std::vector<std::pair<std::string, uint32_t>>& images) {
        for (const auto& [name, sectorSize] : images) {
            files_.push_back(std::make_unique<UnpackedDiskImage>(name));
            ASSERT_FALSE(files_.back()->Path().empty()) << name;
            platform::DiskCatalog::RegisterImage(files_.back()->Path(), sectorSize);
        }
        ClearDeviceLists();
        EnumeratePhysicalDisks();
        EnumerateVolumes();
    }

    void ExpectVolumes(const std::vector<Expected>& expected) {
        CDataBase* db = CDataBase::GetInstance();
        ASSERT_EQ(db->m_VolumeList.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const VolumeRecord& v = *db->m_VolumeList[i];
            const Expected& e = expected[i];
            EXPECT_EQ(v.kind, 0);
            EXPECT_EQ(v.extents[0].disk, db->m_DiskList[size_t(e.disk)].get());
            EXPECT_EQ(v.extents[0].firstSector, e.first);
            EXPECT_EQ(v.extents[0].sectorCount, e.count);
            EXPECT_EQ(v.extents[1].disk, nullptr);
            ASSERT_NE(v.device, nullptr);
            EXPECT_EQ(v.device->GetSectorCount(), e.count);
            EXPECT_EQ(v.fileSystemKind, e.kind);
            EXPECT_STREQ(v.label, e.label);
            EXPECT_EQ(GetPartitionDisplayName(&v), e.displayName);
            EXPECT_EQ(v.usb, 0);
            EXPECT_EQ(v.mountPoint, "") << "images are mounted nowhere";
            EXPECT_EQ(v.driveLetter, 0);
        }
    }

    std::vector<std::unique_ptr<UnpackedDiskImage>> files_;
};

TEST_F(DiskEnumerationTest, ListsMbrGptAndWholeDiskVolumesOfEveryDrive) {
    Enumerate({{"mbr.img.gz", 512}, {"gpt.img.gz", 512}, {"superfloppy.img.gz", 512}, {"gpt4096.img.gz", 4096}});
    CDataBase* db = CDataBase::GetInstance();
    ASSERT_EQ(db->m_DiskList.size(), 4u) << "drive numbers past the registered images do not open";
    ExpectVolumes({
        // MBR: the primary, then the logical drives of the extended partition's chain. mkntfs
        // gives NTFS one sector less than its partition (the backup boot sector lies behind it),
        // and the window is cut to what the file system records.
        {0, 2048, 16384, kFsFat16, "CARD", "(FAT16)CARD"},
        {0, 20480, 8191, kFsNtfs, "DATA", "(NTFS)DATA"},
        {0, 30720, 4096, kFsFat12, "SMALL", "(FAT12)SMALL"},
        // GPT: the Linux file-system type is not in the table; an unformatted EFI partition
        // shows its GPT name.
        {1, 2048, 8192, kFsFat16, "PHOTOS", "(FAT16)PHOTOS"},
        {1, 14336, 12287, kFsNtfs, "DOCS", "(NTFS)DOCS"},
        {1, 26624, 2048, kFsUnknown, "", "EFI system partition"},
        // A FAT volume that fills the disk, without a table.
        {2, 0, 8192, kFsFat16, "FLOPPY", "(FAT16)FLOPPY"},
        // GPT of 4096-byte sectors, counted in those sectors.
        {3, 256, 1535, kFsNtfs, "BIG4K", "(NTFS)BIG4K"},
    });
    EXPECT_EQ(std::u16string(db->m_VolumeList[3]->gptName), u"Fotos \u00E9t\u00E9");
    EXPECT_EQ(std::u16string(db->m_VolumeList[7]->gptName), u"Four K");
    EXPECT_EQ(db->m_nBytesPerSector, 4096) << "the sector size of the disk read last";
    StorageDescriptorRecord descriptor;
    ASSERT_TRUE(db->m_DiskList[1]->QueryStorageDescriptor(&descriptor));
    EXPECT_STREQ(db->m_VolumeList[4]->description, DiskDisplayName(descriptor).c_str());
    EXPECT_EQ(std::string(db->m_VolumeList[4]->description).find(files_[1]->Path().substr(5)), 0u);
}

TEST_F(DiskEnumerationTest, DriveNumbersFromTwentyOnNeverOpen) {
    std::vector<std::pair<std::string, uint32_t>> images(24, {"superfloppy.img.gz", 512});
    Enumerate(images);
    EXPECT_EQ(CDataBase::GetInstance()->m_DiskList.size(), 20u);
}

TEST_F(DiskEnumerationTest, ClearedListsLeaveWhatARowStillHoldsReadable) {
    Enumerate({{"gpt.img.gz", 512}});
    std::shared_ptr<VolumeRecord> held = CDataBase::GetInstance()->m_VolumeList.at(1);
    std::weak_ptr<CDevice> disk = CDataBase::GetInstance()->m_DiskList.at(0);
    ClearDeviceLists();
    EXPECT_TRUE(CDataBase::GetInstance()->m_VolumeList.empty());
    ASSERT_FALSE(disk.expired()) << "the volume keeps its disk";
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(held->device->ReadSectors(sector.data(), 0, 1, 512));
    EXPECT_EQ(std::memcmp(sector.data() + 3, "NTFS    ", 8), 0);
    held.reset();
    EXPECT_TRUE(disk.expired()) << "freed once nobody holds it";
}

}  // namespace
