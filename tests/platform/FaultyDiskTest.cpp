#include "platform/FaultyDisk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LinuxDisk.h"

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kSectors = 64;

constexpr unsigned char kOtherCard = 100;  // the other card's sectors hold their number plus this

// An image file of 64 sectors, each filled with its own number, and another card's image of
// the same size, each sector filled with its number plus kOtherCard.
class FaultyDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = MakeImage(0);
        otherPath_ = MakeImage(kOtherCard);
    }
    void TearDown() override {
        std::remove(path_.c_str());
        std::remove(otherPath_.c_str());
    }

    static std::string MakeImage(unsigned char base) {
        char name[] = "/tmp/opr-faulty-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        if (fd >= 0) ::close(fd);
        std::ofstream out(name, std::ios::binary);
        for (uint64_t s = 0; s < kSectors; ++s) out << std::string(kSector, char(base + s));
        return name;
    }

    std::unique_ptr<platform::FaultyDisk> Open() {
        return std::make_unique<platform::FaultyDisk>(platform::LinuxDisk::Open(path_), uint32_t(kSector));
    }
    std::shared_ptr<platform::DiskHandle> OtherCard() { return platform::LinuxDisk::Open(otherPath_); }

    std::string path_, otherPath_;
};

// Reads `sectors` sectors from `first`: the bytes delivered, -1 when none were.
int64_t ReadSectors(platform::FaultyDisk& disk, uint64_t first, uint64_t sectors, std::vector<unsigned char>& buffer,
                    platform::ReadFault& fault, bool fromDrive = false) {
    buffer.assign(sectors * kSector, 0xEE);
    fault = platform::ReadFault::kNone;
    return disk.ReadAtChecked(first * kSector, buffer.data(), buffer.size(), fault, fromDrive);
}

// True when each sector of the buffer holds its number plus `base`, as delivered from `first`.
bool HoldsSectors(const std::vector<unsigned char>& buffer, uint64_t first, unsigned char base = 0) {
    for (size_t i = 0; i < buffer.size(); ++i)
        if (buffer[i] != static_cast<unsigned char>(base + first + i / kSector)) return false;
    return true;
}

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

// Another card in the reader: every read delivers its bytes, none of the first card's bad
// sectors fail there, the drive is back in; putting the first card back brings both back.
TEST_F(FaultyDiskTest, AnotherCardPutInIsReadUntilTheFirstIsPutBack) {
    using F = platform::ReadFault;
    auto disk = Open();
    disk->AddBadArea(10, 2);
    disk->AddWeakSector(20, 0);
    disk->AddIntermittentSector(30, 1);
    std::vector<unsigned char> buffer;
    F fault = F::kNone;
    disk->Pull(F::kGone);
    disk->PutIn(OtherCard());
    EXPECT_FALSE(disk->Pulled());
    EXPECT_EQ(int64_t(kSectors * kSector), ReadSectors(*disk, 0, kSectors, buffer, fault));
    EXPECT_EQ(F::kNone, fault);
    EXPECT_TRUE(HoldsSectors(buffer, 0, kOtherCard));
    disk->Pull(F::kUnreadable);
    EXPECT_EQ(-1, ReadSectors(*disk, 0, 1, buffer, fault));  // pulled, whichever card is in
    EXPECT_EQ(F::kUnreadable, fault);

    disk->PutIn(nullptr);
    EXPECT_FALSE(disk->Pulled());
    EXPECT_EQ(int64_t(kSector), ReadSectors(*disk, 5, 1, buffer, fault));
    EXPECT_TRUE(HoldsSectors(buffer, 5));
    EXPECT_EQ(-1, ReadSectors(*disk, 10, 1, buffer, fault));
    EXPECT_EQ(-1, ReadSectors(*disk, 20, 1, buffer, fault));
    EXPECT_EQ(-1, ReadSectors(*disk, 30, 1, buffer, fault));
    EXPECT_EQ(4u, disk->FailedReads());
    EXPECT_EQ(6u, disk->Reads());
}

