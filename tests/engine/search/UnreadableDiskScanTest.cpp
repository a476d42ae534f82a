// Whole scans, with the FAT, NTFS and carving controllers, of real card and volume images read
// through a failing drive: an unreadable area costs a few failed reads and nothing found
// elsewhere; a drive that stops answering pauses the scan after a few, and the scan resumes
// where it stopped once the drive is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "disk/CBasicDevice.h"
#include "disk/CDataBase.h"
#include "disk/DiskImageFiles.h"
#include "support/FakePanel.h"
#include "support/FaultyImageDrive.h"
#include "support/ReachingWindow.h"
#include "support/FullScan.h"

namespace {

// Passes every read on to the disk and counts those asked of it within its sectors.
class CountingDevice : public IDevice {
public:
    explicit CountingDevice(IDevice& disk) : disk_(disk) {}
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count, int bps) override {
        Count(first, count, bps);
        return disk_.ReadSectors(buffer, first, count, bps);
    }
    SectorReadReport ReadSectorsReporting(void* buffer, uint64_t first, uint64_t count, int bps) override {
        Count(first, count, bps);
        return disk_.ReadSectorsReporting(buffer, first, count, bps);
    }
    uint64_t GetSectorCount() override { return disk_.GetSectorCount(); }
    bool ReadsConcurrently() override { return disk_.ReadsConcurrently(); }
    bool Open() override { return true; }
    bool Close() override { return true; }
    bool HasStoppedResponding() override { return disk_.HasStoppedResponding(); }
    void RetryReads() override { disk_.RetryReads(); }

    std::atomic<uint64_t> reads{0};

private:
    void Count(uint64_t first, uint64_t count, int bps) {
        if (count > 0 && bps > 0 && first < disk_.GetSectorCount()) ++reads;
    }
    IDevice& disk_;
};

struct Area {
    uint64_t first = 0, count = 0;
    bool Touches(uint64_t from, uint64_t sectors) const { return from < first + count && first < from + sectors; }
};

// The hits that lie clear of the area.
std::vector<FoundHit> HitsClearOf(const std::vector<FoundHit>& hits, const Area& area) {
    std::vector<FoundHit> out;
    for (const FoundHit& hit : hits) {
        const uint64_t sectors = (std::get<1>(hit) + 511) / 512;
        if (!area.Touches(std::get<0>(hit), std::max<uint64_t>(sectors, 1))) out.push_back(hit);
    }
    return out;
}

// What a scan found: its hits, its candidates and the tree each candidate opens to.
struct ScanResult {
    std::vector<FoundHit> hits;
    std::vector<FoundCandidate> candidates;
    std::vector<std::vector<std::string>> trees;
};

ScanResult Found(FullScan& scan) {
    ScanResult result{scan.Hits(), scan.Candidates(), {}};
    for (size_t i = 0; i < result.candidates.size(); ++i) result.trees.push_back(scan.OpenedTree(i));
    return result;
}

// The hits and candidates of a scan of the image on a drive without faults.
void ScanSound(const std::string& path, unsigned processors, ScanResult& result) {
    FaultyImageDrive sound(path);
    ASSERT_TRUE(sound.Opened());
    FullScan scan(sound.device, processors);
    ASSERT_EQ(scan.Run(), 1);
    result = {scan.Hits(), scan.Candidates(), {}};
}

const char* const kCard = "engine/search/fixtures/fat32_card.img.gz";  // 81,920 sectors
const char* const kNtfs = "engine/ntfs/fixtures/ntfs512.img.gz";      // 32,768 sectors

struct ScanAreaCase {
    const char* what;
    const char* image;
    Area area;
    uint64_t maxFailedReads;
};

void PrintTo(const ScanAreaCase& c, std::ostream* out) { *out << c.what; }

class UnreadableAreaScanTest : public ::testing::TestWithParam<ScanAreaCase> {};

