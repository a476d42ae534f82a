// A disk's own bad areas read through a drive that stays in its reader, wherever they lie and
// however dense: the end of the disk dead (a card that holds less than its size says, or a
// worn-out end), a worn stretch ahead of the read, bad sectors in step with the places a check
// of the drive asks. The read always finishes: every bad sector is mapped and counted, no
// readable one is, the drive is never taken as gone, and a dead area costs tens of failed reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "disk/CDevice.h"
#include "disk/DiskImageFiles.h"
#include "platform/FaultyDisk.h"
#include "support/CameraCard.h"
#include "support/FaultyImageDrive.h"

namespace {

// A disk of `megabytes` MiB whose first `writtenMiB` MiB hold sectors that differ from one
// another (each its number, over and over); the rest is zeros, never written (a sparse file).
class SparseDisk {
public:
    SparseDisk(uint64_t megabytes, uint64_t writtenMiB) : file_(std::vector<uint8_t>{}), sectors_(megabytes * kSectorsPerMiB) {
        if (file_.Path().empty()) return;
        std::filesystem::resize_file(file_.Path(), megabytes * kMiB);
        std::fstream out(file_.Path(), std::ios::binary | std::ios::in | std::ios::out);
        std::vector<uint64_t> words(kMiB / 8);
        for (uint64_t mib = 0; mib < writtenMiB; ++mib) {
            for (uint64_t i = 0; i < words.size(); ++i) words[i] = (mib * kSectorsPerMiB + i / 64) * 0x9E3779B97F4A7C15ull + i % 64;
            out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(kMiB));
        }
        made_ = bool(out);
    }
    bool Made() const { return made_; }
    const std::string& Path() const { return file_.Path(); }
    uint64_t Sectors() const { return sectors_; }

private:
    TemporaryImageFile file_;
    uint64_t sectors_;
    bool made_ = false;
};

// What a read of a whole disk block by block, as a scan reads it, came to, Resume pressed
// after every stop (at most kMostStops).
struct WholeRead {
    uint64_t unreadable = 0;  // sectors counted unreadable
    uint64_t zeroed = 0;      // readable sectors delivered as zeros, not as the disk holds them
    uint64_t wrong = 0;       // readable sectors delivered otherwise, neither as held nor as zeros
    int64_t firstWrong = -1;
    int stops = 0;
};

constexpr int kMostStops = 3;

// Reads the disk at `path` of `sectors` sectors through `device`, `block` sectors a read (2,048:
// 1 MiB; 1,000: the scan's block), checking every sector not named by `bad` against the image.
WholeRead ReadWhole(CDevice& device, const std::string& path, uint64_t sectors,
                    const std::function<bool(uint64_t)>& bad, uint64_t block = 2048) {
    const uint64_t kBlock = block;
    WholeRead out;
    std::ifstream image(path, std::ios::binary);
    std::vector<uint8_t> got(kBlock * 512), want(kBlock * 512);
    const std::vector<uint8_t> zeros(512, 0);
    for (uint64_t s = 0; s < sectors;) {
        const uint64_t n = std::min(kBlock, sectors - s);
        const SectorReadReport report = device.ReadSectorsReporting(got.data(), s, n, 512);
        if (report.stopped) {
            if (++out.stops > kMostStops || !device.Reconnect()) break;
            continue;  // the same block again, as a resumed scan reads it
        }
        out.unreadable += report.unreadable;
        image.seekg(std::streamoff(s * 512));
        image.read(reinterpret_cast<char*>(want.data()), std::streamsize(n * 512));
        for (uint64_t i = 0; i < n; ++i) {
            const uint8_t* sector = got.data() + i * 512;
            if (bad(s + i) || std::memcmp(sector, want.data() + i * 512, 512) == 0) continue;
            if (std::memcmp(sector, zeros.data(), 512) == 0)
                ++out.zeroed;
            else if (out.wrong++ == 0)
                out.firstWrong = int64_t(s + i);
        }
        s += n;
    }
    return out;
}

uint64_t CountBad(uint64_t sectors, const std::function<bool(uint64_t)>& bad) {
    uint64_t count = 0;
    for (uint64_t s = 0; s < sectors; ++s) count += bad(s) ? 1 : 0;
    return count;
}

