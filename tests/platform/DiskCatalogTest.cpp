/*
 * Checks how the disk catalog reads a Linux-style sysfs tree and a mount table, using a throwaway
 * directory tree built by FakeSysfs. Each test lays out device directories and links, points the
 * catalog's listing, property, bus-type and mount lookups at them, and compares the results with
 * fixed expectations. Some tests change catalog-wide state (registered images, the sysfs block
 * root, the mount-table path) and put it back before they end so later tests see the defaults.
 */
#include "platform/DiskCatalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// A made-up sysfs: devices under devices/..., and block/<name> links to them, as the kernel lays it out.
class FakeSysfs {
public:
    // mkdtemp fills in the XXXXXX of the buffer in place, so root takes the unique name it
    // created.
    FakeSysfs() {
        char name[] = "/tmp/opr-sysfs-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "block");
    }
    // Removes the whole temporary tree, links included, when the test ends.
    ~FakeSysfs() { fs::remove_all(root); }

    // Each disk gets its own directory under devices/<devicePath>/block/<name>, holding its size
    // in sectors as sysfs writes it, with a trailing newline. Attributes go under device/ and a
    // backing file under loop/, both only when given. The block/<name> link then points at that
    // directory, so the catalog has to follow links to reach the device path.
    void AddDisk(const std::string& name, const std::string& devicePath, uint64_t sectors,
                 std::map<std::string, std::string> deviceAttributes = {}, std::string backingFile = "") {
        fs::path dir = root / "devices" / devicePath / "block" / name;
        fs::create_directories(dir);
        Write(dir / "size", std::to_string(sectors) + "\n");
        if (!deviceAttributes.empty()) {
            fs::create_directories(dir / "device");
            for (const auto& [key, value] : deviceAttributes) Write(dir / "device" / key, value + "\n");
        }
        if (!backingFile.empty()) {
            fs::create_directories(dir / "loop");
            Write(dir / "loop" / "backing_file", backingFile + "\n");
        }
        fs::create_directory_symlink(dir, root / "block" / name);
    }
    std::string Block() const { return (root / "block").string(); }

    fs::path root;

private:
    // The stream is a temporary, so the file is closed and flushed before Write returns.
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
};

// Only eight of the sixteen disks are kept: sdc and loop1 have zero sectors, and loop2 has no
// backing file. ram0, zram0, dm-0, md0, sr0 and mmcblk0boot0 are dropped as well. The kept names
// come back in natural order, so nvme2n1 sorts ahead of nvme10n1.
TEST(DiskCatalogTest, ListsRealDisksAndBackedLoopsInNaturalOrder) {
    FakeSysfs sysfs;
    sysfs.AddDisk("sdb", "pci0000:00/usb1/1-1/host6/target6:0:0/6:0:0:0", 1000);
    sysfs.AddDisk("sda", "pci0000:00/ata1/host0/target0:0:0/0:0:0:0", 1000);
    sysfs.AddDisk("sdaa", "pci0000:00/host9/target9:0:0/9:0:0:0", 1000);
    sysfs.AddDisk("nvme10n1", "pci0000:00/nvme/nvme10", 1000);
    sysfs.AddDisk("nvme2n1", "pci0000:00/nvme/nvme2", 1000);
    sysfs.AddDisk("vda", "pci0000:00/virtio1", 1000);
    sysfs.AddDisk("mmcblk0", "platform/mmc0/mmc0:0001", 1000);
    sysfs.AddDisk("mmcblk0boot0", "platform/mmc0/mmc0:0001", 1000);
    sysfs.AddDisk("loop0", "virtual", 1000, {}, "/images/card.img");
    sysfs.AddDisk("loop1", "virtual", 0);
    sysfs.AddDisk("loop2", "virtual", 1000);  // no backing file
    sysfs.AddDisk("ram0", "virtual", 1000);
    sysfs.AddDisk("zram0", "virtual", 1000);
    sysfs.AddDisk("dm-0", "virtual", 1000);
    sysfs.AddDisk("md0", "virtual", 1000);
    sysfs.AddDisk("sr0", "pci0000:00/ata2/host1/target1:0:0/1:0:0:0", 1000);
    sysfs.AddDisk("sdc", "pci0000:00/usb2/2-1/host7/target7:0:0/7:0:0:0", 0);  // card reader, no card

    std::vector<std::string> expected = {"loop0", "mmcblk0", "nvme2n1", "nvme10n1", "sda",
                                         "sdaa",  "sdb",     "vda"};
    EXPECT_EQ(platform::DiskCatalog::ListWholeDisks(sysfs.Block()), expected);
    // A block directory that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(platform::DiskCatalog::ListWholeDisks(sysfs.Block() + "/missing").empty());
}

