/*
 * Tests CDevice over disk-image files registered in platform::DiskCatalog and over a fake drive
 * handle. The image tests cover reading sectors at their byte offsets, zero-fill and failure past
 * the end, sizing at Open, concurrent readers and the drive-number range. The fake-drive tests
 * check how length, geometry and capacity decide the sector count. The descriptor tests cover the
 * text helpers and display names, the last built from a fake sysfs tree. Image tests register
 * drive 0 and TearDown clears the catalog between tests.
 */
#include "disk/CDevice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/DiskCatalog.h"

namespace {

// A disk-image file whose every 512-byte unit starts with its own unit number.
class ImageFile {
public:
    // Writes each unit's number little-endian into its first four bytes, so unit 1234 begins with
    // the bytes 0xD2 0x04 0x00 0x00.
    explicit ImageFile(size_t bytes) {
        char name[] = "/tmp/opr-image-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        std::vector<uint8_t> data(bytes);
        // The condition unit * 512 < bytes also numbers a trailing partial unit, such as the
        // eleventh in the 10 * 512 + 100 image.
        for (size_t unit = 0; unit * 512 < bytes; ++unit)
            for (int b = 0; b < 4; ++b) data[unit * 512 + b] = uint8_t(unit >> (8 * b));
        EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
    }
    ~ImageFile() { std::remove(path.c_str()); }
    std::string path;
};

// Reassembles the little-endian unit number. The top byte is widened to uint32_t before the shift
// by 24, so it never shifts into an int's sign bit.
uint32_t UnitAt(const std::vector<uint8_t>& buffer, size_t offset) {
    return buffer[offset] | buffer[offset + 1] << 8 | buffer[offset + 2] << 16 | uint32_t(buffer[offset + 3]) << 24;
}

class ImageDeviceTest : public ::testing::Test {
protected:
    // Clears the images so that no later test sees a drive registered here.
    void TearDown() override { platform::DiskCatalog::ClearImages(); }
};

TEST_F(ImageDeviceTest, FiveHundredTwelveByteSectorsAreReadAtTheirOffsets) {
    ImageFile image(2000 * 512);
    platform::DiskCatalog::RegisterImage(image.path, 512);
    CDevice device(0);
    std::vector<uint8_t> buffer(4 * 512, 0xAA);
    EXPECT_FALSE(device.ReadSectors(buffer.data(), 0, 1, 512)) << "not open";
    ASSERT_TRUE(device.Open());
    // The size is known right after Open, with no separate query needed before the first read.
    EXPECT_TRUE(device.ReadSectors(buffer.data(), 0, 1, 512)) << "sized when opened";
    EXPECT_EQ(device.GetSectorCount(), 2000u);
    EXPECT_EQ(device.GetBytesPerSector(), 512);

    // Sector 1234 starts at byte 1234 * 512, so unit i of the buffer must hold 1234 + i.
    ASSERT_TRUE(device.ReadSectors(buffer.data(), 1234, 4, 512));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(UnitAt(buffer, i * 512), 1234 + i);

    // Past the end: the sectors up to the end are delivered, the rest of the buffer is zeros
    // (never what it held before), and the read fails.
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    // Sectors 1998 and 1999 exist; 2000 and 2001 do not, so the last 1,024 bytes of the buffer are
    // zeroed.
    EXPECT_FALSE(device.ReadSectors(buffer.data(), 1998, 4, 512));
    EXPECT_EQ(UnitAt(buffer, 0), 1998u);
    EXPECT_EQ(UnitAt(buffer, 512), 1999u);
    EXPECT_EQ(std::count(buffer.begin() + 1024, buffer.end(), 0), 1024);
    EXPECT_FALSE(device.ReadSectors(buffer.data(), 2000, 1, 512));
    // The largest sector number, whose byte offset does not fit in 64 bits, must fail as well.
    EXPECT_FALSE(device.ReadSectors(buffer.data(), ~uint64_t(0), 1, 512));
    EXPECT_TRUE(device.Close());
    EXPECT_FALSE(device.ReadSectors(buffer.data(), 0, 1, 512));
}

TEST_F(ImageDeviceTest, AReadPastTheLastWholeSectorOfAnImageFails) {
    // 5,220 bytes hold 10 whole sectors; the 100 trailing bytes do not count, so sector 10 is past
    // the end.
    ImageFile image(10 * 512 + 100);  // ten sectors and the start of an eleventh
    platform::DiskCatalog::RegisterImage(image.path, 512);
    CDevice device(0);
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(device.GetSectorCount(), 10u);
    std::vector<uint8_t> buffer(512, 0xAA);
    EXPECT_FALSE(device.ReadSectors(buffer.data(), 10, 1, 512));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }))
        << "past the end nothing is read: zeros, never the bytes the buffer held";
}