void PrintFigures(const char* what, const WholeRead& read, FaultyImageDrive& drive, uint64_t badSectors) {
    std::printf("[ figures  ] %s: %llu of %llu bad sectors unreadable, %llu failed reads (%.3f a bad sector), "
                "%d stops, %lld ms waited\n",
                what, static_cast<unsigned long long>(read.unreadable), static_cast<unsigned long long>(badSectors),
                static_cast<unsigned long long>(drive.Disk().FailedReads()),
                badSectors == 0 ? 0.0 : double(drive.Disk().FailedReads()) / double(badSectors), read.stops,
                static_cast<long long>(drive.Clock().Waited().count()));
}

// ---------------------------------------------------------------------------------------------
// Dead ends: every sector from somewhere on to the end of the disk unreadable.

struct DeadEndCase {
    const char* what;
    uint64_t diskMiB;
    uint64_t deadFromMiB;
    bool camera;             // a camera card (else a disk with its first MiBs written)
    // Twice what a search that never waited for the drive costs, and the 64 samples that read
    // the dead end again.
    uint64_t mostFailedReads;
};

// Wherever the end of the disk dies, on a small card read less far than the drive may cache
// (every place never read lies in the dead end) or on a large disk, the dead end is mapped
// exactly, with no stop and at most one answer wait, in tens of failed reads; every other
// sector reads as the disk holds it.
TEST(DeadEndTest, IsMappedToTheEndOfTheDiskWithNoStop) {
    const DeadEndCase cases[] = {
        {"a 256 MiB card dead from 32 MiB", 256, 32, true, 40 + 64},
        {"a 64 MiB card dead from 8 MiB", 64, 8, true, 36 + 64},
        {"a 4 GiB disk dead from 100 MiB", 4096, 100, false, 48 + 64},
        {"a 4 GiB disk dead from 300 MiB", 4096, 300, false, 48 + 64},
    };
    for (const DeadEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SparseDisk disk(c.camera ? 0 : c.diskMiB, c.camera ? 0 : c.deadFromMiB + 8);
        const CameraCard& card = c.diskMiB == 256 ? LargeCard() : SmallCard();
        if (c.camera && !card.Made()) GTEST_SKIP() << "no sfdisk or mkfs.vfat";
        const std::string& path = c.camera ? card.Path() : disk.Path();
        const uint64_t sectors = c.diskMiB * kSectorsPerMiB, deadFrom = c.deadFromMiB * kSectorsPerMiB;
        ASSERT_TRUE(c.camera || disk.Made());
        FaultyImageDrive drive(path, {{deadFrom, sectors - deadFrom}});
        ASSERT_TRUE(drive.Opened());
        const auto bad = [&](uint64_t s) { return s >= deadFrom; };
        const WholeRead read = ReadWhole(drive.device, path, sectors, bad);
        PrintFigures(c.what, read, drive, sectors - deadFrom);
        EXPECT_EQ(read.stops, 0);
        EXPECT_FALSE(drive.device.HasStoppedResponding());
        EXPECT_EQ(read.unreadable, sectors - deadFrom);
        EXPECT_EQ(read.zeroed, 0u);
        EXPECT_EQ(read.wrong, 0u) << "first at sector " << read.firstWrong;
        EXPECT_LE(drive.Clock().Waited().count(), 5000);
        EXPECT_LE(drive.Disk().FailedReads(), c.mostFailedReads);
    }
}

// ---------------------------------------------------------------------------------------------
// Worn stretches: bad sectors dense over a stretch ahead of the read, at random and in step
// with the stretches a check asks its places in.

struct DenseCase {
    const char* what;
    std::function<bool(uint64_t)> bad;  // over [8, 64) MiB
    bool exact;                         // no readable sector lies between two bad ones close together
    double mostFailedReadsABadSector;
};

