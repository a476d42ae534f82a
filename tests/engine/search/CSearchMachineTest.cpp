/*
 * Tests the search machine, which walks a device in blocks of 1000 sectors and hands each block to
 * its controllers in list order while a panel polls for pause or cancel and takes progress. Scan
 * state shared across runs, such as the resume block, the pause and cancel flags and the found
 * partitions, sits in the CDataBase singleton, so every fixture resets it first. MemoryDevice
 * supplies sectors with a known byte pattern and logs its reads, RecordingController logs what
 * each controller is shown, and FakePanel scripts the user's pauses and cancels. Range scans,
 * staged scans on one to three processors, and the ranking and sorting of found partitions are
 * covered too.
 */
#include "engine/search/CSearchMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "support/FakePanel.h"
#include "support/MemoryDevice.h"
#include "support/RecordingController.h"
#include "support/ScanStateReset.h"

namespace {

using Blocks = std::vector<std::pair<uint64_t, uint64_t>>;

// Reduces each recorded block to its first sector and sector count, so a controller's log compares
// directly against a Blocks list.
Blocks BlocksSeen(const RecordingController& c) {
    Blocks out;
    for (const auto& b : c.blocks) out.emplace_back(b.first, b.count);
    return out;
}

// The database is one instance for the whole test program, so SetUp resets its scan state before
// every test; otherwise a paused or cancelled run from an earlier test would carry over.
class SearchMachineTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
    CDataBase* db = CDataBase::GetInstance();
};

// A device size in sectors and the (first sector, count) blocks a full scan of it must produce.
struct BlockCase {
    uint64_t sectors;
    Blocks expected;
};

class BlockSequenceTest : public SearchMachineTest, public ::testing::WithParamInterface<BlockCase> {};

// One block per 1000 sectors with a short tail: 2500 sectors give 0+1000, 1000+1000 and 2000+500.
// A finished run leaves the resume block at 0, finishes the controller once and gives the panel
// one progress call per block.
TEST_P(BlockSequenceTest, WalksTheDeviceInBlocksOfAThousandSectors) {
    MemoryDevice device(GetParam().sectors);
    RecordingController controller;
    FakePanel panel;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);

    ASSERT_EQ(machine.StartSearch(&panel, ScanRange{}), 1);

    EXPECT_EQ(BlocksSeen(controller), GetParam().expected);
    EXPECT_EQ(db->m_nScanBlocks.load(), GetParam().expected.size());
    EXPECT_EQ(controller.finishCalls, 1);
    EXPECT_EQ(controller.blockSectors, 1000);
    EXPECT_EQ(panel.progress.size(), GetParam().expected.size());
    EXPECT_EQ(db->m_nResumeBlock.load(), 0u);
    EXPECT_TRUE(machine.IsDone());
}

// An empty device yields no block at all, and 1001 sectors leave a one-sector tail block.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockSequenceTest,
                         ::testing::Values(BlockCase{0, {}}, BlockCase{999, {{0, 999}}},
                                           BlockCase{1000, {{0, 1000}}},
                                           BlockCase{1001, {{0, 1000}, {1000, 1}}},
                                           BlockCase{2500, {{0, 1000}, {1000, 1000}, {2000, 500}}}));

TEST_F(SearchMachineTest, BlockBytesAreTheDevicesOwnAndEachBlockIsReadOnce) {
    MemoryDevice device(2500);
    RecordingController controller;
    FakePanel panel;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);
    machine.StartSearch(&panel, ScanRange{});

    ASSERT_EQ(controller.blocks.size(), 3u);
    for (const auto& b : controller.blocks) {
        // PatternByte(sector, offset) is the byte the device holds there, so matching the block's
        // first byte and last byte shows its buffer holds its own sectors, unshifted and not
        // truncated.
        EXPECT_EQ(b.firstByte, MemoryDevice::PatternByte(b.first, 0));
        EXPECT_EQ(b.lastByte, MemoryDevice::PatternByte(b.first + b.count - 1, 511));
    }
    // Blocks 0 and 1 come through the cache window; the last block is read straight through.
    std::vector<MemoryDevice::Read> expected = {{0, 1000, 512}, {1000, 1000, 512}, {2000, 500, 512}};
    EXPECT_EQ(device.reads, expected);
}

