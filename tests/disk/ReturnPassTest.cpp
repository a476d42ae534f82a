// What a search takes as unreadable without reading it is read again: a readable stretch
// between two bad areas is read whole; a stretch mapped on the word of the answer wait, while
// the drive was out behind its cache, is read by the return pass after one more wait; a drive
// out at the pass stops it and leaves the stretches to the next. And the wait tells a drive
// answering from its cache by the kept sectors it delivered first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "disk/CDevice.h"
#include "platform/FaultyDisk.h"
#include "platform/LinuxDisk.h"
#include "support/CameraCard.h"
#include "support/FaultyImageDrive.h"

namespace {

constexpr uint64_t kMiB = kSectorsPerMiB;

// The sectors `ranges` name.
uint64_t Sectors(const std::vector<SectorRange>& ranges) {
    uint64_t n = 0;
    for (const SectorRange& r : ranges) n += r.count;
    return n;
}

// The card behind a drive that caches its last `cacheMiB` MiB, pulled by the first read that
// reaches `atMiB` MiB.
std::unique_ptr<FaultyImageDrive> DriveOutAt(const CameraCard& card, double atMiB, uint64_t cacheMiB) {
    auto drive = std::make_unique<FaultyImageDrive>(
        card.Path(), FaultyImageDrive::Areas{}, 512,
        [cacheMiB](platform::FaultyDisk& disk) { disk.SetDriveCache(cacheMiB << 20); });
    if (drive->Opened()) drive->Disk().PullAtSector(uint64_t(atMiB * double(kMiB)), platform::ReadFault::kUnreadable);
    return drive;
}

// The card read again in reads of 2048 sectors from the one the drive went out in, at `atMiB`
// MiB, once it is back: every sector reads, and is the card's.
void ExpectReadWholeFrom(FaultyImageDrive& drive, const CameraCard& card, double atMiB) {
    const uint64_t outAt = uint64_t(atMiB * double(kMiB));
    const CardRead again = ReadCard(drive.device, card, 2048, outAt / 2048 * 2048);
    EXPECT_FALSE(again.stopped);
    EXPECT_EQ(again.unreadable, 0u);
    EXPECT_EQ(again.zeroed, 0u);
    EXPECT_EQ(again.wrong, 0u);
}

struct IslandCase {
    uint64_t badMiB;     // bad from 32 MiB on for this long
    uint64_t islandMiB;  // then readable for this long, then bad to the end
    uint64_t chunk;      // sectors a read
    int64_t mostWaitedMs;
};

// A 256 MiB card bad over [32, 32 + a) MiB and from the island's end to its end: wherever the
// probes that cross the first area go by the island, the island reads whole, exactly the bad
// sectors count, with no stop, and no return pass is left to make but the dead end's. The two
// areas cost a wait each at most.
TEST(ReturnPassTest, AReadableStretchBetweenBadAreasIsReadWhole) {
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    const IslandCase cases[] = {
        {64, 16, 2048, 10000}, {168, 16, 2048, 10000}, {8, 100, 2048, 10000},
        {100, 100, 2048, 10000}, {64, 16, 256, 10000}, {16, 4, 2048, 10000},
    };
    for (const IslandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bad " << c.badMiB << " MiB, island " << c.islandMiB << " MiB, reads of "
                                        << c.chunk);
        const uint64_t islandFirst = (32 + c.badMiB) * kMiB, islandEnd = islandFirst + c.islandMiB * kMiB;
        FaultyImageDrive drive(card.Path(), {{32 * kMiB, c.badMiB * kMiB}, {islandEnd, card.Sectors() - islandEnd}});
        ASSERT_TRUE(drive.Opened());
        const CardRead whole = ReadCard(drive.device, card, c.chunk);
        std::printf("[ figures  ] %llu unreadable, %llu failed reads, %lld ms waited\n",
                    static_cast<unsigned long long>(whole.unreadable),
                    static_cast<unsigned long long>(drive.Disk().FailedReads()),
                    static_cast<long long>(drive.Clock().Waited().count()));
        EXPECT_FALSE(whole.stopped);
        EXPECT_EQ(whole.unreadable, c.badMiB * kMiB + card.Sectors() - islandEnd);
        EXPECT_LE(drive.Clock().Waited().count(), c.mostWaitedMs);
        const CardRead island = ReadCard(drive.device, card, c.chunk, islandFirst, islandEnd);
        EXPECT_EQ(island.unreadable, 0u);
        EXPECT_EQ(island.zeroed, 0u);
        EXPECT_EQ(island.wrong, 0u);
        std::vector<SectorRange> read;
        EXPECT_FALSE(drive.device.ReadGuessedAgain(512, read, {}).stopped);
        EXPECT_EQ(Sectors(read), 0u);
    }
}