// On the 64 MiB card, bad sectors over [8, 64) MiB, so that every place never read lies in the
// worn stretch: one in four at random, every fourth and every 64th sector (each in step with
// the disk's 64 KiB stretches, the 64th ones at a stretch's first and middle sectors). Each is mapped with no stop and no wait, at little more
// than one failed read a bad sector: the places a check reads to show the media answering move
// within their stretch, and a place never read that fails is only passed by. The patterns are
// mapped exactly; at random, readable sectors between two bad ones close together are counted
// unreadable with them (that keeps a bad area to a few failed reads), and delivered as zeros.
TEST(DenseBadAreaTest, IsMappedExactlyAtAboutOneFailedReadABadSector) {
    const CameraCard& card = SmallCard();
    if (!card.Made()) GTEST_SKIP() << "no sfdisk or mkfs.vfat";
    constexpr uint64_t kFirst = 8 * kSectorsPerMiB, kEnd = 64 * kSectorsPerMiB;
    const auto random = [](uint64_t s) {
        uint64_t z = s * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
        return (z ^ (z >> 29)) % 4 == 0;
    };
    const DenseCase cases[] = {
        {"one in four at random", random, false, 0.76},
        {"every fourth sector", [](uint64_t s) { return s % 4 == 0; }, true, 1.05},
        {"every 64th sector", [](uint64_t s) { return s % 64 == 0; }, true, 1.05},
    };
    for (const DenseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bad = [&](uint64_t s) { return s >= kFirst && s < kEnd && c.bad(s); };
        FaultyImageDrive drive(card.Path(), {}, 512,
                               [&](platform::FaultyDisk& disk) { disk.AddBadSectors(kFirst, kEnd, c.bad); });
        ASSERT_TRUE(drive.Opened());
        const WholeRead read = ReadWhole(drive.device, card.Path(), card.Sectors(), bad);
        const uint64_t badSectors = CountBad(kEnd, bad);
        PrintFigures(c.what, read, drive, badSectors);
        EXPECT_EQ(read.stops, 0);
        EXPECT_FALSE(drive.device.HasStoppedResponding());
        EXPECT_EQ(read.unreadable, badSectors + read.zeroed);
        if (c.exact) {
            EXPECT_EQ(read.zeroed, 0u);
        }
        EXPECT_EQ(read.wrong, 0u) << "first at sector " << read.firstWrong;
        EXPECT_EQ(drive.Clock().Waited().count(), 0);
        EXPECT_LE(double(drive.Disk().FailedReads()), c.mostFailedReadsABadSector * double(badSectors));
    }
}

struct WornCase {
    uint64_t badLen, period;  // the first badLen sectors of every period are bad
};

// A worn stretch of bad runs every few sectors, read block by block as a scan reads it: each
// block that meets it starts a search of its own. The drive shows its media answering by the
// readable sectors between the runs, and a wait's proof holds for the searches of the same
// worn area after it: the area costs one answer wait in all, not one a block, and every bad
// sector is mapped, no readable one, with no stop.
TEST(WornAreaTest, IsSearchedBlockAfterBlockWithOneWait) {
    const CameraCard& card = SmallCard();
    if (!card.Made()) GTEST_SKIP() << "no sfdisk or mkfs.vfat";
    constexpr uint64_t kFirst = 4 * kSectorsPerMiB, kEnd = 64 * kSectorsPerMiB;
    const WornCase cases[] = {{4, 8}, {16, 32}, {32, 64}, {64, 128}, {512, 1024}};
    for (const WornCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "runs of " << c.badLen << " every " << c.period);
        const auto worn = [&](uint64_t s) { return (s - kFirst) % c.period < c.badLen; };
        const auto bad = [&](uint64_t s) { return s >= kFirst && s < kEnd && worn(s); };
        FaultyImageDrive drive(card.Path(), {}, 512,
                               [&](platform::FaultyDisk& disk) { disk.AddBadSectors(kFirst, kEnd, worn); });
        ASSERT_TRUE(drive.Opened());
        const WholeRead read = ReadWhole(drive.device, card.Path(), card.Sectors(), bad, 1000);
        const uint64_t badSectors = CountBad(kEnd, bad);
        PrintFigures("worn", read, drive, badSectors);
        EXPECT_EQ(read.stops, 0);
        EXPECT_EQ(read.wrong, 0u) << "first at sector " << read.firstWrong;
        EXPECT_GE(read.unreadable, badSectors);
        EXPECT_LE(drive.Clock().Waited().count(), 5000) << "one wait";
    }
}

}  // namespace
