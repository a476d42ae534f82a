// A real block device end to end: a loop device over an image file with known bytes is
// listed from /sys/block, opened read-only as a physical drive, sized with the block-device
// calls and read at the right offsets, with 512- and 4096-byte logical sectors. Needs root
// and loop devices; skipped where either is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"

namespace {

// Attaches an image file to a free loop device for the life of the object.
class LoopDevice {
public:
    LoopDevice(const std::string& image, unsigned sectorSize) {
        int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) return;
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        ::close(control);
        if (number < 0) return;
        name_ = "loop" + std::to_string(number);
        fd_ = ::open(("/dev/" + name_).c_str(), O_RDWR | O_CLOEXEC);
        int backing = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
        const bool attached = fd_ >= 0 && backing >= 0 && ::ioctl(fd_, LOOP_SET_FD, backing) == 0;
        if (backing >= 0) ::close(backing);
        if (!attached) {
            name_.clear();
            return;
        }
        loop_info64 info {};
        std::snprintf(reinterpret_cast<char*>(info.lo_file_name), sizeof info.lo_file_name, "%s", image.c_str());
        info.lo_flags = LO_FLAGS_READ_ONLY;
        if (::ioctl(fd_, LOOP_SET_STATUS64, &info) != 0 || ::ioctl(fd_, LOOP_SET_BLOCK_SIZE, sectorSize) != 0) {
            Detach();
        }
    }
    ~LoopDevice() { Detach(); }
    const std::string& Name() const { return name_; }

private:
    void Detach() {
        if (fd_ >= 0) {
            ::ioctl(fd_, LOOP_CLR_FD, 0);
            ::close(fd_);
            fd_ = -1;
        }
        name_.clear();
    }
    int fd_ = -1;
    std::string name_;
};

// An image file whose every 512-byte unit begins with its own unit number, removed with the object.
struct UnitImage {
    explicit UnitImage(size_t bytes) {
        char name[] = "/tmp/opr-loop-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        std::vector<uint8_t> data(bytes);
        for (size_t unit = 0; unit * 512 < bytes; ++unit) std::memcpy(&data[unit * 512], &unit, 4);
        EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
    }
    ~UnitImage() { std::remove(path.c_str()); }
    std::string path;
};

uint32_t UnitAt(const std::vector<uint8_t>& buffer, size_t offset) {
    uint32_t unit = 0;
    std::memcpy(&unit, &buffer[offset], 4);
    return unit;
}

void CheckLoopDisk(unsigned sectorSize) {
    const UnitImage image(8 << 20);
    {
        LoopDevice loop(image.path, sectorSize);
        if (loop.Name().empty()) GTEST_SKIP() << "no loop device could be attached here";
        const std::vector<std::string> disks = platform::DiskCatalog::ListWholeDisks("/sys/block");
        const auto found = std::find(disks.begin(), disks.end(), loop.Name());
        ASSERT_NE(found, disks.end()) << loop.Name() << " is not listed";
        const int number = int(found - disks.begin());
        if (number >= platform::DiskCatalog::kMaxDrives) GTEST_SKIP() << "more than 20 disks before it";

        CDevice device(number);
        ASSERT_TRUE(device.Open());
        EXPECT_EQ(device.GetSectorCount(), (8u << 20) / sectorSize);
        EXPECT_EQ(device.GetBytesPerSector(), int(sectorSize));
        std::vector<uint8_t> buffer(2 * sectorSize);
        ASSERT_TRUE(device.ReadSectors(buffer.data(), 100, 2, int(sectorSize)));
        EXPECT_EQ(UnitAt(buffer, 0), 100 * sectorSize / 512);
        EXPECT_EQ(UnitAt(buffer, sectorSize), 101 * sectorSize / 512);
        StorageDescriptorRecord record;
        ASSERT_TRUE(device.QueryStorageDescriptor(&record));
        EXPECT_EQ(record.busType, 15) << "a loop device is file-backed";
    }
}

// Both sector sizes run in one test, one after the other, so that they never race for the
// same free loop device.
TEST(LoopDiskTest, ALoopDiskIsListedSizedAndReadAtItsOffsets) {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    for (unsigned sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        CheckLoopDisk(sectorSize);
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