// Ten million sectors make 10000 blocks; with source 0 the panel's range is 10000 + 10000/5 =
// 12000, with source 1 it stays 10000. For 2500 sectors, three blocks, the fifth rounds down to 0,
// so both sources give 3.
TEST_F(SearchMachineTest, ProgressRangeAddsAFifthOutsideLostPartitionMode) {
    struct Case {
        uint64_t sectors;
        int scanSource;
        uint64_t range;
    };
    for (const Case& c : {Case{2500, 1, 3}, Case{2500, 0, 3}, Case{10000000, 0, 12000}, Case{10000000, 1, 10000}}) {
        ResetScanState(512);
        db->m_nScanSource = c.scanSource;
        MemoryDevice device(c.sectors, 1);  // one byte a sector keeps the big device small
        FakePanel panel;
        panel.cancelBeforePoll = 0;  // only the range is of interest here
        CSearchMachine machine;
        machine.SetDevice(&device);
        machine.StartSearch(&panel, ScanRange{});
        EXPECT_EQ(panel.rangeMax, c.range) << c.sectors << " sectors, source " << c.scanSource;
        EXPECT_EQ(panel.rangeMin, 0u);
    }
}

// Each setup call reaches every controller before the next call begins, and after FinishSearch the
// controllers get their device again before their candidates are asked for.
TEST_F(SearchMachineTest, ControllersAreSetUpInRoundsThenSeeBlocksInListOrder) {
    std::vector<std::string> log;
    RecordingController a(&log, "a"), b(&log, "b");
    MemoryDevice device(1500);
    FakePanel panel;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&a);
    machine.AddController(&b);
    machine.StartSearch(&panel, ScanRange{});
    std::vector<std::string> expected = {"a:SetDevice",   "b:SetDevice",         "a:SetBlockSectors",
                                         "b:SetBlockSectors", "a:ResetSearch",    "b:ResetSearch",
                                         "a:FinishSearch", "b:FinishSearch",      "a:SetDevice",
                                         "b:SetDevice",    "a:GetFoundPartitions", "b:GetFoundPartitions"};
    EXPECT_EQ(log, expected);
    // Both controllers see the same blocks: 1500 sectors give 0+1000 and 1000+500.
    EXPECT_EQ(BlocksSeen(a), BlocksSeen(b));
    // The scan's cache is freed with the scan: the controllers are left with the scanned device.
    EXPECT_EQ(a.device_, &device);
    EXPECT_EQ(b.device_, &device);
}

// Pausing before poll 7 leaves seven blocks examined, 7000 sectors counted and block 7 to resume
// from; FinishSearch is still called once for the paused run.
TEST_F(SearchMachineTest, PauseKeepsTheBlockAndResumeCoversEveryBlockOnce) {
    MemoryDevice device(10500);
    RecordingController controller;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);

    FakePanel first;
    first.pauseBeforePoll = 7;
    ASSERT_EQ(machine.StartSearch(&first, ScanRange{}), 1);
    EXPECT_EQ(db->m_bScanSuspended.load(), 1);
    EXPECT_EQ(db->m_nResumeBlock.load(), 7u);
    EXPECT_EQ(db->m_nScannedSectors.load(), 7000u);
    EXPECT_EQ(controller.blocks.size(), 7u);
    EXPECT_EQ(controller.finishCalls, 1);

    FakePanel second;
    ASSERT_EQ(machine.StartSearch(&second, ScanRange{}), 1);
    // suspendedAtReset records the suspended flag at each ResetSearch: 0 on the fresh run, 1 when
    // the second run resumes.
    EXPECT_EQ(controller.suspendedAtReset, (std::vector<int>{0, 1}));
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_EQ(db->m_nResumeBlock.load(), 0u);
    // The resumed run's first progress report is block 7, not 0.
    EXPECT_EQ(second.progress.front(), 7u);

    ASSERT_EQ(controller.blocks.size(), 11u);
    for (size_t i = 0; i < controller.blocks.size(); ++i) EXPECT_EQ(controller.blocks[i].first, i * 1000);
    EXPECT_EQ(controller.blocks.back().count, 500u);
}

// Candidates are collected and ranked even when the run is paused; a lone candidate is its own
// best, so its rank is 1.0.
TEST_F(SearchMachineTest, APausedScanIsCollectedAndRanked) {
    MemoryDevice device(3000);
    RecordingController controller;
    auto candidate = std::make_shared<CSearchedPartitionInfo>();
    candidate->m_nScore = 10;
    controller.candidates.push_back(candidate);
    FakePanel panel;
    panel.pauseBeforePoll = 1;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);
    machine.StartSearch(&panel, ScanRange{});
    ASSERT_EQ(db->m_FoundPartitions.size(), 1u);
    EXPECT_DOUBLE_EQ(db->m_FoundPartitions[0]->m_dRank, 1.0);
}