// Opening a FIFO for reading with no writer would block, so Open must refuse it and return false
// instead.
TEST_F(ImageDeviceTest, APipeIsNoImageAndDoesNotBlock) {
    char name[] = "/tmp/opr-pipe-XXXXXX";
    const std::string folder = mkdtemp(name);
    const std::string pipe = folder + "/image";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    platform::DiskCatalog::RegisterImage(pipe, 512);
    CDevice device(0);
    EXPECT_FALSE(device.Open());
    std::remove(pipe.c_str());
    rmdir(folder.c_str());
}

// Four threads each check the count and read the last sector 200 times; any wrong count or failed
// read sets the flag.
TEST_F(ImageDeviceTest, ReadersOnOtherThreadsOnlyReadTheSize) {
    ImageFile image(2000 * 512);
    platform::DiskCatalog::RegisterImage(image.path, 512);
    CDevice device(0);
    ASSERT_TRUE(device.Open());
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            std::vector<uint8_t> buffer(512);
            for (int i = 0; i < 200; ++i)
                if (device.GetSectorCount() != 2000u || !device.ReadSectors(buffer.data(), 1999, 1, 512))
                    wrong = true;
        });
    for (auto& t : readers) t.join();
    EXPECT_FALSE(wrong.load());
}

// With 4096-byte sectors, sector 10 starts at byte 40,960, which is 512-byte unit 80, and sector
// 11 is unit 88.
TEST_F(ImageDeviceTest, FourKilobyteSectorsCountInTheirOwnSizeAndAcceptSmallerReads) {
    ImageFile image(100 * 4096);
    platform::DiskCatalog::RegisterImage(image.path, 4096);
    CDevice device(0);
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(device.GetSectorCount(), 100u);
    EXPECT_EQ(device.GetBytesPerSector(), 4096);

    std::vector<uint8_t> buffer(2 * 4096);
    ASSERT_TRUE(device.ReadSectors(buffer.data(), 10, 2, 4096));
    EXPECT_EQ(UnitAt(buffer, 0), 80u);
    EXPECT_EQ(UnitAt(buffer, 4096), 88u);
    // A 512-byte read reads 512-byte units at s x 512.
    ASSERT_TRUE(device.ReadSectors(buffer.data(), 10, 1, 512));
    // Read with a 512-byte unit size, sector 10 means byte 5,120, which is unit 10.
    EXPECT_EQ(UnitAt(buffer, 0), 10u);
}

// GetDiskNumber keeps 20 but turns 21 and negative numbers into -1, while Open refuses all of -1,
// 20 and 21.
TEST_F(ImageDeviceTest, DriveNumbersOutsideZeroToNineteenAreRefused) {
    ImageFile image(512 * 10);
    platform::DiskCatalog::RegisterImage(image.path, 512);
    for (int number : {-1, 20, 21}) EXPECT_FALSE(CDevice(number).Open()) << number;
    EXPECT_FALSE(CDevice(1).Open()) << "only one drive is registered";
    EXPECT_EQ(CDevice(20).GetDiskNumber(), 20);
    EXPECT_EQ(CDevice(21).GetDiskNumber(), -1);
    EXPECT_EQ(CDevice(-3).GetDiskNumber(), -1);
    EXPECT_EQ(CDevice(7).GetDiskNumber(), 7);
}

// A drive whose geometry, length and capacity answers a test chooses.
class FakeDrive : public platform::DiskHandle {
public:
    // Every read fails, so these tests exercise only the sizing done at Open.
    int64_t ReadAt(uint64_t, void*, size_t) override { return -1; }
    bool QueryGeometry(platform::DiskGeometry& out) override {
        out = geometry;
        return geometryOk;
    }
    bool QueryLengthBytes(uint64_t& out) override {
        out = length;
        return lengthOk;
    }
    // Answers per target; both capacities are 0 unless a case sets them.
    uint64_t ReadCapacity(int target) override { return capacity[target]; }

