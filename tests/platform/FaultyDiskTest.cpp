#include "platform/FaultyDisk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/LinuxDisk.h"

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kSectors = 64;

// An image file of 64 sectors, each filled with its own number.
class FaultyDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/opr-faulty-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
        std::ofstream out(path_, std::ios::binary);
        for (uint64_t s = 0; s < kSectors; ++s) out << std::string(kSector, char(s));
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::unique_ptr<platform::FaultyDisk> Open() {
        return std::make_unique<platform::FaultyDisk>(platform::LinuxDisk::Open(path_), uint32_t(kSector));
    }

    std::string path_;
};

struct PeriodicCase {
    uint64_t offset, length;  // bytes
    int64_t delivered;        // -1: nothing
    platform::ReadFault fault;
};

TEST_F(FaultyDiskTest, EveryNthSectorFailsAloneAndTheSectorsBeforeItAreDelivered) {
    auto disk = Open();
    disk->AddBadSectorEvery(16);  // sectors 16, 32, 48
    disk->AddBadArea(40, 2);
    using F = platform::ReadFault;
    const PeriodicCase cases[] = {
        {0, 16 * kSector, 16 * kSector, F::kNone},             // sector 0 is never one of them
        {0, 17 * kSector, 16 * kSector, F::kUnreadable},
        {16 * kSector, kSector, -1, F::kUnreadable},
        {16 * kSector + 100, 10, -1, F::kUnreadable},           // within the bad sector, unaligned
        {17 * kSector, 15 * kSector, 15 * kSector, F::kNone},   // up to the next one
        {31 * kSector + 7, 2 * kSector, kSector - 7, F::kUnreadable},
        {33 * kSector, 12 * kSector, 7 * kSector, F::kUnreadable},  // the area comes first
        {47 * kSector, 2 * kSector, kSector, F::kUnreadable},
        {49 * kSector, 15 * kSector, 15 * kSector, F::kNone},   // the end of the image
    };
    uint64_t failures = 0;
    for (const PeriodicCase& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<unsigned char> buffer(c.length, 0xEE);
        F fault = F::kNone;
        EXPECT_EQ(c.delivered, disk->ReadAtChecked(c.offset, buffer.data(), c.length, fault, false));
        EXPECT_EQ(c.fault, fault);
        if (c.delivered > 0) {
            EXPECT_EQ((c.offset + uint64_t(c.delivered) - 1) / kSector, buffer[size_t(c.delivered) - 1]);
        }
        failures += c.fault != F::kNone;
    }
    EXPECT_EQ(failures, disk->FailedReads());
}

TEST_F(FaultyDiskTest, APeriodOfZeroLeavesTheDriveWhole) {
    auto disk = Open();
    disk->AddBadSectorEvery(0);
    std::vector<unsigned char> buffer(kSectors * kSector);
    platform::ReadFault fault = platform::ReadFault::kUnreadable;
    EXPECT_EQ(int64_t(buffer.size()), disk->ReadAtChecked(0, buffer.data(), buffer.size(), fault, false));
    EXPECT_EQ(platform::ReadFault::kNone, fault);
    EXPECT_EQ(0u, disk->FailedReads());
}

// The drive is pulled at the chosen read, wherever it reads, and reads again once back.
TEST_F(FaultyDiskTest, PullAtReadPullsAtThatReadUntilPluggedBackIn) {
    using F = platform::ReadFault;
    for (const F why : {F::kUnreadable, F::kGone}) {
        auto disk = Open();
        std::vector<unsigned char> buffer(kSector);
        F fault = F::kNone;
        EXPECT_EQ(int64_t(kSector), disk->ReadAtChecked(0, buffer.data(), kSector, fault, false));
        disk->PullAtRead(3, why);
        EXPECT_EQ(int64_t(kSector), disk->ReadAtChecked(5 * kSector, buffer.data(), kSector, fault, false));
        EXPECT_EQ(int64_t(kSector), disk->ReadAtChecked(60 * kSector, buffer.data(), kSector, fault, false));
        EXPECT_FALSE(disk->Pulled());
        EXPECT_EQ(-1, disk->ReadAtChecked(0, buffer.data(), kSector, fault, true));  // the third
        EXPECT_EQ(why, fault);
        EXPECT_TRUE(disk->Pulled());
        EXPECT_EQ(-1, disk->ReadAtChecked(0, buffer.data(), kSector, fault, false));
        disk->PlugBackIn();
        fault = F::kNone;
        EXPECT_EQ(int64_t(kSector), disk->ReadAtChecked(0, buffer.data(), kSector, fault, false));
        EXPECT_EQ(F::kNone, fault);
        EXPECT_EQ(2u, disk->FailedReads());
        EXPECT_EQ(6u, disk->Reads());
    }
}

// Behind the system's block layer: a failed read delivers nothing; through the cache, a read
// fails wherever its 8-sector read-ahead unit holds the bad sector; from the drive itself, only
// where its own range does.
TEST_F(FaultyDiskTest, AKernelLikeDriveDeliversNothingFromAFailedReadAndItsCacheFailsTheNeighbours) {
    auto disk = Open();
    disk->SetKernelLike(8 * kSector);
    disk->AddBadArea(20, 1);
    using F = platform::ReadFault;
    struct Case {
        uint64_t first, sectors;
        bool fromDrive;
        int64_t delivered;  // -1: nothing
    };
    const Case cases[] = {
        {0, 20, false, -1},         // reaches the unit of sectors 16-23
        {0, 16, false, 16 * kSector},
        {17, 2, false, -1},         // the bad sector's neighbours, through the cache
        {24, 8, false, 8 * kSector},
        {0, 20, true, 20 * kSector},
        {17, 2, true, 2 * kSector},  // the same, from the drive
        {19, 2, true, -1},
        {20, 1, true, -1},
        {21, 3, true, 3 * kSector},
    };
    uint64_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + (c.fromDrive ? " from the drive" : " through the cache"));
        std::vector<unsigned char> buffer(c.sectors * kSector, 0xEE);
        F fault = F::kNone;
        EXPECT_EQ(c.delivered, disk->ReadAtChecked(c.first * kSector, buffer.data(), buffer.size(), fault, c.fromDrive));
        EXPECT_EQ(c.delivered < 0 ? F::kUnreadable : F::kNone, fault);
        if (c.delivered > 0) {
            EXPECT_EQ(c.first, buffer[0]);
        }
        failures += c.delivered < 0;
    }
    EXPECT_EQ(failures, disk->FailedReads());
}

// A drop-out: the drive is out for the chosen number of reads, then answers again by itself.
TEST_F(FaultyDiskTest, ADropOutLastsTheReadsItWasGiven) {
    using F = platform::ReadFault;
    auto disk = Open();
    std::vector<unsigned char> buffer(kSector);
    F fault = F::kNone;
    disk->PullAtRead(2, F::kUnreadable, 3);
    std::vector<int64_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(disk->ReadAtChecked(uint64_t(i) * kSector, buffer.data(), kSector, fault, true));
    const int64_t k = int64_t(kSector);
    EXPECT_EQ(got, (std::vector<int64_t>{k, -1, -1, -1, k, k}));
    EXPECT_FALSE(disk->Pulled());
    EXPECT_EQ(3u, disk->FailedReads());
}

}  // namespace