TEST_P(UnreadableAreaScanTest, TheAreaCostsAFewFailedReadsAndNothingFoundElsewhere) {
    const ScanAreaCase& c = GetParam();
    const TemporaryImageFile image(ReadGzFixture(c.image));
    ASSERT_FALSE(image.Path().empty());

    ScanResult expected;
    {
        FaultyImageDrive whole(image.Path());
        ASSERT_TRUE(whole.Opened());
        const uint64_t opening = whole.Disk().Reads();  // its table and boot sectors
        CountingDevice counted(whole.device);
        FullScan scan(counted);
        ASSERT_EQ(scan.Run(), 1);
        expected = Found(scan);
        EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);
        // A disk that reads whole is asked once for every read, as before it could fail.
        EXPECT_EQ(whole.Disk().FailedReads(), 0u);
        EXPECT_EQ(whole.Disk().Reads() - opening, counted.reads.load());
    }
    ASSERT_FALSE(expected.hits.empty());
    ASSERT_FALSE(expected.candidates.empty());

    FaultyImageDrive damaged(image.Path(), {{c.area.first, c.area.count}});
    ASSERT_TRUE(damaged.Opened());
    FullScan scan(damaged.device);
    ASSERT_EQ(scan.Run(), 1);
    const ScanResult found = Found(scan);
    EXPECT_LE(damaged.Disk().FailedReads(), c.maxFailedReads);
    EXPECT_GT(damaged.Disk().FailedReads(), 0u);
    EXPECT_EQ(scan.Machine().UnreadableSectors(), c.area.count);
    EXPECT_FALSE(scan.Machine().StoppedResponding());
    EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 0);

    EXPECT_EQ(HitsClearOf(found.hits, c.area), HitsClearOf(expected.hits, c.area));
    EXPECT_EQ(found.candidates, expected.candidates);
    EXPECT_EQ(found.trees, expected.trees);
}

// The card's middle lies inside SCAN0005.BMP (sectors 38,910-48,285), clear of every folder;
// the NTFS volume's middle right behind its $MFTMirr (cluster 2047), clear of the MFT and of
// every index.
INSTANTIATE_TEST_SUITE_P(
    Images, UnreadableAreaScanTest,
    ::testing::Values(ScanAreaCase{"a 1 MiB area in the card's middle", kCard, {40960, 2048}, 20},
                      ScanAreaCase{"a 1 MiB area across a block's start", kCard, {39995, 2048}, 20},
                      ScanAreaCase{"one sector in the card's middle", kCard, {41234, 1}, 4},
                      ScanAreaCase{"a 1 MiB area in the NTFS volume's middle", kNtfs, {16384, 2048}, 20},
                      ScanAreaCase{"one sector in the NTFS volume's middle", kNtfs, {17000, 1}, 4}),
    [](const ::testing::TestParamInfo<ScanAreaCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

struct StoppedCase {
    platform::ReadFault fault;
    unsigned processors;  // 1: one thread reads and shows every block; 3: the scan in stages
};

void PrintTo(const StoppedCase& c, std::ostream* out) {
    *out << (c.fault == platform::ReadFault::kGone ? "gone" : "unreadable") << " on " << c.processors << " processors";
}

class StoppedDiskScanTest : public ::testing::TestWithParam<StoppedCase> {};

// The drive is pulled in the middle of block 30: the scan pauses there by itself, as a pause
// by the user leaves it, and once the drive is back its resumption finds what a scan of a
// sound drive finds.
TEST_P(StoppedDiskScanTest, ADriveThatStopsMidScanPausesItAndTheResumptionFinishesIt) {
    const StoppedCase& c = GetParam();
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    ScanResult expected;
    ASSERT_NO_FATAL_FAILURE(ScanSound(image.Path(), c.processors, expected));

    FaultyImageDrive drive(image.Path());
    ASSERT_TRUE(drive.Opened());
    CDevice& device = drive.device;
    drive.Disk().PullAtSector(30500, c.fault);
    FullScan scan(device, c.processors);
    ASSERT_EQ(scan.Run(), 1);
    CDataBase* db = CDataBase::GetInstance();
    EXPECT_TRUE(scan.Machine().StoppedResponding());
    EXPECT_TRUE(device.HasStoppedResponding());
    EXPECT_EQ(db->m_bScanSuspended.load(), 1);
    EXPECT_EQ(db->m_nResumeBlock.load(), 30u);
    EXPECT_EQ(db->m_nScannedSectors.load(), 30000u);
    EXPECT_LE(drive.Disk().FailedReads(), 30u);
    EXPECT_GT(drive.Disk().FailedReads(), 0u);
    EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);

    drive.Disk().PlugBackIn();
    const uint64_t failed = drive.Disk().FailedReads();
    ASSERT_EQ(db->m_bScanSuspended.load(), 1) << "the next run is a resumption";
    ASSERT_EQ(scan.Run(), 1);
    EXPECT_FALSE(scan.Machine().StoppedResponding());
    EXPECT_FALSE(device.HasStoppedResponding());
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_EQ(db->m_nResumeBlock.load(), 0u);
    EXPECT_EQ(drive.Disk().FailedReads(), failed);
    EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);
    EXPECT_EQ(scan.Hits(), expected.hits);
    EXPECT_EQ(scan.Candidates(), expected.candidates);
}