// Cancelling before poll 2 stops after two blocks, still finishes the controller once, and resets
// the resume block to 0 so a later run starts over.
TEST_F(SearchMachineTest, CancelStopsBeforeTheNextBlockAndCollectsNothing) {
    MemoryDevice device(5000);
    RecordingController controller;
    controller.candidates.push_back(std::make_shared<CSearchedPartitionInfo>());
    FakePanel panel;
    panel.cancelBeforePoll = 2;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);
    // An entry left from before the run shows that cancelling empties the found list rather than
    // only adding nothing to it.
    db->m_FoundPartitions.push_back(std::make_shared<CSearchedPartitionInfo>());

    EXPECT_EQ(machine.StartSearch(&panel, ScanRange{}), 1);
    EXPECT_EQ(db->m_bSearchCancelled.load(), 1);
    EXPECT_EQ(controller.blocks.size(), 2u);
    EXPECT_EQ(controller.finishCalls, 1);
    EXPECT_TRUE(db->m_FoundPartitions.empty());
    EXPECT_EQ(db->m_nResumeBlock.load(), 0u);
}

TEST_F(SearchMachineTest, AThrowingControllerLosesOnlyTheRestOfThatBlock) {
    MemoryDevice device(3000);
    RecordingController before, thrower, after;
    // The controller throws on the block starting at sector 1000, yet it is still logged as seeing
    // that block.
    thrower.throwAtBlock = 1000;
    FakePanel panel;
    CSearchMachine machine;
    machine.SetDevice(&device);
    for (auto* c : {&before, &thrower, &after}) machine.AddController(c);
    machine.StartSearch(&panel, ScanRange{});

    EXPECT_EQ(BlocksSeen(before), (Blocks{{0, 1000}, {1000, 1000}, {2000, 1000}}));
    EXPECT_EQ(BlocksSeen(thrower), (Blocks{{0, 1000}, {1000, 1000}, {2000, 1000}}));
    // Only the controller after the thrower misses block 1000; controllers before it, and the next
    // block for everyone, are unaffected.
    EXPECT_EQ(BlocksSeen(after), (Blocks{{0, 1000}, {2000, 1000}}));
}

// A panel whose pause question throws: the run ends, the waiting side is released.
class ThrowingPanel : public FakePanel {
public:
    bool IsPaused() override { throw std::runtime_error("panel gone"); }
};

// Even when the panel throws, StartSearch returns 1, the machine reports done and the controller
// is finished once.
TEST_F(SearchMachineTest, AnExceptionOutsideTheControllersNeverHangsTheWaitingSide) {
    MemoryDevice device(3000);
    RecordingController controller;
    ThrowingPanel panel;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);
    EXPECT_EQ(machine.StartSearch(&panel, ScanRange{}), 1);
    EXPECT_TRUE(machine.IsDone());
    EXPECT_EQ(controller.finishCalls, 1);
}

// Sector 1500 lies at offset 500 of block 1 and sector 2999 is the last of block 2; a zero at each
// offset shows the failed read is not left holding the bytes block 0 or block 1 had there, while
// the neighbouring sector 2998 keeps its own.
TEST_F(SearchMachineTest, AFailedReadIsExaminedAsZerosNotAsThePreviousBlock) {
    MemoryDevice device(3000);
    device.failing = {1500};
    device.failing.insert(2999);
    RecordingController controller;
    FakePanel panel;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);

    // Record the whole block buffer of block 1 and 2 through a controller that copies it.
    struct Copier : RecordingController {
        // One copy of the whole buffer per block, n sectors of 512 bytes each.
        std::vector<std::vector<unsigned char>> copies;
        // Copies before passing the call on, so the base class still logs the block.
        int ExamineSectors(const unsigned char* b, uint64_t first, uint64_t n, SearchSnapshotInfo* s) override {
            copies.emplace_back(b, b + n * 512);
            return RecordingController::ExamineSectors(b, first, n, s);
        }
    } copier;
    machine.AddController(&copier);
    machine.StartSearch(&panel, ScanRange{});

    ASSERT_EQ(copier.copies.size(), 3u);
    const auto& block1 = copier.copies[1];
    for (uint64_t s = 1000; s < 2000; ++s) {
        const uint8_t want = s == 1500 ? 0 : MemoryDevice::PatternByte(s, 0);
        ASSERT_EQ(block1[(s - 1000) * 512], want) << "sector " << s;
    }
    const auto& block2 = copier.copies[2];
    EXPECT_EQ(block2[999 * 512], 0);
    EXPECT_EQ(block2[998 * 512], MemoryDevice::PatternByte(2998, 0));
}