TEST(DiskCatalogTest, ReadsTheDescriptionAndBusFromSysfs) {
    FakeSysfs sysfs;
    sysfs.AddDisk("sdb", "pci0000:00/usb1/1-1/host6/target6:0:0/6:0:0:0", 1000,
                  {{"vendor", "SanDisk "}, {"model", "Cruzer Blade    "}, {"rev", "1.00"}});
    sysfs.AddDisk("nvme0n1", "pci0000:00/nvme/nvme0/nvme0n1", 1000,
                  {{"model", "Samsung SSD 970"}, {"firmware_rev", "2B2QEXE7"}, {"serial", "S46"}});
    // The vendor and model keep their trailing spaces; only the newline that AddDisk appends is
    // removed.
    platform::StorageProperties usb = platform::DiskCatalog::ReadProperties(sysfs.Block(), "sdb");
    EXPECT_EQ(usb.busType, 7);
    EXPECT_EQ(usb.vendor, "SanDisk ");
    EXPECT_EQ(usb.product, "Cruzer Blade    ");
    EXPECT_EQ(usb.revision, "1.00");
    // For an NVMe disk the revision comes from firmware_rev, and the serial is read as well.
    platform::StorageProperties nvme = platform::DiskCatalog::ReadProperties(sysfs.Block(), "nvme0n1");
    EXPECT_EQ(nvme.busType, 17);
    EXPECT_EQ(nvme.revision, "2B2QEXE7");
    EXPECT_EQ(nvme.serial, "S46");
}

TEST(DiskCatalogTest, BusTypeFromTheDevicePath) {
    // The bus number depends on which component appears in the path: usb gives 7, ata 3, nvme 17,
    // mmc 13, virtio 14 and virtual 15. A bare SCSI host gives 1, and a path that matches none of
    // these gives 0.
    const std::pair<const char*, int> cases[] = {
        {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", 7},
        {"/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", 3},
        {"/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1", 17},
        {"/sys/devices/platform/soc/mmc0/mmc0:0001/block/mmcblk0", 13},
        {"/sys/devices/pci0000:00/0000:00:04.0/virtio2/block/vda", 14},
        {"/sys/devices/virtual/block/loop0", 15},
        {"/sys/devices/pci0000:00/0000:00:10.0/host2/target2:0:0/2:0:0:0/block/sdc", 1},
        {"/sys/devices/somewhere/else", 0},
    };
    for (const auto& [path, bus] : cases) EXPECT_EQ(platform::DiskCatalog::BusTypeFromPath(path), bus) << path;
}

TEST(DiskCatalogTest, NaturalOrder) {
    // Digit runs are compared by value and come before letters, so sd2 < sd10 < sda. For sd2 and
    // sd02x the numbers are equal, so the shorter name comes first.
    std::vector<std::string> names = {"sdb", "sd10", "sda", "sd2", "nvme1n10", "nvme1n2", "sdaa", "sd02x"};
    std::sort(names.begin(), names.end(), platform::NaturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"nvme1n2", "nvme1n10", "sd2", "sd02x", "sd10", "sda", "sdaa", "sdb"}));
}