// The drive drops out in the middle of block 30 for a second (on the test clock), as a flaky
// reader or cable makes it: the scan waits for it and goes on by itself, never paused, and
// finds what a scan of a sound drive finds.
TEST_P(StoppedDiskScanTest, ADriveThatDropsOutForASecondIsReadOnWithoutAPause) {
    const StoppedCase& c = GetParam();
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    ScanResult expected;
    ASSERT_NO_FATAL_FAILURE(ScanSound(image.Path(), c.processors, expected));

    FaultyImageDrive drive(image.Path());
    ASSERT_TRUE(drive.Opened());
    drive.Disk().PullAtSector(30500, c.fault);
    drive.Clock().OnPause([&](std::chrono::milliseconds waited) {
        if (waited >= std::chrono::seconds(1)) drive.Disk().PlugBackIn();
    });
    FullScan scan(drive.device, c.processors);
    ASSERT_EQ(scan.Run(), 1);
    ASSERT_GT(drive.Clock().Pauses(), 0u) << "the drive dropped out";
    EXPECT_FALSE(drive.Disk().Pulled());
    EXPECT_FALSE(scan.Machine().StoppedResponding());
    EXPECT_FALSE(drive.device.HasStoppedResponding());
    EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 0);
    EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);
    EXPECT_EQ(scan.Hits(), expected.hits);
    EXPECT_EQ(scan.Candidates(), expected.candidates);
}

INSTANTIATE_TEST_SUITE_P(Faults, StoppedDiskScanTest,
                         ::testing::Values(StoppedCase{platform::ReadFault::kGone, 1},
                                           StoppedCase{platform::ReadFault::kGone, 3},
                                           StoppedCase{platform::ReadFault::kUnreadable, 1},
                                           StoppedCase{platform::ReadFault::kUnreadable, 3}),
                         [](const ::testing::TestParamInfo<StoppedCase>& info) {
                             const bool gone = info.param.fault == platform::ReadFault::kGone;
                             return std::string(gone ? "Gone" : "Unreadable") + "On" +
                                    std::to_string(info.param.processors) + "Processors";
                         });