// With three processors the FAT and NTFS controllers look at a block on a thread of their own
// while carving looks at the block before, with two the cache reads ahead, with one a thread
// does it all: each controller still sees every block once, in order, as its device holds it.
class StagedScanTest : public SearchMachineTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // Setting the kinds lets the machine treat these two as the FAT and NTFS controllers; carving
    // keeps its default kind. With count set, fat advances the counter that carving's counterSeen
    // and the machine's snapshot are checked against below.
    void SetUp() override {
        SearchMachineTest::SetUp();
        fat.kind = IFileSystemSearchController::kFat;
        ntfs.kind = IFileSystemSearchController::kNtfs;
        fat.count = true;
        machine.SetProcessors(GetParam());
        machine.SetDevice(&device);
        for (auto* c : {&fat, &ntfs, &carving}) machine.AddController(c);
    }
    // Start sectors of the blocks from `from` up to `to`; (0, 10500) gives 0, 1000, … 10000,
    // eleven entries.
    static std::vector<uint64_t> Firsts(uint64_t from, uint64_t to) {
        std::vector<uint64_t> out;
        for (uint64_t s = from; s < to; s += 1000) out.push_back(s);
        return out;
    }
    static std::vector<uint64_t> FirstsSeen(const RecordingController& c) {
        std::vector<uint64_t> out;
        for (const auto& b : c.blocks) out.push_back(b.first);
        return out;
    }
    // Ten full blocks and a 500-sector tail block.
    MemoryDevice device{10500};
    RecordingController fat, ntfs, carving;
    CSearchMachine machine;
};

