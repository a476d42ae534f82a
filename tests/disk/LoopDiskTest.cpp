// A real block device end to end: a loop device over an image file with known bytes is
// listed from /sys/block, opened read-only as a physical drive, sized with the block-device
// calls and read at the right offsets, with 512- and 4096-byte logical sectors. Needs root
// and loop devices; skipped where either is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"
#include "platform/LinuxDisk.h"
#include "support/LoopDevice.h"

namespace {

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
        std::unique_ptr<CDevice> device;
        bool farDown = false;
        ASSERT_TRUE(LookWhileDisksStayPut([&] {
            const std::vector<std::string> disks = platform::DiskCatalog::ListWholeDisks("/sys/block");
            const auto number = int(std::find(disks.begin(), disks.end(), loop.Name()) - disks.begin());
            farDown = number >= platform::DiskCatalog::kMaxDrives;
            device = std::make_unique<CDevice>(number);
            return farDown || (number < int(disks.size()) && device->Open());
        })) << loop.Name() << " is not listed, or could not be opened";
        if (farDown) GTEST_SKIP() << "more than 20 disks before it";
        ASSERT_EQ(device->SourcePath(), loop.Path());
        EXPECT_EQ(device->GetSectorCount(), (8u << 20) / sectorSize);
        EXPECT_EQ(device->GetBytesPerSector(), int(sectorSize));
        // The first sectors, two in the middle and the last: each where the image holds it.
        const uint64_t last = device->GetSectorCount() - 1;
        for (const uint64_t first : {uint64_t(0), uint64_t(100), last - 1}) {
            std::vector<uint8_t> buffer(2 * sectorSize);
            ASSERT_TRUE(device->ReadSectors(buffer.data(), first, 2, int(sectorSize))) << first;
            EXPECT_EQ(UnitAt(buffer, 0), first * sectorSize / 512);
            EXPECT_EQ(UnitAt(buffer, sectorSize), (first + 1) * sectorSize / 512);
        }
        StorageDescriptorRecord record;
        ASSERT_TRUE(device->QueryStorageDescriptor(&record));
        EXPECT_EQ(record.busType, 15) << "a loop device is file-backed";
        EXPECT_STREQ(record.product, "") << "a loop device reports no model";
        EXPECT_EQ(device->DisplayName(), image.path.substr(image.path.rfind('/') + 1) + "  ")
            << "shown by its backing file's name";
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

// The pages of the device's cache that hold [first, end), counted with the device mapped (a
// look that reads nothing).
size_t CachedPages(const std::string& path, size_t deviceBytes, size_t first, size_t end) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ~size_t(0);
    void* map = ::mmap(nullptr, deviceBytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return ~size_t(0);
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(deviceBytes / page);
    const bool looked = ::mincore(map, deviceBytes, resident.data()) == 0;
    ::munmap(map, deviceBytes);
    if (!looked) return ~size_t(0);
    size_t cached = 0;
    for (size_t i = first / page; i < end / page; ++i) cached += resident[i] & 1;
    return cached;
}

// A short read through the system's cache of a healthy device asks for the whole piece of the
// read-ahead that holds it, and the next, as a long read does: the few KiB an analyser reads
// ahead of the scan are one whole request, which the scan's read then finds cached, not a page
// of its own that the scan's read asks again around. And no further: the system's own
// read-ahead stays off (where its large pages hold a bad sector it reads every 4 KiB block of
// them again, one by one, before the read returns, which no Pause or Cancel can cut short).
TEST(LoopDiskTest, AShortReadThroughTheCacheReadsItsWholePieceAndNoFurther) {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    constexpr size_t kBytes = size_t(8) << 20, kAt = size_t(4) << 20, kRead = size_t(2) << 10;
    // A piece is the device's largest request, kept within 64 KiB to 1 MiB.
    constexpr size_t kLeastPiece = size_t(64) << 10, kMostPieces = size_t(2) << 20;
    const UnitImage image(kBytes);
    LoopDevice loop(image.path, 512);
    if (loop.Name().empty()) GTEST_SKIP() << "no loop device could be attached here";
    const std::unique_ptr<platform::LinuxDisk> disk = platform::LinuxDisk::Open(loop.Path());
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(CachedPages(loop.Path(), kBytes, kAt, kBytes), 0u) << "a fresh device has nothing cached";

    std::vector<uint8_t> buffer(kRead);
    platform::ReadFault fault = platform::ReadFault::kNone;
    ASSERT_EQ(disk->ReadAtChecked(kAt + 512, buffer.data(), kRead, fault, false), int64_t(kRead));
    EXPECT_EQ(UnitAt(buffer, 0), kAt / 512 + 1);
    EXPECT_EQ(CachedPages(loop.Path(), kBytes, kAt, kAt + kLeastPiece), kLeastPiece / size_t(::sysconf(_SC_PAGESIZE)))
        << "its piece read whole";
    EXPECT_EQ(CachedPages(loop.Path(), kBytes, kAt + kMostPieces, kBytes), 0u) << "read ahead too far";
}

// A long read through the cache has the system read ahead of it in whole requests at multiples
// of their size, the read's own among them, so that a healthy card is read in as few requests
// as it takes: the page just before the read is read with the rest of its request. And no
// further than one request past the read.
TEST(LoopDiskTest, ALongReadThroughTheCacheIsReadInWholeRequests) {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    // At 4 MiB + 36 KiB, which no request size from 64 KiB to 1 MiB (whole pages) divides; the
    // scan's reads are 1,000 sectors long.
    constexpr size_t kBytes = size_t(8) << 20, kAt = (size_t(4) << 20) + (size_t(36) << 10), kRead = 512000;
    constexpr size_t kPage = 4096, kFurthest = kAt + kRead + (size_t(2) << 20);
    const UnitImage image(kBytes);
    LoopDevice loop(image.path, 512);
    if (loop.Name().empty()) GTEST_SKIP() << "no loop device could be attached here";
    const std::unique_ptr<platform::LinuxDisk> disk = platform::LinuxDisk::Open(loop.Path());
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(CachedPages(loop.Path(), kBytes, kAt - kPage, kBytes), 0u) << "a fresh device has nothing cached";

    std::vector<uint8_t> buffer(kRead);
    platform::ReadFault fault = platform::ReadFault::kNone;
    ASSERT_EQ(disk->ReadAtChecked(kAt, buffer.data(), kRead, fault, false), int64_t(kRead));
    EXPECT_EQ(UnitAt(buffer, 0), kAt / 512);
    EXPECT_EQ(UnitAt(buffer, kRead - 512), (kAt + kRead - 512) / 512);
    EXPECT_EQ(CachedPages(loop.Path(), kBytes, kAt - kPage, kAt), 1u) << "the read's request begins before it";
    EXPECT_EQ(CachedPages(loop.Path(), kBytes, kFurthest, kBytes), 0u) << "read ahead too far";
}

}  // namespace