TEST(DiskCatalogTest, RegisteredImagesStandAsTheOnlyDrives) {
    char name[] = "/tmp/opr-img-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_EQ(ftruncate(fd, 4096 * 4), 0);
    close(fd);
    // Once an image is registered, it is drive 0 and there is no drive 1. The geometry reports the
    // sector size given here, and the length is the file size, 4 × 4096 = 16384 bytes.
    platform::DiskCatalog::RegisterImage(name, 4096);
    auto drive = platform::DiskCatalog::OpenDrive(platform::DiskCatalog::LookUp(0));
    ASSERT_NE(drive, nullptr);
    platform::DiskGeometry g;
    ASSERT_TRUE(drive->QueryGeometry(g));
    EXPECT_EQ(g.bytesPerSector, 4096u);
    uint64_t length = 0;
    ASSERT_TRUE(drive->QueryLengthBytes(length));
    EXPECT_EQ(length, 4096u * 4);
    EXPECT_EQ(platform::DiskCatalog::OpenDrive(platform::DiskCatalog::LookUp(1)), nullptr);
    platform::StorageProperties p;
    ASSERT_TRUE(platform::DiskCatalog::DriveProperties(platform::DiskCatalog::LookUp(0), p));
    EXPECT_EQ(p.busType, 15);
    // Unregisters the image so that later tests see the catalog's normal drives again.
    platform::DiskCatalog::ClearImages();
    std::remove(name);
}

TEST(DiskCatalogTest, PartitionMountsOfADriveComeFromSysfsAndTheMountTable) {
    FakeSysfs sysfs;
    sysfs.AddDisk("sda", "pci0000:00/ata1/host0/target0:0:0/0:0:0:0", 1000000);
    sysfs.AddDisk("sdb", "pci0000:00/usb1/1-1/host6/target6:0:0/6:0:0:0", 1000000);
    // Each partition directory holds its number, its start sector and its major:minor pair. Only
    // 8:17 (sdb1) has a line in the mount table.
    for (const auto& [part, number, start, dev] :
         {std::tuple{"sdb1", "1", "2048", "8:17"}, std::tuple{"sdb2", "2", "206848", "8:18"}}) {
        const fs::path dir = fs::path(sysfs.Block()) / "sdb" / part;
        fs::create_directories(dir);
        std::ofstream(dir / "partition") << number << "\n";
        std::ofstream(dir / "start") << start << "\n";
        std::ofstream(dir / "dev") << dev << "\n";
    }
    const fs::path mountInfo = sysfs.root / "mountinfo";
    std::ofstream(mountInfo) << "41 22 8:17 / /media/user/CARD rw,relatime shared:21 - vfat /dev/sdb1 rw\n";
    platform::DiskCatalog::SetSysfsBlockRoot(sysfs.Block());
    platform::SetMountInfoPath(mountInfo.string());

    // Drive numbers follow the sorted list, so 0 is sda, which has no partitions, 1 is sdb, and 2
    // does not exist.
    const auto mountsOf = [](int number) {
        return platform::DiskCatalog::DrivePartitionMounts(platform::DiskCatalog::LookUp(number));
    };
    const std::vector<platform::PartitionMount> mounts = mountsOf(1);
    EXPECT_TRUE(mountsOf(0).empty());
    EXPECT_TRUE(mountsOf(2).empty());
    // The global paths are put back before the asserts, so an assert that fails and returns early
    // cannot leave them pointing at the deleted tree.
    platform::DiskCatalog::SetSysfsBlockRoot("/sys/block");
    platform::SetMountInfoPath("/proc/self/mountinfo");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].number, 1);
    // The start is converted to bytes as 2048 sectors × 512 = 1048576. sdb2 has no mount line, so
    // its mount point is empty.
    EXPECT_EQ(mounts[0].startBytes, 2048u * 512);
    EXPECT_EQ(mounts[0].mountPoint, "/media/user/CARD");
    EXPECT_EQ(mounts[1].mountPoint, "");
}

}  // namespace
