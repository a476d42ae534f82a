// A card pulled in the middle of a whole scan (FAT, NTFS and carving) and plugged back in: the
// scan pauses by itself, and once resumed it ends with exactly what a scan of a card that was
// never pulled finds: the same carved hits in the same order, the same candidates and the
// same trees. The same for a card pulled while a candidate's tree is built.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/DiskImageFiles.h"
#include "support/FaultyImageDrive.h"
#include "support/FullScan.h"

namespace {

const char* const kCard = "engine/search/fixtures/fat32_card.img.gz";          // 81,920 sectors
const char* const kPulledCard = "engine/search/fixtures/pulled_card.img.gz";  // 81,920 sectors

// What a scan found: the photos it counted, its hits, its candidates and the tree each
// candidate opens to.
struct ScanResult {
    uint64_t photos = 0;
    std::vector<FoundHit> hits;
    std::vector<FoundCandidate> candidates;
    std::vector<std::vector<std::string>> trees;
};

ScanResult Found(FullScan& scan) {
    ScanResult result{CDataBase::GetInstance()->m_nFoundPhotos.load(), scan.Hits(), scan.Candidates(), {}};
    for (size_t i = 0; i < result.candidates.size(); ++i) result.trees.push_back(scan.OpenedTree(i));
    return result;
}

// The scan of a card never pulled, once per card and thread count for the whole test program.
const ScanResult& CleanScan(const char* card, const std::string& image, unsigned processors) {
    static std::map<std::pair<std::string, unsigned>, ScanResult> results;
    const auto key = std::make_pair(std::string(card), processors);
    if (results.count(key) == 0) {
        FaultyImageDrive sound(image);
        EXPECT_TRUE(sound.Opened());
        FullScan scan(sound.device, processors);
        CDataBase::GetInstance()->m_nFoundPhotos = 0;
        EXPECT_EQ(scan.Run(), 1);
        results[key] = Found(scan);
    }
    return results[key];
}

struct PullCase {
    const char* card;
    const char* where;
    uint64_t sector;  // the first read that reaches it pulls the card
    unsigned processors;
    platform::ReadFault fault;
};

void PrintTo(const PullCase& c, std::ostream* out) {
    *out << c.where << " (sector " << c.sector << ", " << c.processors << " threads)";
}

class PulledDiskScanTest : public ::testing::TestWithParam<PullCase> {};

// The card is pulled after its first read (a card that never answered is read as unreadable
// from end to end, not as one that stopped). The camera card lays out (512-byte sectors): FAT
// copies from sector 32, the root folder and the folders at 1,292-1,296; eight photos
// (1,297-1,405); five bitmaps of 9,376 sectors from 1,406 to 48,285, sized by their headers;
// seven photos at 48,286-48,390; free space after. Its photos lie within a block each: the
// other card's straddle blocks 1-2, 9-10 and 20-21, so that their size walks read on into the
// next block, where the pull meets them (see its script).
TEST_P(PulledDiskScanTest, TheResumedScanFindsWhatACleanScanFinds) {
    const PullCase& c = GetParam();
    const TemporaryImageFile image(ReadGzFixture(c.card));
    ASSERT_FALSE(image.Path().empty());
    const ScanResult& expected = CleanScan(c.card, image.Path(), c.processors);
    ASSERT_FALSE(expected.hits.empty());
    ASSERT_EQ(expected.candidates.size(), 1u);

    FaultyImageDrive drive(image.Path());
    ASSERT_TRUE(drive.Opened());
    drive.Disk().PullAtSector(c.sector, c.fault);
    FullScan scan(drive.device, c.processors);
    CDataBase* db = CDataBase::GetInstance();
    db->m_nFoundPhotos = 0;
    ASSERT_EQ(scan.Run(), 1);
    ASSERT_TRUE(drive.Disk().Pulled()) << "the scan reads the sector";
    EXPECT_TRUE(scan.Machine().StoppedResponding());
    EXPECT_EQ(db->m_bScanSuspended.load(), 1);

    drive.Disk().PlugBackIn();
    ASSERT_EQ(scan.Run(), 1);
    EXPECT_FALSE(scan.Machine().StoppedResponding());
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);
    const ScanResult found = Found(scan);
    EXPECT_EQ(found.photos, expected.photos) << "each photo is counted once";
    EXPECT_EQ(found.hits, expected.hits);
    EXPECT_EQ(found.candidates, expected.candidates);
    EXPECT_EQ(found.trees, expected.trees);
}