TEST_P(StagedScanTest, EveryControllerSeesEveryBlockOnceAsItsDeviceHoldsIt) {
    FakePanel panel;
    ASSERT_EQ(machine.StartSearch(&panel, ScanRange{}), 1);
    for (RecordingController* c : {&fat, &ntfs, &carving}) {
        EXPECT_EQ(FirstsSeen(*c), Firsts(0, 10500));
        for (const auto& b : c->blocks) {
            EXPECT_EQ(b.firstByte, MemoryDevice::PatternByte(b.first, 0));
            EXPECT_EQ(b.lastByte, MemoryDevice::PatternByte(b.first + b.count - 1, 511));
        }
        // Blocks 0-9 are in the cache each controller reads through; the last never is.
        std::vector<bool> held(10, true);
        held.push_back(false);
        // deviceHeldBlock logs, per block, whether the controller's device held it.
        EXPECT_EQ(c->deviceHeldBlock, held);
    }
    EXPECT_EQ(panel.progress, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A whole-device scan takes one snapshot per block, eleven here.
    EXPECT_EQ(panel.snapshots, 11);
    // Carving sees the counters as the controllers before it left them after the same block.
    for (size_t i = 0; i < carving.counterSeen.size(); ++i) EXPECT_EQ(carving.counterSeen[i], i + 1);
    EXPECT_EQ(machine.Snapshot().counters[1], 11u);
    std::vector<MemoryDevice::Read> reads;
    for (uint64_t s = 0; s < 10000; s += 1000) reads.push_back({s, 1000, 512});
    reads.push_back({10000, 500, 512});
    EXPECT_EQ(device.reads, reads) << "each block is read once";
}

TEST_P(StagedScanTest, PauseAndResumeShowEachBlockOnceToEveryController) {
    // Pauses after the first block, in the middle, and just before the 500-sector tail block.
    for (int pauseAt : {1, 7, 10}) {
        ResetScanState(512);
        RecordingController f, n, c;
        f.kind = IFileSystemSearchController::kFat;
        n.kind = IFileSystemSearchController::kNtfs;
        CSearchMachine m;
        m.SetProcessors(GetParam());
        m.SetDevice(&device);
        for (auto* x : {&f, &n, &c}) m.AddController(x);
        FakePanel first;
        first.pauseBeforePoll = pauseAt;
        ASSERT_EQ(m.StartSearch(&first, ScanRange{}), 1);
        EXPECT_EQ(db->m_nResumeBlock.load(), uint64_t(pauseAt));
        for (RecordingController* x : {&f, &n, &c}) EXPECT_EQ(FirstsSeen(*x), Firsts(0, pauseAt * 1000)) << pauseAt;
        FakePanel second;
        ASSERT_EQ(m.StartSearch(&second, ScanRange{}), 1);
        for (RecordingController* x : {&f, &n, &c}) EXPECT_EQ(FirstsSeen(*x), Firsts(0, 10500)) << pauseAt;
    }
}

// However far ahead a staged thread may be, no controller sees block 4000 or later.
TEST_P(StagedScanTest, CancelStopsEveryControllerBeforeTheSameBlock) {
    FakePanel panel;
    panel.cancelBeforePoll = 4;
    ASSERT_EQ(machine.StartSearch(&panel, ScanRange{}), 1);
    EXPECT_EQ(db->m_bSearchCancelled.load(), 1);
    for (RecordingController* c : {&fat, &ntfs, &carving}) {
        EXPECT_EQ(FirstsSeen(*c), Firsts(0, 4000));
        EXPECT_EQ(c->finishCalls, 1);
    }
}

// NTFS throws on block 3000; fat and NTFS still see every block, and carving skips only that one.
TEST_P(StagedScanTest, CarvingDoesNotSeeABlockAControllerBeforeItThrewOn) {
    ntfs.throwAtBlock = 3000;
    FakePanel panel;
    machine.StartSearch(&panel, ScanRange{});
    EXPECT_EQ(FirstsSeen(fat), Firsts(0, 10500));
    EXPECT_EQ(FirstsSeen(ntfs), Firsts(0, 10500));
    std::vector<uint64_t> expected = Firsts(0, 10500);
    // Position 3 is the block starting at sector 3000.
    expected.erase(expected.begin() + 3);
    EXPECT_EQ(FirstsSeen(carving), expected);
}

INSTANTIATE_TEST_SUITE_P(Processors, StagedScanTest, ::testing::Values(1u, 2u, 3u));

// Start sector and length of the area, the first block expected, and a sector the last block must
// contain, first + count - 1.
struct RangeCase {
    uint64_t first;
    uint64_t count;
    uint64_t startSector;     // first sector of the first block scanned
    uint64_t lastRangeSector; // must lie inside the last block scanned
};

class RangeModeTest : public SearchMachineTest, public ::testing::WithParamInterface<RangeCase> {};

// A start of 2999 makes the scan begin at block 3000, while 2998 makes it begin at 2000. After
// that, blocks follow in steps of 1000 until the one holding the area's last sector, 7998 for the
// first case.
TEST_P(RangeModeTest, StartsAtTheAreasBlockAndScansToItsLastSector) {
    const RangeCase& c = GetParam();
    MemoryDevice device(20000);
    RecordingController controller;
    FakePanel panel;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);
    machine.StartSearch(&panel, ScanRange{true, c.first, c.count});

    ASSERT_FALSE(controller.blocks.empty());
    EXPECT_EQ(controller.blocks.front().first, c.startSector);
    const auto& last = controller.blocks.back();
    EXPECT_LE(last.first, c.lastRangeSector);
    EXPECT_GT(last.first + last.count, c.lastRangeSector);
    for (size_t i = 1; i < controller.blocks.size(); ++i)
        EXPECT_EQ(controller.blocks[i].first, controller.blocks[i - 1].first + 1000);
    EXPECT_EQ(panel.snapshots, 0);  // snapshots are for whole-device scans
}

INSTANTIATE_TEST_SUITE_P(Areas, RangeModeTest,
                         ::testing::Values(RangeCase{2999, 5000, 3000, 7998},
                                           RangeCase{2998, 5000, 2000, 7997},
                                           RangeCase{2500, 1000, 2000, 3499},
                                           RangeCase{0, 10, 0, 9}));

// A count of 1e12 or all ones from 14999 is cut at the disk's 20000 sectors, giving the five
// blocks from 15000 through 19999 with no wraparound; a start past the end, all ones or 25000,
// scans nothing.
TEST_F(SearchMachineTest, AnAreaClaimingMoreThanTheDiskStopsAtTheDisksEnd) {
    MemoryDevice device(20000);
    RecordingController controller;
    const ScanRange ranges[] = {{true, 14999, 1000000000000ull}, {true, 14999, ~uint64_t(0)},
                                {true, ~uint64_t(0), 5000}, {true, 25000, 1000}};
    const size_t expectedBlocks[] = {5, 5, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        ResetScanState(512);
        controller.blocks.clear();
        FakePanel panel;
        CSearchMachine machine;
        machine.SetDevice(&device);
        machine.AddController(&controller);
        machine.StartSearch(&panel, ranges[i]);
        EXPECT_EQ(controller.blocks.size(), expectedBlocks[i]) << "range " << i;
        EXPECT_EQ(panel.progress.size(), expectedBlocks[i]) << "range " << i;
    }
}

