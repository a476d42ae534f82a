// A loop device over the sfdisk-made MBR image is listed like any disk of the machine, with
// its primary and logical partitions. Needs root and loop devices; skipped where either is
// missing. Where the kernel lists the loop device's partitions and a read-only mount works,
// the mounted partition shows its mount point.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "DiskImageFiles.h"
#include "support/LoopDevice.h"
#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/DiskEnumeration.h"
#include "disk/VolumeRecord.h"
#include "platform/DiskCatalog.h"

namespace {

// Mounts a partition read-only at a fresh folder for the life of the object.
class ReadOnlyMount {
public:
    ReadOnlyMount(const std::string& device, const char* type) {
        char name[] = "/tmp/opr-mnt-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        folder_ = name;
        if (::mount(device.c_str(), name, type, MS_RDONLY, nullptr) == 0) mounted_ = true;
    }
    ~ReadOnlyMount() {
        if (mounted_) ::umount(folder_.c_str());
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }
    bool Mounted() const { return mounted_; }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST(LoopEnumerationTest, ALoopDiskIsListedWithItsPartitions) {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    platform::DiskCatalog::ClearImages();
    const UnpackedDiskImage image("mbr.img.gz");
    ASSERT_FALSE(image.Path().empty());
    LoopDevice loop(image.Path(), 512, true, LO_FLAGS_PARTSCAN);
    if (loop.Name().empty()) GTEST_SKIP() << "no loop device could be attached here";
    const std::vector<std::string> disks = platform::DiskCatalog::ListWholeDisks("/sys/block");
    const auto found = std::find(disks.begin(), disks.end(), loop.Name());
    ASSERT_NE(found, disks.end()) << loop.Name() << " is not listed";
    if (found - disks.begin() >= platform::DiskCatalog::kMaxDrives) GTEST_SKIP() << "more than 20 disks before it";

    const std::string firstPartition = "/dev/" + loop.Name() + "p1";
    std::unique_ptr<ReadOnlyMount> mount;
    if (std::filesystem::exists("/sys/block/" + loop.Name() + "/" + loop.Name() + "p1"))
        mount = std::make_unique<ReadOnlyMount>(firstPartition, "vfat");

    // The disks are listed by their places, which move while other disks come or go (another
    // program's loop devices): listed again until the loop device is there once.
    std::vector<std::shared_ptr<VolumeRecord>> mine;
    for (int attempt = 0; attempt < 10; ++attempt) {
        ClearDeviceLists();
        EnumeratePhysicalDisks();
        EnumerateVolumes();
        CDataBase* db = CDataBase::GetInstance();
        const auto isLoop = [&](const CDevice* disk) { return disk != nullptr && disk->SourcePath() == loop.Path(); };
        const auto listed = std::count_if(db->m_DiskList.begin(), db->m_DiskList.end(),
                                          [&](const std::shared_ptr<CDevice>& disk) { return isLoop(disk.get()); });
        mine.clear();
        for (const auto& volume : db->m_VolumeList)
            if (isLoop(dynamic_cast<const CDevice*>(volume->extents[0].disk))) mine.push_back(volume);
        ClearDeviceLists();
        if (listed == 1) break;
    }
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0]->extents[0].firstSector, 2048u);
    EXPECT_EQ(mine[1]->extents[0].firstSector, 20480u);
    EXPECT_EQ(mine[1]->extents[0].sectorCount, 8191u);
    EXPECT_EQ(mine[2]->extents[0].firstSector, 30720u);
    if (mount && mount->Mounted()) {
        EXPECT_EQ(mine[0]->mountPoint, mount->Folder());
    }
}

}  // namespace
