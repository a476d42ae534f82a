// Whole scans of the FAT card image through a failing drive where the disk's search took a
// stretch as unreadable without reading it: what reads there is read, and looked at, before
// the scan finishes: the files of a readable stretch between a bad area and a dead end are
// found, and a drive out behind its cache when the wait mapped the rest of the card is read
// again after one more wait, by the return pass, as if it had never gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/DiskImageFiles.h"
#include "disk/ReadInterruption.h"
#include "platform/FaultyDisk.h"
#include "support/FakePanel.h"
#include "support/FaultyImageDrive.h"
#include "support/FullScan.h"
#include "support/MemoryDevice.h"
#include "support/RecordingController.h"

namespace {

const char* const kCard = "engine/search/fixtures/fat32_card.img.gz";  // 81,920 sectors

// The hits of a scan of the card on a drive without faults.
std::vector<FoundHit> SoundHits(const std::string& path, unsigned processors) {
    FaultyImageDrive sound(path);
    EXPECT_TRUE(sound.Opened());
    FullScan scan(sound.device, processors);
    EXPECT_EQ(scan.Run(), 1);
    return scan.Hits();
}

// The hits that lie wholly within [first, end).
std::vector<FoundHit> HitsWithin(const std::vector<FoundHit>& hits, uint64_t first, uint64_t end) {
    std::vector<FoundHit> out;
    for (const FoundHit& hit : hits) {
        const uint64_t from = std::get<0>(hit), to = from + (std::get<1>(hit) + 511) / 512;
        if (from >= first && to <= end) out.push_back(hit);
    }
    return out;
}

// `path` behind a drive that caches its last 64 MiB, goes out at sector `outAt` and comes back
// once the waits reached `backMs`.
std::unique_ptr<FaultyImageDrive> DroppingOut(const std::string& path, uint64_t outAt, int64_t backMs) {
    auto drive = std::make_unique<FaultyImageDrive>(
        path, FaultyImageDrive::Areas{}, 512, [](platform::FaultyDisk& disk) { disk.SetDriveCache(uint64_t(64) << 20); });
    if (!drive->Opened()) return drive;
    drive->Disk().PullAtSector(outAt, platform::ReadFault::kUnreadable);
    FaultyImageDrive* back = drive.get();
    drive->Clock().OnPause([back, backMs](std::chrono::milliseconds waited) {
        if (waited.count() >= backMs) back->Disk().PlugBackIn();
    });
    return drive;
}

// A scan of `path` through a drive that goes out at sector `outAt` behind a 64 MiB cache and
// comes back once the waits reached `backMs`: it finishes by itself, nothing unreadable, with
// `expected` hits, and the pass waits once.
void ScanAfterADropOut(const std::string& path, uint64_t outAt, int64_t backMs, unsigned processors,
                       const std::vector<FoundHit>& expected) {
    const std::unique_ptr<FaultyImageDrive> out = DroppingOut(path, outAt, backMs);
    ASSERT_TRUE(out->Opened());
    FaultyImageDrive& drive = *out;
    FullScan scan(drive.device, processors);
    ASSERT_EQ(scan.Run(), 1);
    EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 0);
    EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);
    EXPECT_EQ(scan.Hits(), expected);
    EXPECT_LE(drive.Clock().Waited().count(), 10000) << "the wait, and the pass's";
}

struct IslandScanCase {
    uint64_t badFirst, islandFirst, islandEnd;  // bad [badFirst, islandFirst) and [islandEnd, end)
    unsigned processors;
};

// Bad from sector 4,000 (in the first BMP) to the island, and from the island's end to the
// card's end: the probes that cross the first area go by the island, which holds the fourth
// BMP (sectors 29,534-38,909). The scan finishes with no pause, exactly the bad sectors
// unreadable, and every file of the island found, on one and three reading threads.
TEST(ReturnPassScanTest, TheFilesOfAReadableStretchBetweenBadAreasAreFound) {
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    const IslandScanCase cases[] = {
        {4000, 21000, 40000, 1}, {4000, 21000, 40000, 3}, {2100, 29000, 48400, 1}, {12000, 29500, 39000, 3},
    };
    for (const IslandScanCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "bad from " << c.badFirst << ", island [" << c.islandFirst << ", "
                                        << c.islandEnd << "), " << c.processors << " processors");
        const std::vector<FoundHit> sound = SoundHits(image.Path(), c.processors);
        const std::vector<FoundHit> island = HitsWithin(sound, c.islandFirst, c.islandEnd);
        ASSERT_FALSE(island.empty());
        const uint64_t end = 81920;
        FaultyImageDrive drive(image.Path(),
                               {{c.badFirst, c.islandFirst - c.badFirst}, {c.islandEnd, end - c.islandEnd}});
        ASSERT_TRUE(drive.Opened());
        FullScan scan(drive.device, c.processors);
        ASSERT_EQ(scan.Run(), 1);
        EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 0);
        EXPECT_FALSE(scan.Machine().StoppedResponding());
        EXPECT_EQ(scan.Machine().UnreadableSectors(), (c.islandFirst - c.badFirst) + (end - c.islandEnd));
        EXPECT_EQ(HitsWithin(scan.Hits(), c.islandFirst, c.islandEnd), island);
    }
}