// A weak sector (it reads once, then fails) at the start of a block, and a bad sector in the
// next: the drive is asked for other sectors after the failed read, so the weak one never
// makes it look gone. The scan finishes without a pause, on one and three reading threads.
TEST(WeakSectorScanTest, AWeakSectorBeforeABadOneNeverPausesTheScan) {
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    for (const unsigned processors : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(processors) + " threads");
        FaultyImageDrive drive(image.Path(), {{21500, 1}});
        ASSERT_TRUE(drive.Opened());
        drive.Disk().AddWeakSector(20000, 1);
        FullScan scan(drive.device, processors);
        ASSERT_EQ(scan.Run(), 1);
        EXPECT_FALSE(scan.Machine().StoppedResponding());
        EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 0);
        EXPECT_LT(drive.Clock().Waited().count(), 2000);
        EXPECT_GE(scan.Machine().UnreadableSectors(), 1u);
        EXPECT_LE(scan.Machine().UnreadableSectors(), 2u);
    }
}

// Two sectors that the drive keeps to tell the card by go weak while the card is scanned (the
// first two that tell it, besides sector 0, kept when the scan reaches sector 20,000: the media
// under them wears), and a bad sector follows at 21,500. The drive is asked for kept sectors
// after the failed read, and finds the two weak ones among them: that never makes it look
// gone. The scan finishes without a pause, on one and three reading threads, and finds the
// partition a sound card gives.
TEST(WeakSectorScanTest, TwoWeakKeptSectorsBeforeABadOneNeverPauseTheScan) {
    const std::vector<uint8_t> bytes = ReadGzFixture(kCard);
    const TemporaryImageFile image(bytes);
    ASSERT_FALSE(image.Path().empty());
    const auto telling = [&](uint64_t s) {
        const uint8_t* sector = bytes.data() + s * 512;
        return s != 0 && (s + 1) * 512 <= bytes.size() && std::memcmp(sector, sector + 1, 511) != 0;
    };
    for (const unsigned processors : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(processors) + " threads");
        ScanResult expected;
        ASSERT_NO_FATAL_FAILURE(ScanSound(image.Path(), processors, expected));
        FaultyImageDrive drive(image.Path(), {{21500, 1}});
        ASSERT_TRUE(drive.Opened());
        std::vector<uint64_t> weak;
        ReachingWindow window(drive.device, 20000, [&] {
            for (const uint64_t s : drive.device.KeptSectors()) {
                if (weak.size() == 2 || !telling(s)) continue;
                weak.push_back(s);
                drive.Disk().AddWeakSector(s, 0);
            }
        });
        FullScan scan(window, processors);
        ASSERT_EQ(scan.Run(), 1);
        EXPECT_EQ(weak.size(), 2u);
        std::printf("[ figures  ] %u threads: sectors %llu and %llu weak, %lld ms waited, %llu failed reads\n",
                    processors, static_cast<unsigned long long>(weak.empty() ? 0 : weak[0]),
                    static_cast<unsigned long long>(weak.size() < 2 ? 0 : weak[1]),
                    static_cast<long long>(drive.Clock().Waited().count()),
                    static_cast<unsigned long long>(drive.Disk().FailedReads()));
        EXPECT_FALSE(scan.Machine().StoppedResponding());
        EXPECT_FALSE(drive.device.HasStoppedResponding());
        EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 0);
        EXPECT_LT(drive.Clock().Waited().count(), 2000);
        EXPECT_GE(scan.Machine().UnreadableSectors(), 1u);
        EXPECT_LE(scan.Machine().UnreadableSectors(), 3u);
        EXPECT_EQ(scan.Candidates(), expected.candidates);
    }
}

struct DeadDriveCase {
    const char* what;
    platform::ReadFault fault;
    uint64_t megabytes;  // of an image of zeros; 0 for the card
    bool fromOpening;    // the drive fails from its opening on, not only from the scan's first read
    bool stopped;        // the scan pauses for a drive that stopped responding
    uint64_t maxFailedReads;
};