// Sectors that fail by how many reads reached them: a read reaches a sector when its range
// holds it (through a kernel-like cache, when its read-ahead unit does) and no bad sector
// before it stopped the read first. One disk per case, its reads in order.
TEST_F(FaultyDiskTest, WeakAndIntermittentSectorsFailByTheReadsThatReachedThem) {
    struct Step {
        uint64_t first, sectors;
        int64_t deliveredSectors;  // -1: nothing
        bool fromDrive = false;
    };
    struct Case {
        const char* name;
        int64_t weakSector, goodReads;       // -1: none
        int64_t intermittentSector, period;  // -1: none
        int64_t badSector;                   // -1: none
        uint64_t readAheadSectors;           // 0: not kernel-like
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a weak sector reads twice, then fails every read that reaches it", 20, 2, -1, 0, -1, 0,
         {{16, 8, 8}, {19, 1, 1}, {21, 3, 3}, {20, 1, 1}, {18, 4, 2}, {20, 1, -1}, {19, 2, 1}, {0, 64, 20},
          {19, 1, 1}, {21, 43, 43}}},
        {"a weak sector reads once by default", 7, -2, -1, 0, -1, 0, {{7, 1, 1}, {7, 1, -1}, {6, 1, 1}, {8, 1, 1}}},
        {"a weak sector given no good reads fails from the first", 7, 0, -1, 0, -1, 0, {{0, 8, 7}, {7, 1, -1}}},
        {"an intermittent sector fails every third read of it", -1, 0, 30, 3, -1, 0,
         {{28, 4, 4}, {30, 1, 1}, {29, 2, 1}, {31, 1, 1}, {29, 1, 1}, {30, 1, 1}, {30, 1, 1}, {28, 8, 2},
          {30, 1, 1}, {0, 64, 64}, {30, 1, -1}}},
        {"an intermittent sector of period 1 fails every read of it", -1, 0, 30, 1, -1, 0,
         {{30, 1, -1}, {30, 1, -1}, {31, 1, 1}}},
        {"a read stopped by a bad sector before it does not reach it", 12, 1, -1, 0, 10, 0,
         {{8, 8, 2}, {8, 8, 2}, {12, 1, 1}, {12, 1, -1}, {11, 1, 1}}},
        {"through a kernel-like cache its read-ahead unit reaches it, and a failure delivers nothing", 20, 1, -1,
         0, -1, 8,
         {{17, 2, 2}, {17, 2, -1}, {17, 2, 2, true}, {19, 2, -1, true}, {24, 8, 8}, {8, 8, 8}}},
    };
    using F = platform::ReadFault;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto disk = Open();
        if (c.readAheadSectors != 0) disk->SetKernelLike(c.readAheadSectors * kSector);
        if (c.badSector >= 0) disk->AddBadArea(uint64_t(c.badSector), 1);
        if (c.weakSector >= 0 && c.goodReads >= 0) disk->AddWeakSector(uint64_t(c.weakSector), uint64_t(c.goodReads));
        if (c.weakSector >= 0 && c.goodReads < 0) disk->AddWeakSector(uint64_t(c.weakSector));
        if (c.intermittentSector >= 0) disk->AddIntermittentSector(uint64_t(c.intermittentSector), uint64_t(c.period));
        uint64_t failures = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("read " + std::to_string(i + 1) + " of sector " + std::to_string(step.first));
            std::vector<unsigned char> buffer;
            F fault = F::kNone;
            const int64_t got = ReadSectors(*disk, step.first, step.sectors, buffer, fault, step.fromDrive);
            const int64_t expected = step.deliveredSectors < 0 ? -1 : step.deliveredSectors * int64_t(kSector);
            EXPECT_EQ(expected, got);
            const bool whole = uint64_t(step.deliveredSectors) == step.sectors;
            EXPECT_EQ(whole ? F::kNone : F::kUnreadable, fault);
            if (got > 0) {
                buffer.resize(size_t(got));
                EXPECT_TRUE(HoldsSectors(buffer, step.first));
            }
            failures += !whole;
        }
        EXPECT_EQ(failures, disk->FailedReads());
    }
}