    // The geometry count is 1000 × 255 × 63 = 16,065,000 sectors, the g used in the cases below.
    platform::DiskGeometry geometry{1000, 255, 63, 512};
    bool geometryOk = true;
    bool lengthOk = true;
    // Length is in bytes; the cases set it as a number of sectors times 512.
    uint64_t length = 0;
    uint64_t capacity[2] = {0, 0};
};

class FakeDriveDevice : public CDevice {
public:
    explicit FakeDriveDevice(const FakeDrive& drive) : CDevice(0), drive_(drive) {}

protected:
    // Hands CDevice a fresh copy of the fake on each Open, so sizing never touches the catalog.
    std::unique_ptr<platform::DiskHandle> OpenHandle() override { return std::make_unique<FakeDrive>(drive_); }

private:
    FakeDrive drive_;
};

// Traced from the cases: a length of at least g sectors wins. Otherwise a capacity counts only if
// it lies above g and within one cylinder of 16,065 sectors past it, with target 1 asked when
// target 0 gives 0. Failing both, the count falls back to g, so g + 20000 and g itself both give
// g.
TEST(SectorCountTest, LengthGeometryAndCapacityDecideTheCount) {
    // g is 1000 cylinders of 255 × 63 = 16,065 sectors.
    const uint64_t g = 1000ull * 16065;
    struct Case {
        const char* what;
        bool lengthOk;
        uint64_t lengthSectors;
        uint64_t cap0, cap1;
        uint64_t expected;
    };
    const Case cases[] = {
        {"length at least the geometry wins", true, g + 123456, 0, 0, g + 123456},
        {"length far larger still wins", true, g * 40, 0, 0, g * 40},
        {"no length, capacity inside the last cylinder", false, 0, g + 5, 0, g + 5},
        {"no length, capacity beyond one cylinder", false, 0, g + 20000, 0, g},
        {"no length, second target answers", false, 0, 0, g + 16064, g + 16064},
        {"capacity equal to the geometry does not count", false, 0, g, 0, g},
        {"length below the geometry asks for capacity", true, g - 1, g + 7, 0, g + 7},
        {"nothing answers", false, 0, 0, 0, g},
    };
    for (const Case& c : cases) {
        FakeDrive drive;
        drive.lengthOk = c.lengthOk;
        drive.length = c.lengthSectors * 512;
        drive.capacity[0] = c.cap0;
        drive.capacity[1] = c.cap1;
        FakeDriveDevice device(drive);
        ASSERT_TRUE(device.Open());
        EXPECT_EQ(device.GetSectorCount(), c.expected) << c.what;
        EXPECT_EQ(device.GetBytesPerSector(), 512);
    }
}

// A failed geometry query still lets Open succeed, but leaves a count of 0, and every read then
// fails.
TEST(SectorCountTest, NoGeometryMeansNoSectors) {
    FakeDrive drive;
    drive.geometryOk = false;
    FakeDriveDevice device(drive);
    EXPECT_EQ(device.GetSectorCount(), 0u) << "not open";
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(device.GetSectorCount(), 0u);
    std::vector<uint8_t> buffer(512);
    EXPECT_FALSE(device.ReadSectors(buffer.data(), 0, 1, 512));
}

// Leading blanks are skipped and the text is cut after the first blank of a double blank, so "ATA
// " becomes "ATA ". The last case shows a cap of 259 characters.
TEST(DescriptorTextTest, TrimsAtTheFirstDoubleBlankAndSkipsLeadingBlanks) {
    const std::pair<std::string, std::string> cases[] = {
        {"ATA     ", "ATA "},
        {"Samsung SSD  860", "Samsung SSD "},
        {"   WDC WD10EZEX", "WDC WD10EZEX"},
        {"  ", ""},
        {"", ""},
        {std::string(300, 'x'), std::string(259, 'x')},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TrimDescriptorText(in), out) << '"' << in << '"';
}