struct DropOutCase {
    double atMiB;
    uint64_t cacheMiB;
    std::chrono::milliseconds back;  // back once the waits reached this (0: out for good)
};

// The drive goes out early, behind a cache that holds every kept sector: the wait maps the rest
// of the card on its word (it answers as the card all through it). A read that meets what it
// mapped reads it again at once, and while the drive is still out that proves nothing; the
// return pass waits once more and reads it all again: a drive back within twice the wait loses
// nothing. One out for good is mapped for good, after the pass's wait, and nothing is found.
TEST(ReturnPassTest, WhatTheWaitMappedWhileTheDriveWasOutIsReadAfterOneMoreWait) {
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    using std::chrono::milliseconds;
    const DropOutCase cases[] = {
        {6, 64, milliseconds(6000)},
        {6, 64, milliseconds(9500)},
        {0.5, 8, milliseconds(7000)},
        {6, 64, milliseconds(0)},
    };
    for (const DropOutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "out at " << c.atMiB << " MiB, cache " << c.cacheMiB << " MiB, back at "
                                        << c.back.count() << " ms");
        const std::unique_ptr<FaultyImageDrive> out = DriveOutAt(card, c.atMiB, c.cacheMiB);
        ASSERT_TRUE(out->Opened());
        FaultyImageDrive& drive = *out;
        drive.Clock().OnPause([&](milliseconds waited) {
            if (c.back.count() > 0 && waited >= c.back) drive.Disk().PlugBackIn();
        });
        const CardRead first = ReadCard(drive.device, card, 2048);
        EXPECT_FALSE(first.stopped);
        EXPECT_GT(first.unreadable, 0u) << "mapped on the wait's word";
        // What the pass has to do, for the scan's progress: every sector is either settled
        // unread or found readable, and none is left.
        const uint64_t guessed = drive.device.GuessedSectors(512);
        EXPECT_GT(guessed, 0u);
        uint64_t settled = 0;
        std::vector<SectorRange> read;
        EXPECT_FALSE(
            drive.device.ReadGuessedAgain(512, read, [&](uint64_t sectors) { settled += sectors; }).stopped);
        EXPECT_EQ(settled + Sectors(read), guessed);
        EXPECT_EQ(drive.device.GuessedSectors(512), 0u);
        std::printf("[ figures  ] %llu unreadable, %llu read again, %lld ms waited\n",
                    static_cast<unsigned long long>(first.unreadable), static_cast<unsigned long long>(Sectors(read)),
                    static_cast<long long>(drive.Clock().Waited().count()));
        EXPECT_LE(drive.Clock().Waited().count(), 10000) << "the wait, and the pass's";
        const CardRead again = ReadCard(drive.device, card, 2048);
        EXPECT_EQ(again.wrong, 0u);
        if (c.back.count() == 0) {
            EXPECT_EQ(Sectors(read), 0u);
            EXPECT_EQ(again.unreadable, first.unreadable);
            continue;
        }
        EXPECT_EQ(Sectors(read), first.unreadable);
        EXPECT_EQ(again.unreadable, 0u);
        EXPECT_EQ(again.zeroed, 0u);
    }
}

// As above, but the drive is back before the pass: the reads that meet what the wait mapped,
// the read that mapped it among them, read it all again with no further wait, and nothing is
// left to the pass.
TEST(ReturnPassTest, WhatTheWaitMappedIsReadByTheReadsThatMeetItOnceTheDriveIsBack) {
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    const DropOutCase cases[] = {{6, 64, {}}, {0.5, 8, {}}};
    for (const DropOutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "out at " << c.atMiB << " MiB, cache " << c.cacheMiB << " MiB");
        const std::unique_ptr<FaultyImageDrive> out = DriveOutAt(card, c.atMiB, c.cacheMiB);
        ASSERT_TRUE(out->Opened());
        FaultyImageDrive& drive = *out;
        const CardRead first = ReadCard(drive.device, card, 2048);
        EXPECT_FALSE(first.stopped);
        EXPECT_GT(first.unreadable, 0u) << "mapped on the wait's word";
        drive.Disk().PlugBackIn();
        ExpectReadWholeFrom(drive, card, c.atMiB);
        std::vector<SectorRange> read;
        EXPECT_FALSE(drive.device.ReadGuessedAgain(512, read, {}).stopped);
        EXPECT_EQ(Sectors(read), 0u);
        EXPECT_LE(drive.Clock().Waited().count(), 5000) << "the one wait";
    }
}