// The drive's own cache answers while the drive is pulled, with the bytes it delivered then,
// a read wholly within one of its last deliveries; the oldest bytes go as new ones come in.
// One disk per case, its steps in order.
TEST_F(FaultyDiskTest, TheDrivesOwnCacheAnswersWhilePulledFromItsLastDeliveries) {
    using F = platform::ReadFault;
    enum Act { kRead, kPull, kPlugBackIn, kPutInOther, kNoCache };
    struct Step {
        Act act;
        uint64_t first = 0, sectors = 0;
        int64_t deliveredSectors = 0;  // -1: nothing
        F fault = F::kNone;
        unsigned char base = 0;  // what the sectors delivered hold, past their number
    };
    auto read = [](uint64_t first, uint64_t sectors, unsigned char base = 0) {
        return Step{kRead, first, sectors, int64_t(sectors), F::kNone, base};
    };
    auto fails = [](uint64_t first, uint64_t sectors, F fault = F::kGone, int64_t delivered = -1) {
        return Step{kRead, first, sectors, delivered, fault, 0};
    };
    struct Case {
        const char* name;
        uint64_t cacheSectors;
        int64_t badSector;  // -1: none
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"it answers with the bytes delivered then, a read wholly within one delivery", 8, -1,
         {read(0, 4), read(10, 4), {kPutInOther}, {kPull}, read(1, 2), read(13, 1), fails(5, 1), fails(2, 10),
          fails(12, 4), {kPlugBackIn}, read(1, 2, kOtherCard)}},
        {"once more than its size was delivered since, old deliveries fail, the last bytes staying", 4, -1,
         {read(0, 2), read(10, 2), read(20, 2), {kPull}, fails(0, 1), read(10, 2), read(20, 2), {kPlugBackIn},
          read(30, 3), {kPull}, fails(20, 1), read(21, 1), read(30, 3)}},
        {"a read it answered is delivered again", 4, -1,
         {read(0, 2), read(10, 2), {kPull}, read(0, 2), {kPlugBackIn}, read(20, 2), {kPull}, fails(10, 1),
          read(0, 2)}},
        {"of a delivery larger than it, it keeps the last bytes", 4, -1,
         {read(20, 10), {kPull}, fails(25, 1), read(26, 4), read(29, 1)}},
        {"a read that failed delivered nothing to keep", 4, 50,
         {fails(48, 4, F::kUnreadable, 2), {kPull}, fails(48, 1), fails(49, 1)}},
        {"without one, a pulled drive answers nothing", 0, -1, {read(0, 1), {kPull}, fails(0, 1)}},
        {"made 0, it keeps nothing", 4, -1, {read(0, 1), {kPull}, {kNoCache}, fails(0, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto disk = Open();
        disk->SetDriveCache(c.cacheSectors * kSector);
        if (c.badSector >= 0) disk->AddBadArea(uint64_t(c.badSector), 1);
        uint64_t reads = 0, failures = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            switch (step.act) {
                case kPull: disk->Pull(F::kGone); continue;
                case kPlugBackIn: disk->PlugBackIn(); continue;
                case kPutInOther: disk->PutIn(OtherCard()); continue;
                case kNoCache: disk->SetDriveCache(0); continue;
                case kRead: break;
            }
            std::vector<unsigned char> buffer;
            F fault = F::kNone;
            const int64_t got = ReadSectors(*disk, step.first, step.sectors, buffer, fault);
            EXPECT_EQ(step.deliveredSectors < 0 ? -1 : step.deliveredSectors * int64_t(kSector), got);
            EXPECT_EQ(step.fault, fault);
            if (got > 0) {
                buffer.resize(size_t(got));
                EXPECT_TRUE(HoldsSectors(buffer, step.first, step.base));
            }
            ++reads;
            failures += step.fault != F::kNone;
        }
        EXPECT_EQ(reads, disk->Reads());
        EXPECT_EQ(failures, disk->FailedReads());
    }
}

// Of the next reads, every other one fails wherever it is and delivers nothing, whatever the
// mode; after them the drive reads as before.
TEST_F(FaultyDiskTest, EveryOtherReadFailsForTheReadsGivenThenTheDriveReads) {
    using F = platform::ReadFault;
    for (const uint64_t readAhead : {uint64_t(0), 8 * kSector}) {
        SCOPED_TRACE(readAhead);
        auto disk = Open();
        if (readAhead != 0) disk->SetKernelLike(readAhead);
        std::vector<unsigned char> buffer;
        F fault = F::kNone;
        ASSERT_EQ(int64_t(4 * kSector), ReadSectors(*disk, 0, 4, buffer, fault));
        disk->FailEveryOtherRead(5);
        std::vector<int64_t> got;
        for (uint64_t i = 0; i < 8; ++i) {
            got.push_back(ReadSectors(*disk, i * 4, 4, buffer, fault, i % 2 == 1));
            EXPECT_EQ(got.back() < 0 ? F::kUnreadable : F::kNone, fault);
            if (got.back() > 0) {
                EXPECT_TRUE(HoldsSectors(buffer, i * 4));
            }
        }
        const int64_t k = int64_t(4 * kSector);
        EXPECT_EQ(got, (std::vector<int64_t>{-1, k, -1, k, -1, k, k, k}));
        EXPECT_EQ(3u, disk->FailedReads());
    }
}

// Failures at random: the same seed fails the same reads, another seed others; the chance
// given is kept roughly; after the reads given the drive reads.
TEST_F(FaultyDiskTest, RandomFailuresAreRepeatableBySeed) {
    auto outcomes = [&](uint32_t oneIn, uint32_t seed) {
        auto disk = Open();
        disk->FailAtRandom(200, oneIn, seed);
        std::vector<unsigned char> buffer;
        platform::ReadFault fault = platform::ReadFault::kNone;
        std::vector<bool> failed;
        for (uint64_t i = 0; i < 220; ++i) failed.push_back(ReadSectors(*disk, i % kSectors, 1, buffer, fault) < 0);
        EXPECT_EQ(uint64_t(std::count(failed.begin(), failed.end(), true)), disk->FailedReads());
        return failed;
    };
    const std::vector<bool> first = outcomes(4, 7);
    EXPECT_EQ(first, outcomes(4, 7));
    EXPECT_NE(first, outcomes(4, 8));
    const auto failures = std::count(first.begin(), first.begin() + 200, true);
    EXPECT_GT(failures, 20);
    EXPECT_LT(failures, 80);
    EXPECT_EQ(0, std::count(first.begin() + 200, first.end(), true));
    const std::vector<bool> always = outcomes(1, 7);
    EXPECT_EQ(200, std::count(always.begin(), always.end(), true));
    const std::vector<bool> never = outcomes(0, 7);
    EXPECT_EQ(0, std::count(never.begin(), never.end(), true));
}

// Reads from several threads at once: each read that reaches an intermittent sector is counted
// once, and every other read of the window fails, whichever thread makes it.
TEST_F(FaultyDiskTest, CountedFailuresHoldForReadsFromSeveralThreads) {
    auto disk = Open();
    disk->AddIntermittentSector(30, 4);
    disk->FailEveryOtherRead(400);
    disk->SetDriveCache(8 * kSector);
    constexpr int kThreads = 4, kReads = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&disk] {
            std::vector<unsigned char> buffer(kSector);
            for (int i = 0; i < kReads; ++i) {
                platform::ReadFault fault = platform::ReadFault::kNone;
                disk->ReadAtChecked(30 * kSector, buffer.data(), kSector, fault, false);
            }
        });
    for (std::thread& thread : threads) thread.join();
    // Of the first 400 reads every other one fails; the other 600 reach the sector, and every
    // fourth of them fails there.
    EXPECT_EQ(200u + 150u, disk->FailedReads());
    EXPECT_EQ(uint64_t(kThreads * kReads), disk->Reads());
}

}  // namespace
