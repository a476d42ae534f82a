#include "platform/DiskTopology.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The whole disk under the folder `path`, found from the system's block-device folders
// independently of the code under test; empty when the folder is on no block device.
std::string WholeDiskOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || major(st.st_dev) == 0) return {};
    std::error_code ec;
    fs::path device = fs::canonical("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                                        std::to_string(minor(st.st_dev)), ec);
    if (ec) return {};
    if (fs::exists(device / "partition")) device = device.parent_path();
    const std::string node = "/dev/" + device.filename().string();
    return fs::exists(node) ? node : std::string();
}

TEST(DiskTopologyTest, AFolderMeetsTheDiskItLivesOn) {
    const std::string disk = WholeDiskOf("/tmp");
    if (disk.empty()) GTEST_SKIP() << "/tmp is on no block device here";
    EXPECT_TRUE(platform::FolderOnDisk("/tmp", disk));
    // A folder not made yet is judged by the nearest one above it that exists.
    EXPECT_TRUE(platform::FolderOnDisk("/tmp/opr-not-made/yet/", disk));
    // A memory file system is on no disk.
    EXPECT_FALSE(platform::FolderOnDisk("/proc", disk));
    EXPECT_FALSE(platform::FolderOnDisk("/tmp", "/no/such/disk"));
}

TEST(DiskTopologyTest, AnImageFileIsMetOnlyThroughALoopDeviceBehindIt) {
    char name[] = "/tmp/opr-topology-XXXXXX";
    const std::string folder = mkdtemp(name);
    const std::string image = folder + "/disk.img";
    { std::ofstream(image) << "image"; }
    // Writing beside an image file does not change its bytes.
    EXPECT_FALSE(platform::FolderOnDisk(folder, image));
    fs::remove_all(folder);
}

}  // namespace