struct PassWaitCase {
    uint64_t badFromMiB, badMiB;  // the one bad area; readable after it to the card's end
    int64_t passWaitedMs;
};

// A bad area of the 256 MiB card mapped on the wait's word (everything delivered before it the
// drive may still cache: half the card). The pass waits again only where the drive has read
// less since, from places never read, than it may cache: 184 MiB read after it show the drive
// answering, 16 MiB could have come from a cache, or the system's read-ahead. Either way the
// area is read again and settled, and nothing of it reads.
TEST(ReturnPassTest, ThePassWaitsAgainUnlessTheDriveReadMoreSinceThanItMayCache) {
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    const PassWaitCase cases[] = {{8, 64, 0}, {96, 144, 5000}};
    for (const PassWaitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bad [" << c.badFromMiB << ", " << c.badFromMiB + c.badMiB << ") MiB");
        FaultyImageDrive drive(card.Path(), {{c.badFromMiB * kMiB, c.badMiB * kMiB}});
        ASSERT_TRUE(drive.Opened());
        const CardRead first = ReadCard(drive.device, card, 2048);
        EXPECT_FALSE(first.stopped);
        EXPECT_EQ(first.unreadable, c.badMiB * kMiB);
        const int64_t waited = drive.Clock().Waited().count();
        EXPECT_GT(waited, 0) << "the area's wait";
        ASSERT_GT(drive.device.GuessedSectors(512), 0u) << "left to the pass";
        std::vector<SectorRange> read;
        EXPECT_FALSE(drive.device.ReadGuessedAgain(512, read, {}).stopped);
        EXPECT_EQ(Sectors(read), 0u);
        EXPECT_EQ(drive.device.GuessedSectors(512), 0u);
        EXPECT_EQ(drive.Clock().Waited().count() - waited, c.passWaitedMs);
    }
}

// The drive is out when the pass comes: every place it delivered long ago fails, so the pass
// stops with the drive taken as stopped and settles nothing; once the drive is back, the pass
// made again maps the dead end for good. Asked to stop, it stops likewise.
TEST(ReturnPassTest, ADriveOutAtThePassStopsItAndLeavesTheStretchesToTheNext) {
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "asked to stop" : "the drive out");
        const uint64_t deadFrom = 32 * kMiB;
        FaultyImageDrive drive(card.Path(), {{deadFrom, card.Sectors() - deadFrom}});
        ASSERT_TRUE(drive.Opened());
        const CardRead first = ReadCard(drive.device, card, 2048);
        EXPECT_EQ(first.unreadable, card.Sectors() - deadFrom);
        const uint64_t failed = drive.Disk().FailedReads();
        auto stop = std::make_shared<ReadInterruption>([] { return true; });
        if (interrupted)
            drive.device.SetReadInterruption(stop);
        else
            drive.Disk().Pull(platform::ReadFault::kUnreadable);
        std::vector<SectorRange> read;
        EXPECT_TRUE(drive.device.ReadGuessedAgain(512, read, {}).stopped);
        EXPECT_TRUE(drive.device.HasStoppedResponding());
        EXPECT_EQ(Sectors(read), 0u);

        drive.device.SetReadInterruption(nullptr);
        drive.Disk().PlugBackIn();
        drive.device.RetryReads();
        const uint64_t before = drive.Disk().FailedReads();
        EXPECT_FALSE(drive.device.ReadGuessedAgain(512, read, {}).stopped);
        EXPECT_EQ(Sectors(read), 0u);
        EXPECT_GT(drive.Disk().FailedReads(), before) << "read again";
        EXPECT_LE(drive.Disk().FailedReads() - failed, 100u);
        const uint64_t settled = drive.Disk().FailedReads();
        EXPECT_FALSE(drive.device.ReadGuessedAgain(512, read, {}).stopped);
        EXPECT_EQ(drive.Disk().FailedReads(), settled) << "nothing is left to read again";
        const CardRead again = ReadCard(drive.device, card, 2048);
        EXPECT_EQ(again.unreadable, card.Sectors() - deadFrom);
    }
}