// A drive that never reads a sector: the scan ends by itself after a few failed reads. A drive
// that read its sector 0 as it was opened and nothing since is waited for, as after any drop-out
// (a card just put in may fail its first reads for a moment), and taken as stopped after the
// wait. One that never read anything, not even as it was opened, is taken at its word: its
// first block is halved down to sector 0, probes double up to what a bad area could be, and a
// read or two of the thread reading ahead; it is taken as gone once a run of failures outgrows
// a bad area, and a card smaller than that is one unreadable area from end to end.
TEST(DeadDriveScanTest, ADriveThatNeverReadsEndsTheScanAfterAFewFailedReads) {
    const DeadDriveCase cases[] = {
        {"gone from the start", platform::ReadFault::kGone, 0, false, true, 6},
        {"a card that read nothing after its opening", platform::ReadFault::kUnreadable, 0, false, true, 40},
        {"a card that reads nothing, not even as it is opened", platform::ReadFault::kUnreadable, 0, true, false, 40},
        {"a 1 GiB disk that reads nothing", platform::ReadFault::kUnreadable, 1024, true, true, 40},
    };
    for (const DeadDriveCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryImageFile image(c.megabytes > 0 ? std::vector<uint8_t>() : ReadGzFixture(kCard));
        if (c.megabytes > 0) std::filesystem::resize_file(image.Path(), c.megabytes << 20);
        FaultyImageDrive drive(image.Path(), {}, 512, [&c](platform::FaultyDisk& disk) {
            if (c.fromOpening) disk.Pull(c.fault);
        });
        ASSERT_TRUE(drive.Opened());
        drive.Disk().Pull(c.fault);
        const uint64_t failedOpening = drive.Disk().FailedReads();
        FullScan scan(drive.device);
        ASSERT_EQ(scan.Run(), 1);
        EXPECT_LE(drive.Disk().FailedReads() - failedOpening, c.maxFailedReads);
        EXPECT_EQ(scan.Machine().StoppedResponding(), c.stopped);
        EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), c.stopped ? 1 : 0);
        if (c.stopped) {
            EXPECT_EQ(CDataBase::GetInstance()->m_nResumeBlock.load(), 0u);
        } else {
            EXPECT_EQ(scan.Machine().UnreadableSectors(), drive.device.GetSectorCount());
        }
        EXPECT_TRUE(scan.Hits().empty());
    }
}

// A panel whose Pause or Cancel is pressed once the failing drive has failed a given number of
// reads, wherever the scan then stands: most often in the middle of a search of the area.
class PressedAfterFailedReads : public FakePanel {
public:
    PressedAfterFailedReads(const platform::FaultyDisk& disk, bool cancel) : disk_(disk), cancel_(cancel) {}
    bool IsPaused() override { return !cancel_ && Pressed(); }
    bool IsCancelled() override { return cancel_ && Pressed(); }
    bool Pressed() const { return disk_.FailedReads() >= pressAt.load(); }

    std::atomic<uint64_t> pressAt{~uint64_t(0)};

private:
    const platform::FaultyDisk& disk_;
    bool cancel_;
};

struct PressCase {
    const char* what;
    unsigned threads;               // the processors the scan may use: as many threads read the drive
    bool inFlight;                  // pressed while the drive's first failed read is still under way
    std::vector<uint64_t> pressAt;  // the failed reads after which Pause or Cancel is pressed
};

void PrintTo(const PressCase& c, std::ostream* out) { *out << c.what; }

class PauseAndCancelScanTest : public ::testing::TestWithParam<PressCase> {};