// The drive goes out at sector 4,000 behind a cache that holds everything it delivered: the
// wait maps the rest of the card on its word. It comes back once the waits reached 7 s, or
// after 9.5 s: within the return pass's wait. The scan finishes by itself, with nothing
// unreadable and every hit of a sound scan; the pass waits once, whatever it reads again.
TEST(ReturnPassScanTest, WhatTheWaitMappedWhileTheDriveWasOutIsScannedAfterOneMoreWait) {
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    for (const unsigned processors : {1u, 3u})
        for (const int64_t backMs : {7000, 9500}) {
            SCOPED_TRACE(testing::Message() << processors << " processors, back at " << backMs << " ms");
            const std::vector<FoundHit> expected = SoundHits(image.Path(), processors);
            ScanAfterADropOut(image.Path(), 4000, backMs, processors, expected);
        }
}

// The same drop-out, as the panel shows it: the range takes in what the pass has to read
// again as soon as the wait mapped it, the bar never goes back, and it moves on through the
// pass, which ends where the trees' share begins.
TEST(ReturnPassScanTest, ThePanelsProgressTakesInThePass) {
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    const std::unique_ptr<FaultyImageDrive> out = DroppingOut(image.Path(), 4000, 7000);
    ASSERT_TRUE(out->Opened());
    FaultyImageDrive& drive = *out;
    FullScan scan(drive.device, 1);
    FakePanel panel;
    ASSERT_EQ(scan.Run(&panel), 1);
    ASSERT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 0);
    EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);
    const uint64_t blocks = 82, pass = scan.Machine().PassBlocks();
    EXPECT_GE(pass, 70u) << "most of the card was mapped on the wait's word";
    EXPECT_EQ(panel.rangeMax, blocks + blocks / 5 + pass);
    ASSERT_FALSE(panel.resizedTo.empty());
    ASSERT_FALSE(panel.progress.empty());
    EXPECT_TRUE(std::is_sorted(panel.progress.begin(), panel.progress.end()));
    EXPECT_EQ(panel.progress.back(), blocks - 1 + pass);
    const auto within = [&](uint64_t p) { return p > blocks - 1 && p < blocks - 1 + pass; };
    EXPECT_GE(std::count_if(panel.progress.begin(), panel.progress.end(), within), 10) << "it moves through the pass";
}

// Pulls the drive once the scan has shown block `last`, its last, to every controller.
class PullsAtTheLastBlock : public FakePanel {
public:
    PullsAtTheLastBlock(platform::FaultyDisk& disk, uint64_t last) : disk_(disk), last_(last) {}
    void UpdateProgress(uint64_t position, int step) override {
        FakePanel::UpdateProgress(position, step);
        if (position == last_) disk_.Pull(platform::ReadFault::kUnreadable);
    }

private:
    platform::FaultyDisk& disk_;
    uint64_t last_;
};

