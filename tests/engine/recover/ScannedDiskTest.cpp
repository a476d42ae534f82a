// Recovering onto the disk being scanned would overwrite the lost files: the job refuses a
// target there unless the caller confirms. As root: an ext4 image on a loop device, mounted,
// scanned as a physical drive.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "platform/DiskCatalog.h"
#include "support/LoopDevice.h"
#include "support/MemoryDevice.h"

using namespace recover_test;
namespace fs = std::filesystem;

namespace {

// Mounts `device` on `folder` for the life of the object.
class Mount {
public:
    Mount(const std::string& device, const std::string& folder) : folder_(folder) {
        mounted_ = ::mount(device.c_str(), folder.c_str(), "ext4", 0, nullptr) == 0;
    }
    ~Mount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// Registered disk images stand as the only drives while the object lives.
struct CatalogImage {
    CatalogImage(const std::string& path) {
        platform::DiskCatalog::ClearImages();
        platform::DiskCatalog::RegisterImage(path, 512);
    }
    ~CatalogImage() { platform::DiskCatalog::ClearImages(); }
};

TEST(ScannedDiskTest, ADeviceInMemoryIsOnNoDisk) {
    MemoryDevice device(100);
    EXPECT_FALSE(TargetOnScannedDisk(&device, "/tmp"));
    EXPECT_FALSE(TargetOnScannedDisk(nullptr, "/tmp"));
}

TEST(ScannedDiskTest, RecoveryOntoTheMountedScannedLoopDiskIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    ScratchFolder dir;
    const std::string image = dir / "ext4.img";
    const std::string mountPoint = dir / "mnt";
    fs::create_directory(mountPoint);
    { std::ofstream(image).close(); }
    fs::resize_file(image, 16 << 20);
    if (std::system(("mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "no mkfs.ext4";
    LoopDevice loop(image, 512, false);
    if (loop.Name().empty()) GTEST_SKIP() << "no loop device could be attached here";
    Mount mount(loop.Path(), mountPoint);
    if (!mount.Mounted()) GTEST_SKIP() << "ext4 cannot be mounted here";

    Tree tree;
    auto runs = Runs({{2000, 2}});
    tree.Add(nullptr, "a.jpg", 700, 0x20, runs.get());
    tree.TickAll();
    {
        CatalogImage drive(loop.Path());
        CDevice device(0);
        ASSERT_TRUE(device.Open());
        std::string output;
        EXPECT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), mountPoint, output),
                  CRecoverFolderJob::kRefusedScannedDisk);
        // A folder still to be made there is refused before anything is made.
        EXPECT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), mountPoint + "/not/yet", output),
                  CRecoverFolderJob::kRefusedScannedDisk);
        EXPECT_FALSE(fs::exists(mountPoint + "/not"));
        EXPECT_FALSE(fs::exists(mountPoint + "/Recovered Files"));
        EXPECT_EQ(output, "");
        // Into a folder on another disk it works.
        ASSERT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), dir / "elsewhere", output), 1);
        EXPECT_EQ(fs::file_size(output + "/a.jpg"), 700u);
        // Confirmed by the user, it works there too.
        ASSERT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), mountPoint, output, true), 1);
        EXPECT_EQ(fs::file_size(mountPoint + "/Recovered Files/a.jpg"), 700u);
    }
    {
        // Scanning the image file itself: the mount lies on a loop device backed by it, while
        // the folder beside the image does not change the image's bytes.
        CatalogImage drive(image);
        CDevice device(0);
        ASSERT_TRUE(device.Open());
        EXPECT_TRUE(TargetOnScannedDisk(&device, mountPoint));
        EXPECT_FALSE(TargetOnScannedDisk(&device, dir.Path().string()));
    }
}

}  // namespace
