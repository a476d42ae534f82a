// A camera card read through a failing drive whose own cache still answers what it delivered
// last while the drive is out, as card readers and hard disks do: a failed read keeps nothing
// unreadable on the word of a drive that may be answering from its cache or just waking, at
// the first reads or early in a read of the card; a few kept sectors gone weak or failing now
// and then never make a sound drive look gone; another card put in the reader during a pause
// is never read as the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "disk/CDevice.h"
#include "disk/DiskImageFiles.h"
#include "platform/DiskCatalog.h"
#include "platform/FaultyDisk.h"
#include "platform/LinuxDisk.h"
#include "support/CameraCard.h"
#include "support/FaultyImageDrive.h"
#include "support/PluggableDisks.h"

namespace {

std::string NameOf(const std::string& what) {
    std::string name;
    for (const char c : what)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

// The drive opened with its own cache of `cacheMiB` MiB from the start, so that the cache
// holds what the device read when it opened the drive (sector 0, the boot sector).
FaultyImageDrive::Prepare DriveCache(uint64_t cacheMiB) {
    return [cacheMiB](platform::FaultyDisk& disk) { disk.SetDriveCache(cacheMiB * kMiB); };
}

// ---------------------------------------------------------------------------------------------
// The drive out for good early in the read of the card, its own cache answering what it
// delivered last.

struct OutForGoodCase {
    uint64_t cacheMiB;
    double outAtMiB;  // the first read that reaches this far pulls the drive
    uint64_t chunk;   // sectors a read
};

void PrintTo(const OutForGoodCase& c, std::ostream* out) {
    *out << "out at " << c.outAtMiB << " MiB, a cache of " << c.cacheMiB << " MiB, reads of " << c.chunk;
}

class OutForGoodTest : public ::testing::TestWithParam<OutForGoodCase> {};

// However early the drive goes out, it is waited for (about five seconds on the test clock).
// While its cache still answers every kept sector asked (all it read since it was opened lies
// within the cache), it answers as the card all through the wait while its media reads nowhere:
// the media has failed for that long, and the rest of the card is mapped unreadable, with no
// stop and no wrong sector. Where a kept sector outside the cache fails (the read went further
// than the cache holds), nothing is kept unreadable and the drive is taken as stopped; plugged
// back in and let read again, it reads the whole card as a drive never pulled reads it.
TEST_P(OutForGoodTest, IsMappedAfterTheWaitWhileItsCacheAnswersAndElseStops) {
    const OutForGoodCase& c = GetParam();
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    FaultyImageDrive drive(card.Path(), {}, 512, DriveCache(c.cacheMiB));
    ASSERT_TRUE(drive.Opened());
    const uint64_t outAt = uint64_t(c.outAtMiB * double(kSectorsPerMiB));
    drive.Disk().PullAtSector(outAt, platform::ReadFault::kUnreadable);
    const CardRead read = ReadCard(drive.device, card, c.chunk);
    std::printf("[ figures  ] %llu sectors unreadable, %lld ms waited, %s\n",
                static_cast<unsigned long long>(read.unreadable),
                static_cast<long long>(drive.Clock().Waited().count()),
                drive.device.HasStoppedResponding() ? "stopped" : "not stopped");
    EXPECT_EQ(read.wrong, 0u) << "first at sector " << read.firstWrong;
    EXPECT_GE(drive.Clock().Waited().count(), 4000);
    EXPECT_LE(drive.Clock().Waited().count(), 6000);
    const bool cacheHoldsAllRead = c.outAtMiB <= double(c.cacheMiB);
    if (cacheHoldsAllRead) {
        EXPECT_FALSE(read.stopped);
        EXPECT_FALSE(drive.device.HasStoppedResponding());
        // Every sector from the read the drive went out at is unreadable; before it, those
        // the drive did not deliver before it went out.
        EXPECT_GE(read.unreadable + outAt + c.chunk, card.Sectors());
        return;
    }
    EXPECT_TRUE(drive.device.HasStoppedResponding());
    EXPECT_EQ(read.unreadable, 0u);

    drive.Disk().PlugBackIn();
    drive.Disk().SetDriveCache(0);  // it answers only while the drive is out
    drive.device.RetryReads();
    const CardRead again = ReadCard(drive.device, card, c.chunk);
    EXPECT_FALSE(again.stopped);
    EXPECT_EQ(again.unreadable, 0u);
    EXPECT_EQ(again.zeroed, 0u);
    EXPECT_EQ(again.wrong, 0u) << "first at sector " << again.firstWrong;
}

std::vector<OutForGoodCase> OutForGoodCases() {
    std::vector<OutForGoodCase> cases;
    for (const uint64_t chunk : {uint64_t(2048), uint64_t(256)})
        for (const uint64_t cache : {uint64_t(8), uint64_t(64)})
            for (const double at : {0.5, 2.0, 6.0, 7.5, 8.0, 40.0, 60.0}) cases.push_back({cache, at, chunk});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CachedDropOut, OutForGoodTest, ::testing::ValuesIn(OutForGoodCases()),
                         [](const ::testing::TestParamInfo<OutForGoodCase>& info) {
                             const OutForGoodCase& c = info.param;
                             return "OutAt" + NameOf(std::to_string(int(c.outAtMiB * 10))) + "Tenths_Cache" +
                                    std::to_string(c.cacheMiB) + "MiB_Reads" + std::to_string(c.chunk / 2) + "KiB";
                         });

// ---------------------------------------------------------------------------------------------
// A drop-out at the very first read after the drive was opened, as a card just put into its
// reader fails its first reads for a moment.

struct FirstReadCase {
    uint64_t failedReads;  // the drive is out for this many reads from the first on
    uint64_t cacheMiB;     // its own cache (0: none)
    bool tableFirst;       // the first read is sector 0 alone, as the disk list reads the table
};

void PrintTo(const FirstReadCase& c, std::ostream* out) {
    *out << "out for " << c.failedReads << " reads, a cache of " << c.cacheMiB << " MiB"
         << (c.tableFirst ? ", the table read first" : "");
}

class FirstReadDropOutTest : public ::testing::TestWithParam<FirstReadCase> {};

// The drive has delivered nothing to a read yet, but the device read sector 0 and the boot
// sector when it opened it (and the drive's cache, when it has one, still holds them): a failed
// read is not taken at its word. No readable sector is
// counted unreadable and sector 0, the partition table, reads right; a drive taken as stopped
// meanwhile is let read again, as the scan's resumption does, and reads the whole card.
TEST_P(FirstReadDropOutTest, NoReadableSectorIsUnreadable) {
    const FirstReadCase& c = GetParam();
    const CameraCard& card = SmallCard();
    SKIP_WITHOUT(card);
    FaultyImageDrive drive(card.Path(), {}, 512, DriveCache(c.cacheMiB));
    ASSERT_TRUE(drive.Opened());
    drive.Disk().PullAtRead(1, platform::ReadFault::kUnreadable, c.failedReads);
    uint64_t unreadable = 0;
    if (c.tableFirst) {
        const CardRead table = ReadCard(drive.device, card, 1, 0, 1);
        unreadable += table.unreadable;
        EXPECT_TRUE(table.stopped || table.zeroed == 0) << "the table read as zeros";
        EXPECT_EQ(table.wrong, 0u);
    }
    CardRead read;
    int stops = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (drive.device.HasStoppedResponding()) {
            ++stops;
            drive.device.RetryReads();
        }
        read = ReadCard(drive.device, card, 2048);
        unreadable += read.unreadable;
        if (!read.stopped) break;
    }
    std::printf("[ figures  ] %llu sectors unreadable, %d stops, %lld ms waited\n",
                static_cast<unsigned long long>(unreadable), stops,
                static_cast<long long>(drive.Clock().Waited().count()));
    EXPECT_EQ(unreadable, 0u);
    EXPECT_FALSE(read.stopped);
    EXPECT_EQ(read.zeroed, 0u);
    EXPECT_EQ(read.wrong, 0u) << "first at sector " << read.firstWrong;
}

std::vector<FirstReadCase> FirstReadCases() {
    std::vector<FirstReadCase> cases;
    for (const bool tableFirst : {false, true})
        for (const uint64_t cache : {uint64_t(0), uint64_t(8)})
            for (const uint64_t reads : {2u, 5u, 10u, 20u}) cases.push_back({reads, cache, tableFirst});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CachedDropOut, FirstReadDropOutTest, ::testing::ValuesIn(FirstReadCases()),
                         [](const ::testing::TestParamInfo<FirstReadCase>& info) {
                             const FirstReadCase& c = info.param;
                             return "OutFor" + std::to_string(c.failedReads) + "Reads_Cache" +
                                    std::to_string(c.cacheMiB) + "MiB" + (c.tableFirst ? "_TableFirst" : "");
                         });

// ---------------------------------------------------------------------------------------------
// Drop-outs shorter than the wait, early in the read, answered from the drive's cache.

struct ShortDropOutCase {
    std::chrono::milliseconds lasting;
    double atMiB;
    uint64_t cacheMiB;
    uint64_t chunk;  // sectors a read
};

void PrintTo(const ShortDropOutCase& c, std::ostream* out) {
    *out << c.lasting.count() << " ms at " << c.atMiB << " MiB, a cache of " << c.cacheMiB << " MiB, reads of "
         << c.chunk;
}

class ShortDropOutTest : public ::testing::TestWithParam<ShortDropOutCase> {};

// The drive out for a second and a half or three (on the test clock), its cache answering
// its last deliveries meanwhile: the drop-out is ridden out with no stop, at most 64 readable
// sectors are unreadable, and every other sector reads as the card holds it.
TEST_P(ShortDropOutTest, IsRiddenOutWithNoStop) {
    const ShortDropOutCase& c = GetParam();
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    FaultyImageDrive drive(card.Path(), {}, 512, DriveCache(c.cacheMiB));
    ASSERT_TRUE(drive.Opened());
    drive.Disk().PullAtSector(uint64_t(c.atMiB * double(kSectorsPerMiB)), platform::ReadFault::kUnreadable);
    drive.Clock().OnPause([&](std::chrono::milliseconds waited) {
        if (waited >= c.lasting) drive.Disk().PlugBackIn();
    });
    const CardRead read = ReadCard(drive.device, card, c.chunk);
    std::printf("[ figures  ] %llu sectors unreadable, %llu readable ones as zeros, %lld ms waited, %s\n",
                static_cast<unsigned long long>(read.unreadable), static_cast<unsigned long long>(read.zeroed),
                static_cast<long long>(drive.Clock().Waited().count()), read.stopped ? "stopped" : "not stopped");
    EXPECT_FALSE(read.stopped);
    EXPECT_FALSE(drive.device.HasStoppedResponding());
    EXPECT_LE(read.unreadable, 64u);
    EXPECT_LE(read.zeroed, 64u);
    EXPECT_EQ(read.wrong, 0u) << "first at sector " << read.firstWrong;
}

std::vector<ShortDropOutCase> ShortDropOutCases() {
    using std::chrono::milliseconds;
    std::vector<ShortDropOutCase> cases;
    for (const uint64_t chunk : {uint64_t(2048), uint64_t(256)}) {
        cases.push_back({milliseconds(1500), 6, 8, chunk});
        cases.push_back({milliseconds(1500), 40, 64, chunk});
        cases.push_back({milliseconds(3000), 4, 8, chunk});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CachedDropOut, ShortDropOutTest, ::testing::ValuesIn(ShortDropOutCases()),
                         [](const ::testing::TestParamInfo<ShortDropOutCase>& info) {
                             const ShortDropOutCase& c = info.param;
                             return "Out" + std::to_string(c.lasting.count()) + "msAt" +
                                    std::to_string(int(c.atMiB)) + "MiB_Cache" + std::to_string(c.cacheMiB) +
                                    "MiB_Reads" + std::to_string(c.chunk / 2) + "KiB";
                         });

// A hard disk's drive may cache hundreds of MiB. A 4 GiB disk (the card, then blank) read to
// 300 MiB: the drive out there for a second and a half, behind a cache of 384 or 512 MiB that
// still holds sector 0, answers every kept sector, and only the wait shows it back. Nothing is
// counted unreadable, with no stop, after one wait at most.
TEST(LargeDriveCacheTest, ADropOutBehindACacheOfHundredsOfMiBIsWaitedOut) {
    const CameraCard& card = LargeCard();
    SKIP_WITHOUT(card);
    TemporaryImageFile disk{std::vector<uint8_t>()};
    ASSERT_FALSE(disk.Path().empty());
    std::filesystem::copy_file(card.Path(), disk.Path(), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(disk.Path(), uint64_t(4) << 30);
    for (const uint64_t cacheMiB : {uint64_t(384), uint64_t(512)}) {
        SCOPED_TRACE(testing::Message() << "a cache of " << cacheMiB << " MiB");
        FaultyImageDrive drive(disk.Path(), {}, 512, DriveCache(cacheMiB));
        ASSERT_TRUE(drive.Opened());
        drive.Disk().PullAtSector(300 * kSectorsPerMiB, platform::ReadFault::kUnreadable);
        drive.Clock().OnPause([&](std::chrono::milliseconds waited) {
            if (waited >= std::chrono::milliseconds(1500)) drive.Disk().PlugBackIn();
        });
        const CardRead onCard = ReadCard(drive.device, card, 2048);
        EXPECT_EQ(onCard.unreadable, 0u);
        EXPECT_EQ(onCard.wrong, 0u);
        constexpr uint64_t kChunk = 2048;
        std::vector<uint8_t> blank(kChunk * 512);
        uint64_t unreadable = 0;
        bool stopped = false;
        for (uint64_t s = card.Sectors(); s < 340 * kSectorsPerMiB && !stopped; s += kChunk) {
            const SectorReadReport report = drive.device.ReadSectorsReporting(blank.data(), s, kChunk, 512);
            unreadable += report.unreadable;
            stopped = report.stopped;
        }
        EXPECT_FALSE(stopped);
        EXPECT_EQ(unreadable, 0u);
        EXPECT_GE(drive.Clock().Waited().count(), 1500);
        EXPECT_LE(drive.Clock().Waited().count(), 5000);
    }
}

// ---------------------------------------------------------------------------------------------
// Kept sectors gone weak, or failing now and then, on a worn card.

// Sets the faults of the card's own media on `disk`, a drive reading the card: bad sectors,
// and the sectors that went weak (failing every read from now on) or fail one read in `oneIn`.
struct WornMedia {
    std::vector<uint64_t> bad;
    std::vector<uint64_t> failing;
    uint64_t oneIn = 0;     // 0: the failing sectors are weak
    bool atRandom = false;  // they fail a read of them alone at random, one in oneIn

    void SetOn(platform::FaultyDisk& disk) const {
        for (const uint64_t s : failing) {
            if (oneIn == 0) disk.AddWeakSector(s, 0);
            else if (atRandom) disk.AddFlakySector(s, uint32_t(oneIn), uint32_t(s));
            else disk.AddIntermittentSector(s, oneIn);
        }
    }
};

// While it lives, every handle opened on a disk of the catalog reads it behind a FaultyDisk
// with `media`'s faults: they belong to the card, not to the handle the device holds.
class MediaFaultsEverywhere {
public:
    explicit MediaFaultsEverywhere(const WornMedia& media) {
        platform::DiskCatalog::SetDriveWrapper([media](std::unique_ptr<platform::DiskHandle> drive, int) {
            auto faulty = std::make_unique<platform::FaultyDisk>(std::move(drive), 512);
            for (const uint64_t s : media.bad) faulty->AddBadArea(s, 1);
            media.SetOn(*faulty);
            return std::unique_ptr<platform::DiskHandle>(std::move(faulty));
        });
    }
    ~MediaFaultsEverywhere() { platform::DiskCatalog::SetDriveWrapper(nullptr); }
    MediaFaultsEverywhere(const MediaFaultsEverywhere&) = delete;
    MediaFaultsEverywhere& operator=(const MediaFaultsEverywhere&) = delete;
};

struct WornCase {
    const char* what;
    uint64_t at;       // the sectors fail from the moment the read reaches this sector
    bool boot;         // the partition's boot sector goes weak
    size_t telling;    // the first this many telling kept sectors go weak
    uint64_t oneIn;    // or every kept sector fails one read in this many (0: none)
    bool atRandom;     // at random, reads of it alone only
};

// The worn card of 64 MiB: 194 bad sectors, one every 103 sectors from sector 40,000 on, its
// first half read before them. The sectors the device keeps to tell the card by go weak, or
// fail now and then, from the moment the read reaches the first bad sector: those kept then
// (KeptSectors), as the media under them wears while the card is read; sectors kept later are
// sound. No failed read came before, so the first check after one asks the kept sectors in the
// order they are kept: the two or three weak ones are the first telling ones. The partition's
// boot sector goes weak while the read is in the card's first sixteenth, where the device has
// kept little else, before a bad sector there (sector 6,000). Each failure of a kept sector
// costs at most a failed read, never a stop: no wait of two seconds in all, failed reads within
// a tenth of those of the same card whose kept sectors stay sound (a quarter where they fail
// at random), every sector but the bad and
// the weak ones read right. A card with weak kept sectors is taken again at each Resume after a
// pause, its weak sectors failing whatever handle reads them.
TEST(WeakKeptSectorTest, AFewWeakOrIntermittentKeptSectorsNeverStopASoundDrive) {
    const CameraCard& card = SmallCard();
    SKIP_WITHOUT(card);
    std::vector<uint64_t> scattered;
    for (uint64_t s = 40000; scattered.size() < 194; s += 103) scattered.push_back(s);
    const WornCase cases[] = {
        {"sound", 40000, false, 0, 0, false},
        {"the boot sector weak in the first sixteenth", 4096, true, 0, 0, false},
        {"two weak kept sectors", 40000, false, 2, 0, false},
        {"three weak kept sectors", 40000, false, 3, 0, false},
        {"kept sectors failing one read in 2", 40000, false, 0, 2, false},
        {"kept sectors failing one read in 4", 40000, false, 0, 4, false},
        {"kept sectors failing one read in 10", 40000, false, 0, 10, false},
        {"kept sectors failing a read alone at random, one in 2", 40000, false, 0, 2, true},
    };
    uint64_t soundFailedReads = 0;
    for (const WornCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> bad = scattered;
        if (c.boot) bad.insert(bad.begin(), 6000);
        FaultyImageDrive::Areas areas;
        for (const uint64_t s : bad) areas.emplace_back(s, 1);
        FaultyImageDrive drive(card.Path(), areas);
        ASSERT_TRUE(drive.Opened());
        WornMedia media{bad, {}, c.oneIn, c.atRandom};
        CardRead read = ReadCard(drive.device, card, 1000, 0, c.at, bad);
        const std::vector<uint64_t> kept = drive.device.KeptSectors();
        for (const uint64_t s : kept) {
            const bool fails = c.oneIn != 0 ? true
                               : c.boot     ? s == kBootSector
                                            : card.Telling(s) && media.failing.size() < c.telling;
            if (fails) media.failing.push_back(s);
        }
        ASSERT_EQ(media.failing.size(), c.boot ? 1u : c.oneIn != 0 ? kept.size() : c.telling);
        media.SetOn(drive.Disk());
        std::sort(media.failing.begin(), media.failing.end());
        const MediaFaultsEverywhere faults(media);

        uint64_t readBackFailures = 0;
        if (c.oneIn == 0) {
            int taken = 0;
            for (int resume = 0; resume < 6; ++resume) {
                const uint64_t failed = drive.Disk().FailedReads();
                drive.device.SetPaused(true);
                taken += drive.device.Reconnect() ? 1 : 0;
                drive.device.SetPaused(false);
                readBackFailures += drive.Disk().FailedReads() - failed;
            }
            EXPECT_EQ(taken, 6) << "Resumes taking the card";
        }
        const CardRead rest = ReadCard(drive.device, card, 1000, c.at, 0, bad, media.failing);
        read.unreadable += rest.unreadable;
        read.zeroed += rest.zeroed;
        read.wrong += rest.wrong;
        read.stopped = read.stopped || rest.stopped;
        const uint64_t failed = drive.Disk().FailedReads() - readBackFailures;
        std::printf("[ figures  ] %s: %zu kept, %llu failed reads, %lld ms waited, %llu pauses, %s\n", c.what,
                    kept.size(), static_cast<unsigned long long>(failed),
                    static_cast<long long>(drive.Clock().Waited().count()),
                    static_cast<unsigned long long>(drive.Clock().Pauses()), read.stopped ? "stopped" : "not stopped");
        EXPECT_FALSE(read.stopped);
        EXPECT_FALSE(drive.device.HasStoppedResponding());
        EXPECT_EQ(read.zeroed, 0u);
        EXPECT_EQ(read.wrong, 0u);
        EXPECT_GE(read.unreadable, bad.size());
        EXPECT_LE(read.unreadable, bad.size() + media.failing.size());
        if (c.telling == 0 && !c.boot && c.oneIn == 0) soundFailedReads = failed;
        EXPECT_LT(drive.Clock().Waited().count(), 2000);
        // Kept sectors failing at random fail about one read of each check more.
        EXPECT_LE(double(failed), (c.atRandom ? 1.25 : 1.1) * double(soundFailedReads));
    }
}

// ---------------------------------------------------------------------------------------------
// Another card put in the reader during a pause, after the card was confirmed in it.

struct SwapStep {
    bool otherIn;   // another card is in the reader (else the card)
    bool confirms;  // ConfirmDisk's answer
};

struct PausedSwapCase {
    const char* what;
    std::vector<SwapStep> steps;
};

// Within one pause the reader holds the card or another card of the same camera (the same
// sector 0) in turn, and the window asks before each of its reads (thumbnails) whether the disk
// may be read as the card: the answer follows the card in the reader at each ask, neither a
// yes nor a no held from an earlier one; no sector of the other card is ever delivered as the
// card's, and the card back reads as itself.
TEST(PausedSwapTest, EachAskDuringAPauseTellsTheCardInTheReaderNow) {
    const CameraCard& card = SmallCard();
    const CameraCard& other = OtherSmallCard();
    SKIP_WITHOUT(card);
    SKIP_WITHOUT(other);
    ASSERT_EQ(card.Read(0, 1), other.Read(0, 1));
    const PausedSwapCase cases[] = {
        {"confirmed with the card in, then another card, then the card back",
         {{false, true}, {true, false}, {false, true}}},
        {"another card first, then the card back", {{true, false}, {false, true}}},
        {"each card asked twice in turn",
         {{false, true}, {false, true}, {true, false}, {true, false}, {false, true}, {false, true}}},
    };
    const PluggableDisks::Description reader{"Generic", "Card Reader", "000000000819"};
    constexpr uint64_t kThumbnail = 100000, kThumbnailSectors = 64;  // where a photo of the card lies
    for (const PausedSwapCase& c : cases) {
        SCOPED_TRACE(c.what);
        PluggableDisks machine;
        ASSERT_TRUE(machine.Ready());
        machine.Plug("sdb", card.Path(), reader);
        std::unique_ptr<CDevice> device;
        platform::FaultyDisk* drive = machine.OpenBehindFaultyDisk("sdb", device);
        ASSERT_NE(drive, nullptr);
        ReadCard(*device, card, 2048, 0, 16 * kSectorsPerMiB);  // the scan's first 16 MiB
        device->SetPaused(true);
        const std::vector<uint8_t> cardThumbnail = card.Read(kThumbnail, kThumbnailSectors);
        const std::vector<uint8_t> otherThumbnail = other.Read(kThumbnail, kThumbnailSectors);
        for (size_t step = 0; step < c.steps.size(); ++step) {
            const SwapStep& s = c.steps[step];
            SCOPED_TRACE("step " + std::to_string(step + 1));
            if (s.otherIn) {
                drive->PutIn(platform::LinuxDisk::Open(other.Path()));
                machine.Plug("sdb", other.Path(), reader);
            } else {
                drive->PutIn(nullptr);
                machine.Plug("sdb", card.Path(), reader);
            }
            const bool confirms = device->ConfirmDisk();
            EXPECT_EQ(confirms, s.confirms);
            if (!confirms) continue;
            std::vector<uint8_t> got(kThumbnailSectors * 512);
            device->ReadSectorsReporting(got.data(), kThumbnail, kThumbnailSectors, 512);
            uint64_t foreign = 0;
            for (uint64_t i = 0; i < kThumbnailSectors; ++i)
                if (std::memcmp(got.data() + i * 512, otherThumbnail.data() + i * 512, 512) == 0) ++foreign;
            EXPECT_EQ(foreign, 0u) << "sectors of the other card read as the card's";
            if (!s.otherIn) {
                EXPECT_EQ(got, cardThumbnail);
            }
        }
        device->SetPaused(false);
    }
}

}  // namespace