// The drive is out when the return pass comes: the scan pauses after its last block for the
// disk, and the user's Resume, once the drive is back, makes the pass again: the island's
// files are found and the scan finishes.
TEST(ReturnPassScanTest, ADriveOutAtThePassPausesTheScanAndResumeMakesItAgain) {
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    const uint64_t badFirst = 4000, islandFirst = 21000, islandEnd = 40000, end = 81920;
    const std::vector<FoundHit> island = HitsWithin(SoundHits(image.Path(), 1), islandFirst, islandEnd);
    ASSERT_FALSE(island.empty());
    FaultyImageDrive drive(image.Path(), {{badFirst, islandFirst - badFirst}, {islandEnd, end - islandEnd}});
    ASSERT_TRUE(drive.Opened());
    FullScan scan(drive.device, 1);
    PullsAtTheLastBlock panel(drive.Disk(), end / 1000);
    ASSERT_EQ(scan.Run(&panel), 1);
    CDataBase* db = CDataBase::GetInstance();
    EXPECT_NE(db->m_bScanSuspended.load(), 0) << "paused at the pass";
    EXPECT_EQ(db->m_nResumeBlock.load(), end / 1000 + 1) << "after the last block";
    int runs = 1;
    for (; runs < 4 && db->m_bScanSuspended.load() != 0; ++runs) {
        EXPECT_TRUE(scan.Machine().StoppedResponding());
        drive.Disk().PlugBackIn();
        FakePanel again;
        ASSERT_EQ(scan.Run(&again), 1);
    }
    EXPECT_EQ(db->m_bScanSuspended.load(), 0) << "after " << runs << " runs";
    EXPECT_EQ(scan.Machine().UnreadableSectors(), (islandFirst - badFirst) + (end - islandEnd));
    EXPECT_EQ(HitsWithin(scan.Hits(), islandFirst, islandEnd), island);
}

// A carving controller whose own read, while it looks again at what the return pass read,
// meets the disk stopped once: it is left undecided at the first sector of that block.
class UndecidedOnceLookingAgain : public RecordingController {
public:
    explicit UndecidedOnceLookingAgain(uint64_t at) : at_(at) {}
    void SetLookingAgain(bool again) override { again_ = again; }
    void ResetSearch() override {
        RecordingController::ResetSearch();
        undecided_ = kNothingUndecided;
    }
    int ExamineSectors(const unsigned char* buffer, uint64_t first, uint64_t count, SearchSnapshotInfo* s) override {
        RecordingController::ExamineSectors(buffer, first, count, s);
        if (again_ && !done_ && first <= at_ && at_ < first + count) {
            done_ = true;
            undecided_ = first;
        }
        return 1;
    }
    uint64_t UndecidedFrom() override { return undecided_; }

private:
    uint64_t at_;
    bool again_ = false, done_ = false;
    uint64_t undecided_ = kNothingUndecided;
};

// How many times `c` was shown sector `s`.
size_t TimesShown(const RecordingController& c, uint64_t s) {
    const auto holds = [s](const RecordingController::Block& b) { return s >= b.first && s < b.first + b.count; };
    return size_t(std::count_if(c.blocks.begin(), c.blocks.end(), holds));
}

// The pass reads again what a drop-out behind the cache made the wait map; while the carving
// controller looks at it, its own read meets the disk stopped at one block. The scan pauses
// after its last block; resumed, only that controller is shown that block again, and every
// other block of the stretch once to every controller.
TEST(ReturnPassScanTest, AControllerLeftUndecidedDuringThePassLooksAgainWhenResumed) {
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    ResetScanState(512);
    const std::unique_ptr<FaultyImageDrive> out = DroppingOut(image.Path(), 4000, 7000);
    ASSERT_TRUE(out->Opened());
    FaultyImageDrive& drive = *out;
    const uint64_t at = 30500;
    UndecidedOnceLookingAgain carving(at);
    RecordingController fat;
    fat.kind = IFileSystemSearchController::kFat;
    CSearchMachine machine;
    machine.SetProcessors(1);
    machine.SetDevice(&drive.device);
    machine.AddController(&fat);
    machine.AddController(&carving);
    FakePanel panel;
    ASSERT_EQ(machine.StartSearch(&panel, ScanRange{}), 1);
    CDataBase* db = CDataBase::GetInstance();
    ASSERT_NE(db->m_bScanSuspended.load(), 0) << "paused for the undecided block";
    EXPECT_TRUE(machine.StoppedResponding());
    EXPECT_EQ(TimesShown(carving, at), 2u);  // the scan's block, then the pass's
    FakePanel again;
    ASSERT_EQ(machine.StartSearch(&again, ScanRange{}), 1);
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_EQ(machine.UnreadableSectors(), 0u);
    EXPECT_EQ(TimesShown(carving, at), 3u);
    EXPECT_EQ(TimesShown(fat, at), 2u);
    for (const uint64_t s : {uint64_t(4000), uint64_t(20000), uint64_t(81919)}) {
        EXPECT_EQ(TimesShown(fat, s), 2u) << s;
        EXPECT_GE(TimesShown(carving, s), 2u) << s;
    }
}