// The name is vendor, two spaces, product, two spaces and bus name, with an empty vendor or
// "(Standard disk drives)" left out. It is cut at 49 characters, as the last case's 18 + 2 + 29
// shows, and an unnamed bus leaves the two trailing spaces.
TEST(DescriptorTextTest, DisplayNameJoinsVendorProductAndBus) {
    struct Case {
        const char* vendor;
        const char* product;
        int bus;
        const char* expected;
    };
    const Case cases[] = {
        {"ATA ", "Samsung SSD", 3, "ATA   Samsung SSD  ATA Bus"},
        {"", "Flash Disk", 7, "Flash Disk  USB Device"},
        {"(Standard disk drives)", "Flash Disk", 7, "Flash Disk  USB Device"},
        {"Kingston", "DataTraveler", 99, "Kingston  DataTraveler  "},
        {"VeryLongVendorName", "AnEvenLongerProductNameOfThisDisk", 1, "VeryLongVendorName  AnEvenLongerProductNameOfThis"},
    };
    for (const Case& c : cases) {
        StorageDescriptorRecord r;
        std::strcpy(r.vendor, c.vendor);
        std::strcpy(r.product, c.product);
        std::strcpy(r.busName, GetBusTypeName(c.bus));
        EXPECT_EQ(DiskDisplayName(r), c.expected);
        EXPECT_LE(DiskDisplayName(r).size(), 49u);
    }
}

// Only codes 1 to 8 have names; 0 and 17 give an empty string.
TEST(DescriptorTextTest, BusNames) {
    const std::pair<int, std::string> cases[] = {{0, ""},
                                                 {1, "SCSI Disk Device"},
                                                 {2, "ATAPI Bus"},
                                                 {3, "ATA Bus"},
                                                 {4, "1394 Disk Device"},
                                                 {5, "SSA Disk Device"},
                                                 {6, "FIBER Disk Device"},
                                                 {7, "USB Device"},
                                                 {8, "RAID Disk Device"},
                                                 {17, ""}};
    for (const auto& [bus, name] : cases) EXPECT_EQ(GetBusTypeName(bus), name) << bus;
}

// A disk that reports no model is shown by what names it: a loop device by its backing
// file's name, any other disk by its kernel name; a maker's model is kept. What the disk
// reports about itself, which its identity in saved scans is made of, stays as it was.
TEST(DiskDisplayNameTest, ADiskWithoutAModelIsShownByWhatNamesIt) {
    namespace fs = std::filesystem;
    char made[] = "/tmp/opr-sysfs-XXXXXX";
    const fs::path root = mkdtemp(made);
    fs::create_directories(root / "block");
    // One disk as the kernel lays it out: its folder under devices/, linked from block/.
    using Files = std::map<std::string, std::string>;
    // Lays out each disk as sysfs does: a folder with a size file under devices/, and a link to it
    // from block/<name>.
    auto add = [&](const std::string& name, const std::string& devicePath, const Files& files) {
        const fs::path dir = root / "devices" / devicePath / "block" / name;
        fs::create_directories(dir);
        std::ofstream(dir / "size") << "1000\n";
        for (const auto& [file, text] : files) {
            fs::create_directories((dir / file).parent_path());
            std::ofstream(dir / file) << text << "\n";
        }
        fs::create_directory_symlink(dir, root / "block" / name);
    };
    // The expected cases follow these five disks in the order added, as disk numbers 0 to 4.
    add("loop3", "virtual", {{"loop/backing_file", "/home/user/images/card.img"}});
    // A "(deleted)" suffix on the backing file is kept in the shown name.
    add("loop4", "virtual", {{"loop/backing_file", "/tmp/old card.img (deleted)"}});
    add("mmcblk0", "platform/mmc0/mmc0:0001", {{"device/name", "SD32G"}});
    add("sda", "pci0000:00/ata1/host0/target0:0:0/0:0:0:0",
        {{"device/vendor", "ATA     "}, {"device/model", "Samsung SSD 860"}});
    // A vendor alone is no model, so this disk is shown by its kernel name.
    add("vda", "pci0000:00/virtio2", {{"device/vendor", "0x1af4"}});
    platform::DiskCatalog::SetSysfsBlockRoot((root / "block").string());
    struct Case {
        const char* shown;
        const char* reported;  // the product the disk reports
    };
    const Case cases[] = {
        {"card.img  ", ""},
        {"old card.img (deleted)  ", ""},
        {"SD32G  ", "SD32G"},
        {"ATA   Samsung SSD 860  ATA Bus", "Samsung SSD 860"},
        {"vda  ", ""},
    };
    for (int number = 0; number < int(std::size(cases)); ++number) {
        CDevice disk(number);
        EXPECT_EQ(disk.DisplayName(), cases[number].shown) << number;
        StorageDescriptorRecord record;
        ASSERT_TRUE(disk.QueryStorageDescriptor(&record)) << number;
        EXPECT_STREQ(record.product, cases[number].reported) << number;
    }
    platform::DiskCatalog::SetSysfsBlockRoot("/sys/block");
    fs::remove_all(root);
}

}  // namespace