// Every 16th sector unreadable over 4 MiB of the card (inside its bitmaps): a search that
// costs hundreds of failed reads, each slow on a failing card. Pause and Cancel are pressed
// once the drive has failed a given number of reads, from the first on, wherever each thread
// then stands: in a block read, in a controller's read past the block, in a search of the
// area, or waiting for another thread's search. After the press each thread that reads the
// drive fails at most the read it is in (the press's own read is one of them), however long
// the others take to stop; the thread reading ahead included. A cancelled scan ends; a paused
// one, resumed, finds what a scan that was never paused finds, with the same unreadable
// sectors, read again where the pause left them undecided.
//
// In flight: the drive fails as behind the system's block layer, 20 ms a failed read, and its
// failed reads are counted as they begin. Nothing is known unreadable at the first, so it is a
// read through the system's cache (128 KiB read-ahead units fail whole), and the press lands
// while it is under way: once it fails, no search of it begins.
TEST_P(PauseAndCancelScanTest, AnswerWithinOneFailedReadOfEachReadingThread) {
    const PressCase& c = GetParam();
    constexpr uint64_t kFirst = 20000, kBad = 512;
    FaultyImageDrive::Areas areas;
    for (uint64_t i = 0; i < kBad; ++i) areas.emplace_back(kFirst + 16 * i, 1);
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    const auto failing = [&c](FaultyImageDrive& drive) {
        if (c.inFlight) drive.Disk().SetKernelLike(128 << 10);
    };
    CDataBase* db = CDataBase::GetInstance();
    ScanResult unpaused;
    {
        FaultyImageDrive drive(image.Path(), areas);
        ASSERT_TRUE(drive.Opened());
        failing(drive);
        FullScan scan(drive.device, c.threads);
        ASSERT_EQ(scan.Run(), 1);
        unpaused = {scan.Hits(), scan.Candidates(), {}};
        ASSERT_EQ(scan.Machine().UnreadableSectors(), kBad);
    }
    for (const bool cancel : {false, true}) {
        for (const uint64_t pressAt : c.pressAt) {
            SCOPED_TRACE(std::string(cancel ? "cancel" : "pause") + " after " + std::to_string(pressAt) +
                         " failed reads");
            FaultyImageDrive drive(image.Path(), areas);
            ASSERT_TRUE(drive.Opened());
            failing(drive);
            if (c.inFlight) drive.Disk().SetFailedReadDelay(std::chrono::milliseconds(20));
            FullScan scan(drive.device, c.threads);
            PressedAfterFailedReads panel(drive.Disk(), cancel);
            panel.pressAt = pressAt;
            ASSERT_EQ(scan.Run(&panel), 1);
            EXPECT_LE(drive.Disk().FailedReads(), pressAt + c.threads - 1);
            EXPECT_GE(drive.Disk().FailedReads(), pressAt);
            EXPECT_FALSE(scan.Machine().StoppedResponding());
            if (cancel) {
                EXPECT_EQ(db->m_bSearchCancelled.load(), 1);
                continue;
            }
            ASSERT_EQ(db->m_bScanSuspended.load(), 1);
            EXPECT_LE(db->m_nResumeBlock.load(), (kFirst + 16 * kBad) / 1000);
            EXPECT_LT(scan.Machine().UnreadableSectors(), kBad);
            drive.Disk().SetFailedReadDelay(std::chrono::microseconds(0));
            panel.pressAt = ~uint64_t(0);  // Resume
            ASSERT_EQ(scan.Run(&panel), 1);
            EXPECT_EQ(db->m_bScanSuspended.load(), 0);
            EXPECT_FALSE(drive.device.HasStoppedResponding());
            EXPECT_EQ(scan.Machine().UnreadableSectors(), kBad);
            EXPECT_EQ(scan.Hits(), unpaused.hits);
            EXPECT_EQ(scan.Candidates(), unpaused.candidates);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReadingThreads, PauseAndCancelScanTest,
    ::testing::Values(PressCase{"one thread", 1, false, {1, 3, 40, 200}},
                      PressCase{"two threads", 2, false, {1, 3, 40, 200}},
                      PressCase{"three threads", 3, false, {1, 3, 40, 200}},
                      PressCase{"one thread, a read through the cache in flight", 1, true, {1}},
                      PressCase{"two threads, a read through the cache in flight", 2, true, {1}},
                      PressCase{"three threads, a read through the cache in flight", 3, true, {1}}),
    [](const ::testing::TestParamInfo<PressCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