// Bad runs from `from` to `to` MiB, every 4 MiB: [0, 700) and [1000, 1500) sectors bad, the 300
// between readable. The probes crossing each go by its readable piece: a stretch taken without
// a read, within the read that took it, left to the return pass.
FaultyImageDrive::Areas Islanded(uint64_t fromMiB, uint64_t toMiB) {
    FaultyImageDrive::Areas areas;
    for (uint64_t p = fromMiB * kMiB; p + 1500 <= toMiB * kMiB; p += 4 * kMiB) {
        areas.emplace_back(p, 700);
        areas.emplace_back(p + 1000, 500);
    }
    return areas;
}

// Sectors named in `ranges` that do not read from `device` as `card` holds them.
uint64_t NotTheCards(CDevice& device, const CameraCard& card, const std::vector<SectorRange>& ranges) {
    uint64_t wrong = 0;
    for (const SectorRange& r : ranges) {
        std::vector<uint8_t> got(size_t(r.count) * 512);
        device.ReadSectorsReporting(got.data(), r.first, r.count, 512);
        const std::vector<uint8_t> want = card.Read(r.first, r.count);
        for (uint64_t k = 0; k < r.count; ++k)
            wrong += std::memcmp(got.data() + k * 512, want.data() + k * 512, 512) != 0;
    }
    return wrong;
}

struct PassSwapCase {
    const char* what;
    FaultyImageDrive::Areas bad;
    int64_t swapAtPause;    // the other card put in at this pause of the pass's wait (-1: not so)
    int64_t swapAtSettled;  // or once the pass settled this many stretches (-1: not so)
};

// Another card of the same camera put in the reader during the return pass, at its wait or
// between its reads: the pass reads the kept sectors from the drive before it hands anything
// on, so it stops at the other card, with the drive taken as stopped, and nothing of the other
// card is named readable. Once the card is back and Resume checked it, the pass made again
// finds what it finds with no swap.
TEST(ReturnPassTest, AnotherCardDuringThePassIsRefusedAndNothingOfItIsNamedReadable) {
    const CameraCard& card = SmallCard();
    const CameraCard& other = OtherSmallCard();
    SKIP_WITHOUT(card);
    SKIP_WITHOUT(other);
    const FaultyImageDrive::Areas islands = Islanded(8, 24);
    const FaultyImageDrive::Areas area = {{24 * kMiB, 32 * kMiB}};  // mapped on the wait's word
    const PassSwapCase cases[] = {
        {"islands, no swap", islands, -1, -1},
        {"islands, before the pass's first read", islands, -1, 0},
        {"islands, between the pass's reads", islands, -1, 1},
        {"a bad area, no swap", area, -1, -1},
        {"a bad area, during the pass's wait", area, 2, -1},
    };
    uint64_t unswapped = 0;
    for (const PassSwapCase& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyImageDrive drive(card.Path(), c.bad);
        ASSERT_TRUE(drive.Opened());
        const CardRead first = ReadCard(drive.device, card, 2048);
        ASSERT_FALSE(first.stopped);
        ASSERT_GT(drive.device.GuessedSectors(512), 0u);
        const auto swap = [&] { drive.Disk().PutIn(platform::LinuxDisk::Open(other.Path())); };
        if (c.swapAtPause >= 0)
            drive.Clock().OnPause([&, pauses = int64_t(0)](std::chrono::milliseconds) mutable {
                if (pauses++ == c.swapAtPause) swap();
            });
        if (c.swapAtSettled == 0) swap();
        int64_t settledStretches = 0;
        std::vector<SectorRange> found;
        const SectorReadReport report = drive.device.ReadGuessedAgain(512, found, [&](uint64_t) {
            if (++settledStretches == c.swapAtSettled) swap();
        });
        drive.Clock().OnPause(nullptr);
        const bool swapped = c.swapAtPause >= 0 || c.swapAtSettled >= 0;
        EXPECT_EQ(report.stopped, swapped);
        EXPECT_EQ(drive.device.HasStoppedResponding(), swapped);
        // The card back, and Resume: what was named is the card's, and the rest is found now.
        drive.Disk().PutIn(nullptr);
        ASSERT_TRUE(drive.device.Reconnect());
        EXPECT_EQ(NotTheCards(drive.device, card, found), 0u) << "the other card's sectors named readable";
        std::vector<SectorRange> again;
        EXPECT_FALSE(drive.device.ReadGuessedAgain(512, again, {}).stopped);
        EXPECT_EQ(NotTheCards(drive.device, card, again), 0u);
        found.insert(found.end(), again.begin(), again.end());
        EXPECT_EQ(drive.device.GuessedSectors(512), 0u);
        if (!swapped) unswapped = Sectors(found);
        EXPECT_EQ(Sectors(found), unswapped);
    }
}

