// Where a drive's first reads come from: through the system's cache (and its read-ahead) while
// the drive reads well; from the drive itself from a failed read on, so that the cache's wider
// reads do not fail the readable sectors beside a bad one; through the cache again once a
// clean stretch has read since the last failure, so that one bad sector near the start of a
// healthy card does not cost the rest of the card its read-ahead.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk/CDevice.h"
#include "disk/DiskImageFiles.h"
#include "platform/CleanStretch.h"
#include "platform/DiskCatalog.h"

namespace {

constexpr uint64_t kSector = 512, kBlock = 1000;  // the scan's reads: 1,000 sectors

// Records the first read of each block (one at the block's start, `kBlock` sectors long) and
// whether it came from the drive itself; reads touching a bad sector fail.
class RecordingHandle : public platform::DiskHandle {
public:
    RecordingHandle(std::unique_ptr<platform::DiskHandle> real, std::vector<uint64_t> bad,
                    std::vector<std::pair<uint64_t, bool>>& blockReads)
        : real_(std::move(real)), bad_(std::move(bad)), blockReads_(blockReads) {}
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
        platform::ReadFault fault;
        return ReadAtChecked(offset, buffer, length, fault, false);
    }
    int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, platform::ReadFault& fault,
                          bool fromDrive) override {
        if (offset % (kBlock * kSector) == 0 && length == kBlock * kSector)
            blockReads_.emplace_back(offset / (kBlock * kSector), fromDrive);
        for (const uint64_t sector : bad_) {
            if (sector * kSector >= offset && sector * kSector < offset + length) {
                fault = platform::ReadFault::kUnreadable;
                return -1;
            }
        }
        return real_->ReadAtChecked(offset, buffer, length, fault, fromDrive);
    }
    bool QueryGeometry(platform::DiskGeometry& out) override { return real_->QueryGeometry(out); }
    bool QueryLengthBytes(uint64_t& out) override { return real_->QueryLengthBytes(out); }
    uint64_t ReadCapacity(int target) override { return real_->ReadCapacity(target); }

private:
    std::unique_ptr<platform::DiskHandle> real_;
    std::vector<uint64_t> bad_;
    std::vector<std::pair<uint64_t, bool>>& blockReads_;
};

TEST(CDeviceCleanStretchTest, FirstReadsComeFromTheDriveItselfOnlyUntilACleanStretchAfterAFailure) {
    constexpr uint64_t kBlocks = 40, kFirstBad = 2500, kSecondBad = 30500;  // in blocks 2 and 30
    const TemporaryImageFile image(std::vector<uint8_t>(kBlocks * kBlock * kSector, 0x33));
    platform::DiskCatalog::ClearImages();
    platform::DiskCatalog::RegisterImage(image.Path(), uint32_t(kSector));
    std::vector<std::pair<uint64_t, bool>> blockReads;
    platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> drive, int) {
        return std::unique_ptr<platform::DiskHandle>(
            new RecordingHandle(std::move(drive), {kFirstBad, kSecondBad}, blockReads));
    });
    CDevice device(0);
    const bool opened = device.Open();
    platform::DiskCatalog::SetDriveWrapper(nullptr);
    ASSERT_TRUE(opened);

    std::vector<uint8_t> buffer(kBlock * kSector);
    for (uint64_t block = 0; block < kBlocks; ++block) device.ReadSectors(buffer.data(), block * kBlock, kBlock, 512);
    device.Close();
    platform::DiskCatalog::ClearImages();

    // A clean stretch is a little over 8 blocks; the search of a bad sector reads some of it.
    const uint64_t stretchBlocks = platform::CleanStretch::kCleanBytes / (kBlock * kSector) + 1;
    std::vector<std::pair<uint64_t, bool>> want;
    for (uint64_t block = 0; block < kBlocks; ++block) {
        const bool afterFirst = block > 2 && block <= 2 + stretchBlocks;
        const bool afterSecond = block > 30 && block <= 30 + stretchBlocks;
        if (block == 2 + stretchBlocks || block == 30 + stretchBlocks) continue;  // either way
        want.emplace_back(block, afterFirst || afterSecond);
    }
    std::vector<std::pair<uint64_t, bool>> got;
    for (const auto& read : blockReads)
        if (read.first != 2 + stretchBlocks && read.first != 30 + stretchBlocks) got.push_back(read);
    EXPECT_EQ(got, want) << "(block, from the drive itself) of each block's first read";
}

}  // namespace