// A disk whose return pass reads two stretches again, 1,000 sectors apart.
class TwoStretchesReadAgain : public MemoryDevice {
public:
    TwoStretchesReadAgain() : MemoryDevice(81920) {}
    SectorReadReport ReadGuessedAgain(int /*bytesPerSector*/, std::vector<SectorRange>& read,
                                      const PassSettled& /*settled*/) override {
        read.clear();
        if (!given_) read = {{32000, 1000}, {30000, 1000}};  // the largest first, as the disk gives them
        given_ = true;
        return {};
    }

private:
    bool given_ = false;
};

// What the pass read is shown to every controller once more, and what lies before each
// stretch to the carving controller: back to the stretch before it, never twice.
TEST(ReturnPassScanTest, WhatLiesBeforeStretchesReadAgainIsLookedAtOnce) {
    ResetScanState(512);
    TwoStretchesReadAgain disk;
    RecordingController fat, carving;
    fat.kind = IFileSystemSearchController::kFat;
    CSearchMachine machine;
    machine.SetProcessors(1);
    machine.SetDevice(&disk);
    machine.AddController(&fat);
    machine.AddController(&carving);
    FakePanel panel;
    ASSERT_EQ(machine.StartSearch(&panel, ScanRange{}), 1);
    for (const uint64_t s : {uint64_t(30000), uint64_t(30999), uint64_t(32000)}) {
        EXPECT_EQ(TimesShown(fat, s), 2u) << s;
        EXPECT_EQ(TimesShown(carving, s), 2u) << s;
    }
    for (const uint64_t s : {uint64_t(0), uint64_t(29999), uint64_t(31000), uint64_t(31999)}) {
        EXPECT_EQ(TimesShown(fat, s), 1u) << s;
        EXPECT_EQ(TimesShown(carving, s), 2u) << s;
    }
    EXPECT_EQ(TimesShown(carving, 33000), 1u);
}

// A disk that took sectors as unreadable without a read of their own (`guessed`), and whose
// return pass names a whole such stretch readable once a sector of it reads, as a pass that reads
// samples does. What it named and a read did not deliver goes back to its pass: a sector of
// `failsOnce` fails the first read after it was named, and a read cut short by a pause or a
// cancel delivers nothing. Sectors of `failing` never read.
class NamesMoreThanItReads : public MemoryDevice {
public:
    explicit NamesMoreThanItReads(uint64_t sectors) : MemoryDevice(sectors) {}

    SectorReadReport ReadSectorsReporting(void* buffer, uint64_t first, uint64_t count, int bps) override {
        auto* out = static_cast<unsigned char*>(buffer);
        std::memset(out, 0, size_t(count * uint64_t(bps)));
        SectorReadReport report;
        if (Interrupted()) {
            for (uint64_t s = first; s < first + count; ++s)
                if (named_.erase(s) != 0) guessed.insert(s);
            report.stopped = true;
            return report;
        }
        for (uint64_t s = first; s < first + count; ++s) {
            bool reads = failing.count(s) == 0 && guessed.count(s) == 0;
            if (reads && named_.count(s) != 0 && failsOnce.erase(s) != 0) {
                named_.erase(s);
                guessed.insert(s);
                reads = false;
            }
            if (reads) {
                named_.erase(s);
                std::memcpy(out + (s - first) * uint64_t(bps), Bytes().data() + s * uint64_t(bps), size_t(bps));
            } else {
                ++report.unreadable;
            }
        }
        return report;
    }
    SectorReadReport ReadGuessedAgain(int /*bytesPerSector*/, std::vector<SectorRange>& read,
                                      const PassSettled& settled) override {
        read.clear();
        while (!guessed.empty()) {
            if (Interrupted()) {
                SectorReadReport stopped;
                stopped.stopped = true;
                return stopped;
            }
            const uint64_t first = *guessed.begin();
            uint64_t end = first;
            bool anyReads = false;
            for (; guessed.erase(end) != 0; ++end) anyReads = anyReads || failing.count(end) == 0;
            if (anyReads) {
                read.push_back({first, end - first});
                for (uint64_t s = first; s < end; ++s) named_.insert(s);
            }
            if (settled) settled(anyReads ? 0 : end - first);
        }
        return {};
    }
    uint64_t GuessedSectors(int /*bytesPerSector*/) override { return guessed.size(); }
    void SetReadInterruption(std::shared_ptr<ReadInterruption> interruption) override {
        interruption_ = std::move(interruption);
    }

