/*
 * Checks how mount lines and sysfs partition folders are read. Octal escapes in mount paths are
 * decoded, a device's mount point favours a mount of its file system's root over a bind mount, and
 * partitions from a fake /sys/block folder come back sorted by number with starts in bytes and
 * damaged entries left out. ListPartitionMounts then joins the two, one mount point per partition.
 */
#include "platform/MountTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A made-up /sys/block/<disk> folder with partition subfolders as the kernel lays them out.
class FakeBlock {
public:
    // The temporary folder stands in for /sys/block, and the destructor removes it.
    FakeBlock() {
        char name[] = "/tmp/opr-block-XXXXXX";
        root = mkdtemp(name);
    }
    ~FakeBlock() { fs::remove_all(root); }

    void AddPartition(const std::string& disk, const std::string& part, const std::string& number,
                      const std::string& start, const std::string& dev) {
        const fs::path dir = root / disk / part;
        fs::create_directories(dir);
        // An empty argument leaves that file out, as for an entry the kernel did not write.
        if (!number.empty()) std::ofstream(dir / "partition") << number << "\n";
        if (!start.empty()) std::ofstream(dir / "start") << start << "\n";
        if (!dev.empty()) std::ofstream(dir / "dev") << dev << "\n";
    }
    fs::path root;
};

// Lines as the kernel writes them, with a bind mount, a folder with a blank and a tab in its
// name, a second mount of one partition, and other devices.
const char* const kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "40 22 8:17 /photos /srv/bind rw,relatime shared:20 - vfat /dev/sdb1 rw\n"
    "41 22 8:17 / /media/user/MY\\040CARD rw,relatime shared:21 - vfat /dev/sdb1 rw\n"
    "42 22 8:17 / /mnt/again rw,relatime shared:22 - vfat /dev/sdb1 rw\n"
    "43 22 8:18 /sub /mnt/only\\011bind\\134x rw - ntfs3 /dev/sdb2 rw\n"
    "44 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw\n"
    "short line\n";

TEST(MountTableTest, DecodesTheKernelsOctalEscapes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/media/a\\040b", "/media/a b"}, {"a\\011b\\012c", "a\tb\nc"}, {"back\\134slash", "back\\slash"},
                 {"end\\04", "end\\04"},           {"bad\\089", "bad\\089"},     {"\\", "\\"},
                 {"\\777", "\\777"},               {"plain", "plain"}};
    // A backslash is decoded only with three octal digits after it whose value fits a byte. Two
    // digits, an 8 or 9, a lone backslash, or 777 (511) stay as written.
    for (const Case& c : cases) EXPECT_EQ(platform::DecodeMountEscapes(c.in), c.out) << c.in;
}

TEST(MountTableTest, PrefersTheMountOfTheFileSystemRootOverABindMount) {
    // Of the three 8:17 lines, /srv/bind mounts the folder /photos, and /mnt/again comes after the
    // first line whose root field is /, so the decoded /media/user/MY CARD wins.
    EXPECT_EQ(platform::FindMountPoint(kMountInfo, "8:17"), "/media/user/MY CARD");
    // Here \011 decodes to a tab and \134 to a backslash.
    EXPECT_EQ(platform::FindMountPoint(kMountInfo, "8:18"), "/mnt/only\tbind\\x") << "only a bind mount: it is taken";
    EXPECT_EQ(platform::FindMountPoint(kMountInfo, "8:2"), "/");
    EXPECT_EQ(platform::FindMountPoint(kMountInfo, "8:1"), "") << "not mounted";
    EXPECT_EQ(platform::FindMountPoint(kMountInfo, "8:1"), "");
    // An empty table gives an empty mount point.
    EXPECT_EQ(platform::FindMountPoint("", "8:17"), "");
}

TEST(MountTableTest, ListsPartitionsInNumberOrderWithStartsInBytes) {
    FakeBlock block;
    block.AddPartition("sdb", "sdb2", "2", "206848", "8:18");
    block.AddPartition("sdb", "sdb1", "1", "2048", "8:17");
    block.AddPartition("sdb", "sdb10", "10", "9000000", "8:26");
    block.AddPartition("sdb", "sdb3", "", "100", "8:19");          // no partition number: not a partition
    block.AddPartition("sdb", "sdb4", "4", "12x", "8:20");         // damaged start
    block.AddPartition("sdb", "holders", "5", "1", "8:21");        // not named after the disk
    // 99999999999999999999 is more than 2^64 - 1, about 1.8e19, so this start cannot be held.
    block.AddPartition("sdb", "sdb5", "5", "99999999999999999999", "8:21");  // out of range
    const std::vector<platform::SysfsPartition> parts = platform::ListSysfsPartitions(block.root.string(), "sdb");
    // Only sdb1, sdb2 and sdb10 are kept. They are ordered 1, 2, 10 by number, not by name, which
    // would put sdb10 before sdb2.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].number, 1);
    // Starts are counted in 512-byte sectors: 2048 * 512 = 1048576 bytes.
    EXPECT_EQ(parts[0].startBytes, 2048u * 512);
    EXPECT_EQ(parts[0].dev, "8:17");
    EXPECT_EQ(parts[1].number, 2);
    EXPECT_EQ(parts[2].number, 10);
    EXPECT_EQ(parts[2].startBytes, 9000000ull * 512);
    // A disk with no folder gives no partitions.
    EXPECT_TRUE(platform::ListSysfsPartitions(block.root.string(), "sdz").empty());

    const std::vector<platform::PartitionMount> mounts =
        platform::ListPartitionMounts(block.root.string(), "sdb", kMountInfo);
    // Mounts follow the partition order. sdb10's 8:26 is in no mount line, so its mount point is
    // empty.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mountPoint, "/media/user/MY CARD");
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/only\tbind\\x");
    EXPECT_EQ(mounts[2].mountPoint, "");
}

}  // namespace