// The islands of Islanded(8, 24) that read as the card holds them: none may stay counted.
uint64_t IslandSectorsLost(CDevice& device, const CameraCard& card) {
    uint64_t lost = 0;
    for (uint64_t p = 8 * kMiB; p + 1500 <= 24 * kMiB; p += 4 * kMiB)
        lost += ReadCard(device, card, 300, p + 700, p + 1000).zeroed;
    return lost;
}

// The return pass over islanded bad runs, behind a drive that caches its last 8 MiB: 7 s out at
// the pass's 10th read, which stops it (Resume), and 7 s out again at a read of the pass made
// anew, in its later rounds too. What a wait found failing while the drive was out is read
// again after one more wait, at every sample and at the stretch's edges, in each round: no
// island sector stays counted.
TEST(ReturnPassTest, ASecondDropOutInThePassLosesNothing) {
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    using std::chrono::milliseconds;
    for (const uint64_t secondAfter : {5u, 20u, 40u, 60u, 120u}) {
        SCOPED_TRACE(testing::Message() << "out again " << secondAfter << " reads after the first drop-out ended");
        FaultyImageDrive drive(card.Path(), Islanded(8, 24), 512,
                               [](platform::FaultyDisk& disk) { disk.SetDriveCache(uint64_t(8) << 20); });
        ASSERT_TRUE(drive.Opened());
        ReadCard(drive.device, card, 2048);
        int drops = 0;
        int64_t before = 0, since = -1;  // the clock at the last pause, and when the drive went out
        drive.Clock().OnPause([&](milliseconds waited) {
            if (drive.Disk().Pulled() && since < 0) since = before;
            before = waited.count();
            if (since < 0 || waited.count() - since < 7000) return;
            drive.Disk().PlugBackIn();
            since = -1;
            if (++drops == 1) drive.Disk().PullAtRead(secondAfter, platform::ReadFault::kUnreadable);
        });
        drive.Disk().PullAtRead(10, platform::ReadFault::kUnreadable);
        std::vector<SectorRange> read;
        for (int passes = 0; passes < 6 && drive.device.ReadGuessedAgain(512, read, {}).stopped; ++passes) {
            // Resume, once the drive is back.
            drive.Disk().PlugBackIn();
            since = -1;
            ASSERT_TRUE(drive.device.Reconnect());
        }
        drive.Clock().OnPause(nullptr);
        drive.Disk().PlugBackIn();
        drive.device.Reconnect();
        EXPECT_EQ(drive.device.GuessedSectors(512), 0u);
        EXPECT_EQ(IslandSectorsLost(drive.device, card), 0u);
    }
}

struct OldestKeptCase {
    double atMiB;
    uint64_t cacheMiB;
};

// The drive goes out behind a small cache, which answers the kept sectors delivered last;
// those delivered first (sector 0, the boot sector) fail all through the wait. That is a drive
// out, not a bad area: it is taken as stopped, with nothing counted unreadable, and once it is
// back the resumed reads read the whole card.
TEST(ReturnPassTest, KeptSectorsDeliveredFirstFailingShowTheDriveOut) {
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    const OldestKeptCase cases[] = {{6, 1}, {12, 4}, {40, 8}};
    for (const OldestKeptCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "out at " << c.atMiB << " MiB, cache " << c.cacheMiB << " MiB");
        const std::unique_ptr<FaultyImageDrive> out = DriveOutAt(card, c.atMiB, c.cacheMiB);
        ASSERT_TRUE(out->Opened());
        FaultyImageDrive& drive = *out;
        const CardRead first = ReadCard(drive.device, card, 2048);
        EXPECT_TRUE(first.stopped);
        EXPECT_EQ(first.unreadable, 0u);
        EXPECT_LE(drive.Clock().Waited().count(), 5000);
        drive.Disk().PlugBackIn();
        drive.device.RetryReads();
        ExpectReadWholeFrom(drive, card, c.atMiB);
    }
}

}  // namespace