    std::set<uint64_t> guessed, failsOnce;

private:
    bool Interrupted() {
        if (!interruption_ || !interruption_->Requested()) return false;
        interruption_->Met();
        return true;
    }
    std::set<uint64_t> named_;
    std::shared_ptr<ReadInterruption> interruption_;
};

// A scan of `disk` by a FAT and a carving controller on one processor, `panel` asked on its first
// run, resumed with a panel that asks nothing until it finishes.
struct PassScan {
    explicit PassScan(IDevice& disk) {
        ResetScanState(512);
        fat.kind = IFileSystemSearchController::kFat;
        machine.SetProcessors(1);
        machine.SetDevice(&disk);
        machine.AddController(&fat);
        machine.AddController(&carving);
    }
    void Run(FakePanel& panel) {
        ASSERT_EQ(machine.StartSearch(&panel, ScanRange{}), 1);
        for (int runs = 1; runs < 6 && CDataBase::GetInstance()->m_bScanSuspended.load() != 0; ++runs) {
            FakePanel again;
            ASSERT_EQ(machine.StartSearch(&again, ScanRange{}), 1);
        }
    }
    bool Finished() const {
        const CDataBase* db = CDataBase::GetInstance();
        return db->m_bScanSuspended.load() == 0 && db->m_bSearchCancelled.load() == 0;
    }
    RecordingController fat, carving;
    CSearchMachine machine;
};

struct StoppedPassCase {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> guessed, failsOnce;  // [first, end)
};

// 12,000 sectors, [9,000, 9,400) bad, and stretches the disk took without reading them, all of
// which read: the scan counts the bad sectors only, however it is paused or cancelled (and
// begun again) on the way, at every poll of its panel: the pass reads again what looking again
// at a stretch left to it, and what a run found before a stop is counted once.
TEST(ReturnPassScanTest, APauseOrACancelAnywhereLeavesTheCountOfTheScanLeftAlone) {
    const StoppedPassCase cases[] = {
        {"a stretch read whole", {{5000, 5100}}, {}},
        {"half a stretch fails the first read after the pass", {{5000, 5100}}, {{5050, 5100}}},
        {"stretches across a block's end, partly failing once", {{5900, 6100}, {7000, 7010}}, {{6050, 6100}}},
    };
    const uint64_t sectors = 12000, badFirst = 9000, badEnd = 9400;
    for (const StoppedPassCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto makeDisk = [&] {
            auto disk = std::make_unique<NamesMoreThanItReads>(sectors);
            for (uint64_t s = badFirst; s < badEnd; ++s) disk->failing.insert(s);
            for (const auto& [first, end] : c.guessed)
                for (uint64_t s = first; s < end; ++s) disk->guessed.insert(s);
            for (const auto& [first, end] : c.failsOnce)
                for (uint64_t s = first; s < end; ++s) disk->failsOnce.insert(s);
            return disk;
        };
        int64_t polls = 0;
        {
            const std::unique_ptr<NamesMoreThanItReads> disk = makeDisk();
            PassScan alone(*disk);
            FakePanel panel;
            alone.Run(panel);
            polls = panel.polls.load();
            ASSERT_TRUE(alone.Finished());
            EXPECT_EQ(alone.machine.UnreadableSectors(), badEnd - badFirst);
            EXPECT_TRUE(disk->guessed.empty());
        }
        for (const bool cancel : {false, true})
            for (int64_t at = 0; at <= polls; ++at) {
                SCOPED_TRACE(testing::Message() << (cancel ? "cancelled" : "paused") << " at poll " << at);
                const std::unique_ptr<NamesMoreThanItReads> disk = makeDisk();
                auto scan = std::make_unique<PassScan>(*disk);
                FakePanel panel;
                (cancel ? panel.cancelBeforePoll : panel.pauseBeforePoll) = at;
                scan->Run(panel);
                if (cancel) {
                    scan = std::make_unique<PassScan>(*disk);  // the scan begun again
                    FakePanel again;
                    scan->Run(again);
                }
                EXPECT_TRUE(scan->Finished());
                EXPECT_EQ(scan->machine.UnreadableSectors(), badEnd - badFirst);
            }
    }
}

}  // namespace