// The same range given twice starts at block 3000 both times.
TEST_F(SearchMachineTest, TheMachineKeepsTheRangeItWasGivenAcrossRuns) {
    MemoryDevice device(20000);
    RecordingController controller;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);
    for (int run = 0; run < 2; ++run) {
        FakePanel panel;
        controller.blocks.clear();
        machine.StartSearch(&panel, ScanRange{true, 2999, 2000});
        ASSERT_FALSE(controller.blocks.empty());
        EXPECT_EQ(controller.blocks.front().first, 3000u) << "run " << run;
    }
}

struct RankCase {
    std::vector<uint64_t> scores;  // v of each candidate (score only)
    std::vector<double> ranks;
};

// Ranks are ratios of logarithms of v, so the base cancels: {100, 10} gives ln 10 / ln 100 = 0.5.
// A lone 0 ranks 0 and a lone 1 ranks 1, and among {1, 2, 100} a score of 1 ranks 1 / ln 100
// rather than 0.
TEST(RankPartitionsTest, RanksAreLogarithmsOfTheEvidenceOverTheBest) {
    const RankCase cases[] = {
        {{}, {}},
        {{100}, {1.0}},
        {{0}, {0.0}},
        {{1}, {1.0}},
        {{100, 10}, {1.0, 0.5}},
        {{1, 2, 100}, {1.0 / std::log(100.0), std::log(2.0) / std::log(100.0), 1.0}},
    };
    for (const RankCase& c : cases) {
        PartitionList list;
        for (uint64_t v : c.scores) {
            auto p = std::make_shared<CSearchedPartitionInfo>();
            p->m_nScore = v;
            list.push_back(p);
        }
        RankPartitions(list);
        ASSERT_EQ(list.size(), c.ranks.size());
        for (size_t i = 0; i < list.size(); ++i) EXPECT_NEAR(list[i]->m_dRank, c.ranks[i], 1e-12);
    }
}

// With the v values given beside them, a is the best at 100 and ranks 1.0, and b at 10 ranks ln 10
// / ln 100 = 0.5.
TEST(RankPartitionsTest, DirectoryHitsWeighFiftyAndFileHitsOne) {
    auto a = std::make_shared<CSearchedPartitionInfo>();
    a->m_nDirectoryHits = 2;  // v = 100 + 1 score
    a->m_nScore = 0;
    auto b = std::make_shared<CSearchedPartitionInfo>();
    b->m_nFileHits = 9;  // v = 9 + 1
    PartitionList list{a, b};
    RankPartitions(list);
    EXPECT_DOUBLE_EQ(a->m_dRank, 1.0);
    EXPECT_DOUBLE_EQ(b->m_dRank, std::log(10.0) / std::log(100.0));
}

// Sorts candidates with the given ranks and answers their original positions in sorted order.
std::vector<uint32_t> SortedOrder(const std::vector<double>& ranks) {
    PartitionList list;
    for (size_t i = 0; i < ranks.size(); ++i) {
        auto p = std::make_shared<CSearchedPartitionInfo>();
        p->m_dRank = ranks[i];
        // Tags each candidate with its input position so the sorted order can be read back.
        p->m_nReserved3 = uint32_t(i);
        list.push_back(p);
    }
    SortPartitionsByScore(list);
    std::vector<uint32_t> order;
    for (const auto& p : list) order.push_back(p->m_nReserved3);
    return order;
}

TEST(SortPartitionsTest, BestFirstAndEqualRanksKeepTheirOrder) {
    // The 1.0 ranks at positions 1 and 4 come first in input order, then the 0.5 ranks at 0 and 2,
    // then 0.25.
    EXPECT_EQ(SortedOrder({0.5, 1.0, 0.5, 0.25, 1.0}), (std::vector<uint32_t>{1, 4, 0, 2, 3}));
}

TEST(SortPartitionsTest, ANaNRankFromADamagedFileSortsLast) {
    const double nan = std::nan("");
    // The NaN ranks at positions 0 and 2 go after 0.0 and keep their input order.
    EXPECT_EQ(SortedOrder({nan, 0.5, nan, 1.0, 0.0}), (std::vector<uint32_t>{3, 1, 4, 0, 2}));
}

}  // namespace