std::vector<PullCase> PullCases() {
    struct Point {
        const char* card;
        const char* where;
        uint64_t sector;
    };
    const char* const kPulled = kPulledCard;
    const Point points[] = {
        {kPulled, "in a photo before it crosses into block 2", 1990},
        {kPulled, "at block 2, in a photo begun in block 1", 2000},
        {kPulled, "in block 2, in a photo begun in block 1", 2010},
        {kPulled, "at the last sector of a photo begun in block 1", 2025},
        {kPulled, "past the photos that block 1 begins", 2100},
        {kPulled, "at block 10, in a photo begun in block 9", 10000},
        {kPulled, "at the last sector of a photo begun in block 9", 10026},
        {kPulled, "at block 21, in a photo begun in block 20", 21000},
        {kPulled, "in block 21, in a photo begun in block 20", 21010},
        {kPulled, "past the photos that block 20 begins", 21100},
        {kCard, "at the start of block 1", 1000},
        {kCard, "in the second FAT, in block 1", 1200},
        {kCard, "at the end of block 1", 1999},
        {kCard, "at the root folder", 1292},
        {kCard, "in the first photo", 1300},
        {kCard, "in the second photo", 1320},
        {kCard, "in the PNG", 1340},
        {kCard, "in the GIF", 1360},
        {kCard, "in the last photo of the first folder", 1403},
        {kCard, "at the start of block 2", 2000},
        {kCard, "where the first photos' windows end", 2300},
        {kCard, "in the first bitmap", 5000},
        {kCard, "at the end of block 10", 10999},
        {kCard, "at the start of block 11", 11000},
        {kCard, "in the third bitmap", 25000},
        {kCard, "in the fourth bitmap", 30500},
        {kCard, "in the last bitmap", 44444},
        {kCard, "at the last bitmap's last sector", 48285},
        {kCard, "in the first photo of the last folder", 48300},
        {kCard, "in the last folder's GIF", 48355},
        {kCard, "in the last photo", 48385},
        {kCard, "at the start of block 49", 49000},
        {kCard, "where the last photos' windows end", 49300},
        {kCard, "in the free space", 60000},
        {kCard, "at the card's last sector", 81919},
    };
    std::vector<PullCase> cases;
    bool gone = false;
    // Two threads (the block read ahead while this one examines the one before) over the card
    // whose walks meet the pull.
    for (unsigned processors : {1u, 2u, 3u})
        for (const Point& p : points) {
            if (processors == 2 && p.card != kPulled) continue;
            cases.push_back({p.card, p.where, p.sector, processors,
                             gone ? platform::ReadFault::kGone : platform::ReadFault::kUnreadable});
            gone = !gone;
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Points, PulledDiskScanTest, ::testing::ValuesIn(PullCases()),
                         [](const ::testing::TestParamInfo<PullCase>& info) {
                             const bool pulled = std::string(info.param.card) == kPulledCard;
                             return std::string(pulled ? "PulledCard" : "Card") + "Sector" +
                                    std::to_string(info.param.sector) + "On" +
                                    std::to_string(info.param.processors) + "Threads";
                         });

// The card pulled while its FAT candidate's tree is built, at reads of the first FAT, the
// second, the root folder and the photo folders: no tree is handed over, and once the card is
// back the same candidate opens to the whole tree.
TEST(PulledTreeBuildTest, ATreeBuiltWhileTheCardIsPulledIsBuiltWholeOnceItIsBack) {
    const TemporaryImageFile image(ReadGzFixture(kCard));
    ASSERT_FALSE(image.Path().empty());
    FaultyImageDrive drive(image.Path());
    ASSERT_TRUE(drive.Opened());
    FullScan scan(drive.device, 1);
    ASSERT_EQ(scan.Run(), 1);
    ASSERT_EQ(scan.Candidates().size(), 1u);
    const std::vector<std::string> expected = scan.OpenedTree(0);
    ASSERT_GT(expected.size(), 20u);

    for (uint64_t sector : {uint64_t(32), uint64_t(600), uint64_t(1100), uint64_t(1292), uint64_t(1294),
                            uint64_t(1296)}) {
        SCOPED_TRACE("pulled at sector " + std::to_string(sector));
        drive.Disk().PullAtSector(sector, platform::ReadFault::kGone);
        EXPECT_TRUE(scan.OpenedTree(0).empty());
        EXPECT_TRUE(drive.Disk().Pulled()) << "the tree's build reads the sector";
        EXPECT_TRUE(scan.Machine().OpenStoppedResponding());

        drive.Disk().PlugBackIn();
        drive.device.RetryReads();
        EXPECT_EQ(scan.OpenedTree(0), expected);
        EXPECT_FALSE(scan.Machine().OpenStoppedResponding());
    }
}

}  // namespace
