// The NTFS evidence finders and the controller's rules on records and candidates made for
// the cases no tool writes: $LogFile restart pages, broken MFT sequences, crowded candidate
// sets, boot sectors and their backups.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CNode.h"
#include "engine/model/NodeTree.h"
#include "engine/model/SectionFile.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/ntfs/CNTFSTreeBuilder.h"
#include "engine/ntfs/DirectoryEvidence.h"
#include "engine/ntfs/LogFileFinder.h"
#include "engine/ntfs/MetadataFileFinder.h"
#include "engine/ntfs/MftRecordCollector.h"
#include "engine/ntfs/NtfsCandidateSet.h"
#include "engine/ntfs/NtfsFixups.h"
#include "engine/ntfs/NtfsRecordBuilder.h"
#include "engine/ntfs/NtfsScanSupport.h"
#include "engine/ntfs/NtfsImages.h"
#include "engine/ntfs/NtfsTables.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"

namespace {

using Info = CSearchedNTFSPartitionInfo;
constexpr uint64_t kDevice = 1000000;

// A fixed-up metadata record: hidden and system, named `name`, whose unnamed $DATA is one run
// of `clusters` clusters at `lcn` holding `dataSize` bytes.
std::vector<uint8_t> SystemRecord(const std::u16string& name, uint8_t lcn, uint8_t clusters, uint64_t dataSize,
                                  uint64_t parent = 5) {
    std::vector<uint8_t> si(48, 0);
    si[32] = 0x06;  // hidden, system
    std::vector<uint8_t> record = NtfsRecordBuilder()
                                      .Resident(0x10, si)
                                      .FileName(name, parent)
                                      .NonResident(0x80, {0x11, clusters, lcn, 0}, 0, clusters - 1, dataSize)
                                      .Build();
    EXPECT_TRUE(ApplyFixups(record.data(), record.size()));
    return record;
}

FileRecordFacts Facts(const std::vector<uint8_t>& record) { return ReadFileRecordFacts(ByteView(record.data(), 1024)); }

std::vector<std::pair<uint64_t, uint32_t>> Contents(NtfsCandidateSet& set) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (auto& [key, c] : set.Entries()) out.emplace_back(c->m_nFirstSector, c->m_nEvidenceFlags);
    return out;
}

class FinderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
    NtfsCandidateSet set;
};

// $LogFile of 16 clusters of 8 sectors at LCN 100: restart pages at p put the volume at
// p - 800.
TEST_F(FinderTest, RestartPagesAfterTheLogFileRecord) {
    LogFileFinder log(set, kDevice, 512);
    const std::vector<uint8_t> record = SystemRecord(u"$LogFile", 100, 16, 16 * 4096);
    log.OnLogFileRecord(9000, ByteView(record.data(), record.size()));
    // A candidate the first page's reading of the second page would otherwise keep.
    set.Insert(CreateNtfsCandidate(8, 0x40, 10008, 100, kDevice));
    log.OnRestartPage(10000);
    log.OnRestartPage(10008);
    EXPECT_EQ(Contents(set), (std::vector<std::pair<uint64_t, uint32_t>>{{9192, 0x80}, {9200, 0xC0}}));
}

TEST_F(FinderTest, LogFileRecordAfterTwoRestartPages) {
    LogFileFinder log(set, kDevice, 512);
    log.OnRestartPage(10000);
    log.OnRestartPage(10008);
    EXPECT_EQ(set.Size(), 0u);
    const std::vector<uint8_t> record = SystemRecord(u"$LogFile", 100, 16, 16 * 4096);
    log.OnLogFileRecord(9000, ByteView(record.data(), record.size()));
    EXPECT_EQ(Contents(set), (std::vector<std::pair<uint64_t, uint32_t>>{{9200, 0xC0}}));
}

TEST_F(FinderTest, RestartPageAtSectorEightGivesNoSecondPageCandidate) {
    LogFileFinder log(set, kDevice, 512);
    const std::vector<uint8_t> record = SystemRecord(u"$LogFile", 1, 16, 16 * 4096);
    log.OnLogFileRecord(4, ByteView(record.data(), record.size()));
    log.OnRestartPage(8);
    EXPECT_EQ(Contents(set), (std::vector<std::pair<uint64_t, uint32_t>>{{0, 0x40}}));
}

// $MFT at LCN 4 (16 clusters of 8 sectors), $MFTMirr at LCN 127.
struct Sequence {
    std::vector<uint8_t> mft = SystemRecord(u"$MFT", 4, 16, 16 * 4096);
    std::vector<uint8_t> mirror = SystemRecord(u"$MFTMirr", 0x7F, 1, 4096);
    std::vector<uint8_t> logFile = SystemRecord(u"$LogFile", 100, 16, 16 * 4096);
};

TEST_F(FinderTest, MftSequenceStaysOpenTwoSectorsApartAndClosesOnAGapOrAWrongNumber) {
    Sequence r;
    const FileRecordFacts mft = Facts(r.mft), mirror = Facts(r.mirror), logFile = Facts(r.logFile);
    {
        MftEvidenceList evidence;
        MftRecordCollector c(set, evidence, kDevice, 512);
        c.OnMftRecord(2032, 2032, &mft);
        c.OnMftRecord(2033, 2033, nullptr);  // the record's second half
        c.OnMftRecord(2034, 2034, &mirror);
        c.OnMftRecord(3000, 3000, nullptr);  // far away: closes
        EXPECT_EQ(c.PairCount(), 1u);
        ASSERT_EQ(evidence.size(), 1u);
        EXPECT_EQ(evidence[0].sectorsPerCluster, 8);
    }
    for (const auto& [sector, record] : {std::make_pair(uint64_t{2050}, mirror), std::make_pair(uint64_t{2034}, logFile)}) {
        set.Clear();
        MftEvidenceList evidence;
        MftRecordCollector c(set, evidence, kDevice, 512);
        c.OnMftRecord(2032, 2032, &mft);
        c.OnMftRecord(sector, sector, &record);
        c.OnMftRecord(5000, 5000, nullptr);
        EXPECT_EQ(c.PairCount(), 0u) << sector;
        // The $MFT alone gives its start: record 0 at 2032 lies at cluster 4.
        EXPECT_EQ(Contents(set), (std::vector<std::pair<uint64_t, uint32_t>>{{2000, 0x08}})) << sector;
        // No $Bitmap was seen: its sectors stay unknown, never 8 x all ones.
        EXPECT_EQ(set.Entries().begin()->second->m_nBitmapSectors, Info::kUnknown);
        EXPECT_EQ(set.Entries().begin()->second->m_nMftStartSector, 2032u);
    }
}

TEST_F(FinderTest, BitmapOfTheSequenceSizesTheVolume) {
    Sequence r;
    const std::vector<uint8_t> bitmap = SystemRecord(u"$Bitmap", 9, 1, 512);  // 4,096 clusters
    const FileRecordFacts mft = Facts(r.mft), bits = Facts(bitmap);
    MftEvidenceList evidence;
    MftRecordCollector c(set, evidence, kDevice, 512);
    c.OnMftRecord(2032, 2032, &mft);
    c.OnMftRecord(2044, 2044, &bits);  // record 6
    c.OnMftRecord(5000, 5000, nullptr);
    ASSERT_EQ(set.Size(), 1u);
    const Info& found = *set.Entries().begin()->second;
    EXPECT_EQ(found.m_nClusters, 4096u);
    EXPECT_EQ(found.m_nSize, 4096u * 8);
    EXPECT_EQ(found.m_nBitmapSectors, 4096u * 8);
}

TEST_F(FinderTest, MftRecordWithoutAClusterSizeGivesNothing) {
    MftEvidenceList evidence;
    MftRecordCollector c(set, evidence, kDevice, 512);
    const std::vector<uint8_t> record = SystemRecord(u"$MFT", 4, 16, 0);  // no data size
    const FileRecordFacts view = Facts(record);
    c.OnMftRecord(2032, 2032, &view);
    c.OnMftRecord(5000, 5000, nullptr);
    EXPECT_TRUE(evidence.empty());
    EXPECT_EQ(set.Size(), 0u);
}

TEST_F(FinderTest, MftEvidenceStopsAtItsLimit) {
    MftEvidenceList evidence;
    MftRecordCollector c(set, evidence, ~uint64_t{0} / 4, 512);
    Sequence r;
    const FileRecordFacts mft = Facts(r.mft);
    for (uint64_t i = 0; i <= kMaxEvidenceEntries; ++i) c.OnMftRecord(40 * i + 2032, 40 * i + 2032, &mft);
    EXPECT_EQ(evidence.size(), kMaxEvidenceEntries);
    EXPECT_TRUE(c.MftListFull());
}

TEST_F(FinderTest, CandidateSetStopsGrowingAtItsLimit) {
    for (uint64_t i = 0; i <= kMaxEvidenceEntries; ++i) set.Insert(CreateNtfsCandidate(1, 0x40, 8 + i, 8, kDevice));
    EXPECT_EQ(set.Size(), kMaxEvidenceEntries);
    // A full set still marks the candidates it holds.
    EXPECT_TRUE(set.UpdateFlags({0, 1}, 0x80, 0));
    EXPECT_EQ(set.Entries().begin()->second->m_nEvidenceFlags, 0xC0u);
}

TEST_F(FinderTest, ContentHitsExtendOnlyTheLastRange) {
    SectorRangeList hits;
    for (uint64_t s : {10, 11, 12, 20, 11, 21}) hits.AddHit(s);
    ASSERT_EQ(hits.ranges.size(), 4u);
    EXPECT_EQ(hits.ranges[0].first, 10u);
    EXPECT_EQ(hits.ranges[0].count, 3u);
    EXPECT_EQ(hits.ranges[1].first, 20u);
    EXPECT_EQ(hits.ranges[2].first, 11u);  // continues an earlier range: a new one
    EXPECT_EQ(hits.ranges[3].first, 21u);
    // Sectors 16..23 of a volume at 0 with one 8-sector cluster at LCN 2: 20 and 21 count;
    // the ranges in 10..12 lie outside.
    NtfsRunList runs;
    runs.runs = {{2, 0, 1}};
    EXPECT_EQ(CountHitSectorsInRuns(hits, runs, 0, 8, 1), 2u);
    // In 512-byte units on 4096-byte sectors: sector 2 holds units 16..23.
    runs.runs = {{2, 0, 1}};
    EXPECT_EQ(CountHitSectorsInRuns(hits, runs, 0, 1, 8), 2u);
}

TEST(NtfsTablesTest, EverySectorOfTheBuiltInTablesIsRecognised) {
    for (size_t i = 0; i < kAttrDefTableBytes; i += 512) EXPECT_TRUE(MatchAttrDefSector(AttrDefTable() + i)) << i;
    size_t matched = 0;
    for (size_t i = 0; i < kUpCaseTableBytes; i += 512) matched += MatchUpCaseSector(UpCaseTable() + i);
    EXPECT_EQ(matched, 256u);  // sector 45 included, though it starts with U+10A0
    std::vector<uint8_t> other(UpCaseTable(), UpCaseTable() + 512);
    other[300] ^= 1;
    EXPECT_FALSE(MatchUpCaseSector(other.data()));
    EXPECT_FALSE(MatchAttrDefSector(other.data()));
}

// The scan compares a piece with the tables only when the hint of three of its bytes allows:
// every piece that matches must have its table's bit set.
TEST(NtfsTablesTest, EveryMatchingPieceHasItsHint) {
    const TableContentHints& hints = TableHints();
    auto hinted = [&](const uint8_t* piece, uint8_t bit) { return (hints.Of(piece) & bit) != 0; };
    for (size_t i = 0; i < kAttrDefTableBytes; i += 512) EXPECT_TRUE(hinted(AttrDefTable() + i, kMayBeAttrDef)) << i;
    for (size_t i = 0; i < kUpCaseTableBytes; i += 512) EXPECT_TRUE(hinted(UpCaseTable() + i, kMayBeUpCase)) << i;
    // Every piece of the images that matches a table ($AttrDef of a volume formatted for
    // 4096-byte sectors is not the built-in one).
    size_t attrDef = 0;
    for (const char* image : {"ntfs512.img.gz", "ntfs4096.img.gz", "reformat512.img.gz"}) {
        const std::vector<uint8_t> bytes = Gunzip(kFixtures + image);
        size_t upCase = 0;
        for (size_t off = 0; off + 512 <= bytes.size(); off += 512) {
            const uint8_t* piece = bytes.data() + off;
            const bool isAttrDef = MatchAttrDefSector(piece), isUpCase = MatchUpCaseSector(piece);
            attrDef += isAttrDef;
            upCase += isUpCase;
            EXPECT_TRUE(!isAttrDef || hinted(piece, kMayBeAttrDef)) << image << " " << off;
            EXPECT_TRUE(!isUpCase || hinted(piece, kMayBeUpCase)) << image << " " << off;
        }
        EXPECT_GE(upCase, 256u) << image;
    }
    EXPECT_GE(attrDef, 10u);
    // Pieces that just pass the hint but match nothing: zeros (which start as three $AttrDef
    // sectors do), and table sectors with one byte changed, at the start or at the end.
    struct Case {
        const char* what;
        std::vector<uint8_t> piece;
        uint8_t bits;
    } cases[] = {
        {"zeros", std::vector<uint8_t>(512, 0), kMayBeAttrDef},
        {"$AttrDef sector 1, byte 96 changed", std::vector<uint8_t>(AttrDefTable() + 512, AttrDefTable() + 1024),
         kMayBeAttrDef},
        {"$UpCase sector 45, byte 2 changed", std::vector<uint8_t>(UpCaseTable() + 45 * 512, UpCaseTable() + 46 * 512),
         kMayBeUpCase},
        {"$UpCase sector 3, byte 511 changed", std::vector<uint8_t>(UpCaseTable() + 3 * 512, UpCaseTable() + 4 * 512),
         kMayBeUpCase},
    };
    cases[1].piece[96] ^= 1;
    cases[2].piece[2] ^= 1;
    cases[3].piece[511] ^= 1;
    for (const Case& c : cases) {
        EXPECT_EQ(hints.Of(c.piece.data()), c.bits) << c.what;
        EXPECT_FALSE(MatchAttrDefSector(c.piece.data())) << c.what;
        EXPECT_FALSE(MatchUpCaseSector(c.piece.data())) << c.what;
    }
    // A first byte that starts no table sector clears both bits; $UpCase has no 0 at byte 4.
    std::vector<uint8_t> other(UpCaseTable() + 512, UpCaseTable() + 1024);
    other[0] = 0xFF;
    EXPECT_EQ(hints.Of(other.data()), 0);
    other = std::vector<uint8_t>(UpCaseTable() + 3 * 512, UpCaseTable() + 4 * 512);
    ASSERT_EQ(hints.Of(other.data()), kMayBeUpCase);
    other[4] = 0;
    EXPECT_EQ(hints.Of(other.data()), 0);
}

// A 4096-byte index record with one entry naming `parent`, in its on-disk form.
std::vector<uint8_t> IndexRecord(uint64_t parent) {
    std::vector<uint8_t> r(4096, 0);
    std::memcpy(r.data(), "INDX", 4);
    PutU16(r, 4, 40);   // update-sequence array
    PutU16(r, 6, 9);
    PutU64(r, 16, 3);   // VCN
    PutU32(r, 24, 40);  // entries at 24 + 40
    PutU32(r, 28, 200);
    PutU32(r, 32, 4072);
    PutU16(r, 64 + 8, 104);  // an entry of 104 bytes naming the parent
    PutU64(r, 64 + 16, parent);
    PutU16(r, 64 + 104 + 8, 16);
    PutU16(r, 64 + 104 + 12, 2);  // the last entry
    PutU16(r, 40, 0x0005);
    for (size_t i = 0; i < 8; ++i) PutU16(r, 512 * i + 510, 0x0005);
    return r;
}

TEST_F(FinderTest, IndexRecordsOfTheRootAreIgnoredAndOthersKept) {
    RecordRangeList ranges;
    DirectoryEvidence dirs(set, ranges, kDevice, 512);
    for (uint64_t parent : {5, 70}) {
        std::vector<uint8_t> r = IndexRecord(parent);
        ASSERT_TRUE(IsValidIndexRecord(r.data(), r.size()));
        ScopedFixups fixups(r.data(), r.size());
        dirs.OnIndexRecord(9000, ByteView(r.data(), r.size()));
    }
    EXPECT_EQ(dirs.IndexCount(), 1u);
}

// A disk full of directory and index records fills each list to the cap, and no further.
TEST_F(FinderTest, DirectoryEvidenceListsStopAtTheCap) {
    RecordRangeList ranges;
    DirectoryEvidence dirs(set, ranges, kDevice, 512);
    std::vector<uint8_t> directory = NtfsRecordBuilder().NonResident(0xA0, {0x11, 1, 100, 0}, 0, 0, 4096).Build();
    PutU32(directory, 44, 77);  // its own record number
    ASSERT_TRUE(ApplyFixups(directory.data(), directory.size()));
    std::vector<uint8_t> index = IndexRecord(70);
    ScopedFixups fixups(index.data(), index.size());
    constexpr uint64_t kCalls = kMaxEvidenceEntries + 10;
    // Four sectors apart: every directory record opens a range of its own.
    for (uint64_t i = 0; i < kCalls; ++i) dirs.OnDirectoryRecord(4 * i, ByteView(directory.data(), directory.size()));
    for (uint64_t i = 0; i < kCalls; ++i) dirs.OnIndexRecord(9000, ByteView(index.data(), index.size()));
    EXPECT_EQ(dirs.DirectoryCount(), kMaxEvidenceEntries);
    EXPECT_EQ(dirs.IndexCount(), kMaxEvidenceEntries);
    EXPECT_EQ(ranges.ranges.size(), kMaxEvidenceEntries);
    // The full list still grows its last range.
    const uint64_t next = ranges.ranges.back().first + 2;
    dirs.OnOtherRecord(next, ByteView(directory.data(), directory.size()));
    EXPECT_EQ(ranges.ranges.back().count, 2u);
}

TEST(IndexRecordCheckTest, EntriesMustLieInsideTheBytes) {
    std::vector<uint8_t> r = IndexRecord(70);
    EXPECT_TRUE(CheckIndexEntries(ByteView(r.data(), r.size())));
    // Entries offset far beyond the record.
    PutU32(r, 24, 0x7FFFFF00);
    EXPECT_FALSE(CheckIndexEntries(ByteView(r.data(), r.size())));
    // An entry header cut by the end of the bytes.
    r = IndexRecord(70);
    EXPECT_FALSE(CheckIndexEntries(ByteView(r.data(), 64 + 104 + 10)));
    // Fewer bytes than the record claims.
    r = IndexRecord(70);
    EXPECT_FALSE(IsValidIndexRecord(r.data(), 2048));
    // Two parents.
    r = IndexRecord(70);
    PutU16(r, 64 + 104 + 12, 0);
    PutU16(r, 64 + 104 + 8, 80);
    PutU64(r, 64 + 104 + 16, 71);
    EXPECT_FALSE(CheckIndexEntries(ByteView(r.data(), r.size())));
}

// ---- the controller ----

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScanState(512);
        controller.SetDevice(&device);
        controller.ResetSearch();
    }
    MemoryImageDevice device{std::vector<uint8_t>(20000 * 512, 0), 512};
    CNTFSSearchController controller;
};

TEST_F(ControllerTest, ScoreCountsEvidenceBitsAndWholeTables) {
    Info c;
    c.m_nEvidenceFlags = 0x07;
    c.m_nUpCaseHitSectors = 300;
    c.m_nAttrDefHitSectors = 5;
    EXPECT_EQ(CNTFSSearchController::ScoreCandidate(c), 70u);
    c.m_nEvidenceFlags = 0xFF;
    EXPECT_EQ(CNTFSSearchController::ScoreCandidate(c), 110u);
    c.m_nEvidenceFlags = 0x20;
    c.m_nUpCaseHitSectors = 255;
    c.m_nAttrDefHitSectors = 4;
    EXPECT_EQ(CNTFSSearchController::ScoreCandidate(c), 0u);
}

TEST_F(ControllerTest, FinishKeepsTheFirst200AndThoseScoringAbove10) {
    for (uint64_t i = 0; i < 230; ++i)
        controller.Candidates().Insert(CreateNtfsCandidate(1, i == 201 ? 0x03 : 0x01, 100 + 10 * i, 8, 20000));
    controller.FinishSearch(nullptr);
    PartitionList found;
    controller.GetFoundPartitions(found, &device);
    ASSERT_EQ(found.size(), 201u);
    EXPECT_EQ(found[199]->m_nFirstSector, 92u + 10 * 199);
    EXPECT_EQ(found[200]->m_nFirstSector, 92u + 10 * 201);
    EXPECT_EQ(found[200]->m_nScore, 20u);
    EXPECT_EQ(found[200]->m_nVolumeStart, found[200]->m_nFirstSector);
}

TEST_F(ControllerTest, CrowdedSetLosesIndexOnlyCandidatesWithoutHits) {
    for (uint64_t i = 0; i < 60; ++i) {
        auto c = CreateNtfsCandidate(1, i < 30 ? 0x20 : 0x21, 100 + 10 * i, 8, 20000);
        if (i == 0) c->m_nDirectoryHits = 1;
        controller.Candidates().Insert(std::move(c));
    }
    controller.FinishSearch(nullptr);
    EXPECT_EQ(controller.Candidates().Size(), 31u);
}

TEST_F(ControllerTest, PrimaryAndBackupBootSectorsMakeOneCandidate) {
    std::vector<uint8_t> disk(20000 * 512, 0);
    const std::vector<uint8_t> boot = BootSector(2000);
    std::copy(boot.begin(), boot.end(), disk.begin() + 3000 * 512);
    std::copy(boot.begin(), boot.end(), disk.begin() + 5000 * 512);
    std::copy(boot.begin(), boot.end(), disk.begin() + 19995 * 512);  // within 8 sectors of the end
    SearchSnapshotInfo snapshot;
    for (uint64_t first = 0; first < 20000; first += 1000)
        controller.ExamineSectors(disk.data() + first * 512, first, 1000, &snapshot);
    EXPECT_EQ(snapshot.counters[14], 3u);
    // 3000: primary and backup. 17995: the sector near the end read as a backup.
    EXPECT_EQ(Contents(controller.Candidates()), (std::vector<std::pair<uint64_t, uint32_t>>{{3000, 0x03}, {17995, 0x02}}));
}

// A $LogFile restart page: "RSTR", the client "NTFS" in UTF-16 at 144 and the update
// sequence number at the end of each of the eight strides.
std::vector<uint8_t> RestartPage() {
    std::vector<uint8_t> page(4096, 0);
    std::memcpy(page.data(), "RSTR", 4);
    const uint8_t client[8] = {'N', 0, 'T', 0, 'F', 0, 'S', 0};
    std::memcpy(page.data() + 144, client, 8);
    PutU16(page, 30, 0x0003);
    for (size_t i = 0; i < 8; ++i) PutU16(page, 512 * i + 510, 0x0003);
    return page;
}

TEST_F(ControllerTest, RestartPagesOfAScannedLogFile) {
    std::vector<uint8_t> disk(20000 * 512, 0);
    std::vector<uint8_t> record = SystemRecord(u"$LogFile", 100, 16, 16 * 4096);
    UnapplyFixups(record.data(), record.size());
    std::copy(record.begin(), record.end(), disk.begin() + 9000 * 512);
    const std::vector<uint8_t> page = RestartPage();
    for (uint64_t s : {10000, 10008, 10995})  // the last one has 5 sectors left in its block
        std::copy(page.begin(), page.end(), disk.begin() + std::ptrdiff_t(s * 512));
    SearchSnapshotInfo snapshot;
    for (uint64_t first = 0; first < 20000; first += 1000)
        controller.ExamineSectors(disk.data() + first * 512, first, 1000, &snapshot);
    // The page at 10995 is not recognised: it would have given 10195.
    EXPECT_EQ(Contents(controller.Candidates()),
              (std::vector<std::pair<uint64_t, uint32_t>>{{9192, 0x80}, {9200, 0xC0}}));
}

// A backup boot sector at p = start + T gives its bit to every candidate at that start, whether
// a primary boot sector matches it or not (the primary gone, the volume placed by its $MFT).
// p = T is the backup of a volume at sector 0.
TEST_F(ControllerTest, BackupBootSectorMarksEveryCandidateAtItsStart) {
    using Contents_ = std::vector<std::pair<uint64_t, uint32_t>>;
    const struct {
        uint64_t start;
        bool primary;
        Contents_ expected;
    } cases[] = {
        {3000, true, {{3000, 0x03}}},
        {3000, false, {{3000, 0x0A}, {3000, 0x02}, {5000, 0x01}}},
        {0, true, {{0, 0x03}}},
        {0, false, {{0, 0x0A}, {0, 0x02}, {2000, 0x01}}},
    };
    const std::vector<uint8_t> boot = BootSector(2000);
    for (const auto& c : cases) {
        CNTFSSearchController scan;
        scan.SetDevice(&device);
        scan.ResetSearch();
        std::vector<uint8_t> disk(20000 * 512, 0);
        if (c.primary) std::copy(boot.begin(), boot.end(), disk.begin() + std::ptrdiff_t(c.start * 512));
        std::copy(boot.begin(), boot.end(), disk.begin() + std::ptrdiff_t((c.start + 2000) * 512));
        // What the volume's $MFT record at cluster 4 gives.
        if (!c.primary) scan.Candidates().Insert(CreateNtfsCandidate(8, 0x08, c.start + 32, 4, 20000));
        SearchSnapshotInfo snapshot;
        for (uint64_t first = 0; first < 20000; first += 1000)
            scan.ExamineSectors(disk.data() + first * 512, first, 1000, &snapshot);
        EXPECT_EQ(Contents(scan.Candidates()), c.expected) << c.start << (c.primary ? " with" : " without");
    }
}

// A mkntfs volume whose primary boot sector was wiped: its backup still gives the candidate
// the $MFT, $MFTMirr and $LogFile placed at sector 0 its bit and its 10 points.
TEST(BackupBootSectorImageTest, AVolumeWithoutItsPrimaryBootSectorKeepsItsBackup) {
    ResetScanState(512);
    std::vector<uint8_t> image = Gunzip(std::string(OPR_TEST_DATA_DIR) + "/engine/ntfs/fixtures/ntfs512.img.gz");
    std::fill(image.begin(), image.begin() + 512, 0);
    MemoryImageDevice device(image, 512);
    CNTFSSearchController scan;
    scan.SetDevice(&device);
    scan.ResetSearch();
    SearchSnapshotInfo snapshot;
    for (uint64_t first = 0; first < device.GetSectorCount(); first += 1000)
        scan.ExamineSectors(image.data() + first * 512, first, std::min<uint64_t>(1000, device.GetSectorCount() - first),
                            &snapshot);
    scan.FinishSearch(nullptr);
    const Info* best = nullptr;
    for (auto& [key, c] : scan.Candidates().Entries())
        if (c->m_nFirstSector == 0 && (best == nullptr || c->m_nScore > best->m_nScore)) best = c.get();
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->m_nEvidenceFlags & 0x01, 0u);
    EXPECT_EQ(best->m_nEvidenceFlags & 0x02, 0x02u);
    EXPECT_EQ(best->m_nEvidenceFlags & 0x04, 0x04u);
    EXPECT_EQ(best->m_nScore, CNTFSSearchController::ScoreCandidate(*best));
}

// A $LogFile record of 16 clusters of 8 sectors from `lcn` (up to 65,535), fixed up.
std::vector<uint8_t> LogFileRecordAt(uint16_t lcn) {
    std::vector<uint8_t> si(48, 0);
    si[32] = 0x06;
    std::vector<uint8_t> record =
        NtfsRecordBuilder()
            .Resident(0x10, si)
            .FileName(u"$LogFile", 5)
            .NonResident(0x80, {0x21, 16, uint8_t(lcn), uint8_t(lcn >> 8), 0}, 0, 15, 16 * 4096)
            .Build();
    EXPECT_TRUE(ApplyFixups(record.data(), record.size()));
    return record;
}

// Copies of one record name the same candidates: they are paired once, and the candidates
// are those of the one record.
TEST_F(FinderTest, CopiesOfALogFileRecordArePairedOnce) {
    const std::vector<uint8_t> record = LogFileRecordAt(100);
    NtfsCandidateSet once;
    LogFileFinder one(once, kDevice, 512);
    LogFileFinder copies(set, kDevice, 512);
    one.OnLogFileRecord(9000, ByteView(record.data(), record.size()));
    for (uint64_t i = 0; i < 50; ++i) {
        copies.OnLogFileRecord(9000 + 100 * i, ByteView(record.data(), record.size()));
        // A pair of pages 8 sectors apart, then a lone page.
        for (uint64_t p : {20000 + 40 * i, 20008 + 40 * i, 20024 + 40 * i}) {
            copies.OnRestartPage(p);
            one.OnRestartPage(p);
        }
    }
    EXPECT_EQ(copies.Records().size(), 50u);
    EXPECT_EQ(copies.PairedRecordCount(), 1u);
    EXPECT_EQ(set.Size(), 50u * 4);
    EXPECT_EQ(Contents(set), Contents(once));
}

// Distinct records beyond the pairing limit are kept (their sectors are still found for the
// candidates) but not paired; pages seen once the candidate set is full are not kept.
TEST_F(FinderTest, LogFilePairingIsBounded) {
    LogFileFinder log(set, kDevice, 512);
    for (uint64_t i = 0; i <= LogFileFinder::kMaxPairedRecords; ++i) {
        const std::vector<uint8_t> record = LogFileRecordAt(uint16_t(1 + 2 * i));
        log.OnLogFileRecord(2 * i, ByteView(record.data(), record.size()));
    }
    EXPECT_EQ(log.Records().size(), LogFileFinder::kMaxPairedRecords + 1);
    EXPECT_EQ(log.PairedRecordCount(), LogFileFinder::kMaxPairedRecords);
    // A first page for each paired record, and the page before it a second one.
    log.OnRestartPage(900000);
    EXPECT_EQ(set.Size(), 2 * LogFileFinder::kMaxPairedRecords);
    // Pages 16 sectors apart meet the records' volumes again and again (the records lie 16
    // sectors apart): the set stays small, the pairing stops at its count.
    for (uint64_t j = 1; j <= 200 && !log.PairingSpent(); ++j) log.OnRestartPage(900000 + 16 * j);
    EXPECT_TRUE(log.PairingSpent());
    EXPECT_LT(set.Size(), 2 * (LogFileFinder::kMaxPairedRecords + 200));
    const size_t held = set.Size();
    log.OnRestartPage(990000);
    EXPECT_EQ(set.Size(), held);

    NtfsCandidateSet full;
    for (uint64_t i = 0; i < kMaxEvidenceEntries; ++i) full.Insert(CreateNtfsCandidate(1, 0x20, 8 + i, 8, kDevice));
    LogFileFinder late(full, kDevice, 512);
    late.OnRestartPage(900000);
    full.Clear();
    const std::vector<uint8_t> record = LogFileRecordAt(100);
    late.OnLogFileRecord(9000, ByteView(record.data(), record.size()));
    EXPECT_EQ(full.Size(), 0u);  // the page was not kept, so the record meets no page
}

// Once the $LogFile list holds its 500,000 records no other record joins the record ranges.
TEST_F(ControllerTest, AFullLogFileListKeepsOtherRecordsOut) {
    std::vector<uint8_t> logFile = LogFileRecordAt(100);
    UnapplyFixups(logFile.data(), logFile.size());
    std::vector<uint8_t> other = NtfsRecordBuilder()
                                     .Resident(0x10, std::vector<uint8_t>(48, 0))
                                     .FileName(u"a.jpg", 5)
                                     .NonResident(0x80, {0x11, 1, 50, 0}, 0, 0, 4096)
                                     .Build();
    // Blocks of 1,000 copies of the $LogFile record, each followed by the other record.
    constexpr uint64_t kCopies = 1000;
    std::vector<uint8_t> block((2 * kCopies + 2) * 512, 0);
    for (uint64_t i = 0; i < kCopies; ++i) std::copy(logFile.begin(), logFile.end(), block.begin() + std::ptrdiff_t(i * 1024));
    std::copy(other.begin(), other.end(), block.begin() + std::ptrdiff_t(kCopies * 1024));
    const uint64_t sectors = block.size() / 512;
    SearchSnapshotInfo snapshot;
    std::vector<size_t> ranges;
    for (uint64_t b = 0; b <= kMaxEvidenceEntries / kCopies; ++b) {
        controller.ExamineSectors(block.data(), b * sectors, sectors, &snapshot);
        ranges.push_back(controller.GetRecordRanges().ranges.size());
    }
    // Each block's other record is kept until the 500th block's own $LogFile records fill the
    // list; from then on none is.
    const size_t full = kMaxEvidenceEntries / kCopies - 1;
    EXPECT_EQ(ranges[full - 1], full);
    EXPECT_EQ(ranges[full], full);
    EXPECT_EQ(ranges.back(), full);
}

using ControllerPayloadTest = SectionFileTest;

TEST_F(ControllerPayloadTest, EvidenceRoundTrips) {
    ResetScanState(512);
    CNTFSSearchController saved;
    const std::vector<uint8_t> image = Gunzip(std::string(OPR_TEST_DATA_DIR) + "/engine/ntfs/fixtures/ntfs512.img.gz");
    MemoryImageDevice device(image, 512);
    saved.SetDevice(&device);
    saved.ResetSearch();
    SearchSnapshotInfo snapshot;
    for (uint64_t first = 0; first < device.GetSectorCount(); first += 1000)
        saved.ExamineSectors(image.data() + first * 512, first, std::min<uint64_t>(1000, device.GetSectorCount() - first),
                             &snapshot);
    saved.FinishSearch(nullptr);
    ASSERT_FALSE(saved.GetMftEvidence().empty());
    ASSERT_FALSE(saved.GetRecordRanges().ranges.empty());
    WriteSection([&](IRSData& s) { saved.SaveState(s); });
    ReadSection([&](IRSData& s) {
        CNTFSSearchController loaded;
        loaded.LoadState(s);
        ASSERT_EQ(loaded.GetMftEvidence().size(), saved.GetMftEvidence().size());
        for (size_t i = 0; i < saved.GetMftEvidence().size(); ++i) {
            const MftEvidence& a = saved.GetMftEvidence()[i];
            const MftEvidence& b = loaded.GetMftEvidence()[i];
            EXPECT_EQ(a.sector, b.sector);
            EXPECT_EQ(a.sectorsPerRecord, b.sectorsPerRecord);
            EXPECT_EQ(a.sectorsPerCluster, b.sectorsPerCluster);
            EXPECT_EQ(a.runs.runs, b.runs.runs);
        }
        ASSERT_EQ(loaded.GetRecordRanges().ranges.size(), saved.GetRecordRanges().ranges.size());
        for (size_t i = 0; i < saved.GetRecordRanges().ranges.size(); ++i) {
            EXPECT_EQ(loaded.GetRecordRanges().ranges[i].first, saved.GetRecordRanges().ranges[i].first);
            EXPECT_EQ(loaded.GetRecordRanges().ranges[i].count, saved.GetRecordRanges().ranges[i].count);
        }
    });
}

}  // namespace

namespace {

// A photo's record whose $DATA claims `dataSize` bytes in the given mapping pairs.
std::vector<uint8_t> PhotoRecord(const std::vector<uint8_t>& pairs, uint64_t lastVcn, uint64_t dataSize) {
    std::vector<uint8_t> record = NtfsRecordBuilder()
                                      .Resident(0x10, std::vector<uint8_t>(48, 0))
                                      .FileName(u"a.jpg", 5)
                                      .NonResident(0x80, pairs, 0, lastVcn, dataSize)
                                      .Build();
    record[22] = 1;
    return record;
}

// A damaged record must not make recovery write more than its runs hold, nor read outside
// the volume: runs leaving the volume or longer than it refuse the record, and a size above
// what the runs hold is cut to them.
TEST(TreeBuilderRecordTest, RunsAreCheckedAgainstTheVolume) {
    ResetScanState(512);
    MemoryImageDevice device(std::vector<uint8_t>(8000 * 512, 0), 512);
    CNTFSTreeBuilder builder;
    builder.SetVolume(0, 8, 1000, &device);  // 1,000 clusters
    struct Case {
        const char* what;
        std::vector<uint8_t> pairs;
        uint64_t lastVcn, dataSize;
        bool described;
        uint64_t size;
    };
    const Case cases[] = {
        {"two clusters", {0x11, 2, 10, 0}, 1, 6000, true, 6000},
        {"size above its runs", {0x11, 2, 10, 0}, 1, uint64_t{1} << 50, true, 8192},
        {"a huge sparse run", {0x04, 0, 0, 0, 1, 0}, (uint64_t{1} << 24) - 1, uint64_t{1} << 50, false, 0},
        {"a run past the volume", {0x21, 2, 0xE7, 0x03, 0}, 1, 8192, false, 0},  // LCN 999, 2 clusters
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> record = PhotoRecord(c.pairs, c.lastVcn, c.dataSize);
        const std::vector<uint8_t> before = record;
        auto d = builder.DescribeRecord(record.data(), record.size(), 100, 0, nullptr);
        EXPECT_EQ(record, before) << c.what;
        ASSERT_EQ(d != nullptr, c.described) << c.what;
        if (d) {
            EXPECT_EQ(d->properties->GetSize(), c.size) << c.what;
        }
    }
}

// A record range read from a damaged scan-state file may claim any count: opening a
// candidate far beyond its first sector skips to the candidate at once.
TEST(TreeBuilderRecordTest, HugeRecordRangeBeforeTheVolumeIsSkipped) {
    ResetScanState(512);
    MemoryImageDevice device(std::vector<uint8_t>(8000 * 512, 0), 512);
    RecordRangeList ranges;
    ranges.ranges = {{0, uint64_t{1} << 62}};
    auto candidate = CreateNtfsCandidate(8, 0x01, 4000000000000ull + 32, 4, 4000000010000ull);
    ASSERT_NE(candidate, nullptr);
    CDataBase::GetInstance()->m_nListingMode = 1;
    CNTFSTreeBuilder builder;
    EXPECT_EQ(builder.Run(MftEvidenceList(), ranges, candidate.get(), nullptr, &device, nullptr, 0), nullptr);
    CDataBase::GetInstance()->m_nListingMode = 2;
}

// A disk of 2^40 zero sectors that remembers the first sector of every read.
class VastZeroDevice : public IDevice {
public:
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count, int bps) override {
        if (count > 4096 || first >= kSectors || count > kSectors - first) return false;
        std::memset(buffer, 0, size_t(count) * size_t(bps));
        reads.push_back(first);
        return true;
    }
    uint64_t GetSectorCount() override { return kSectors; }
    bool Open() override { return true; }
    bool Close() override { return true; }

    static constexpr uint64_t kSectors = uint64_t{1} << 40;
    std::vector<uint64_t> reads;
};

// Ranges from a damaged scan-state file may come out of order: a range starting before the
// window already open, with records up to it, goes straight past them, not one record at a
// time.
TEST(TreeBuilderRecordTest, RangeBehindTheOpenWindowIsPassedAtOnce) {
    ResetScanState(512);
    VastZeroDevice device;
    constexpr uint64_t far = uint64_t{1} << 39;
    RecordRangeList ranges;
    ranges.ranges = {{far, 1}, {0, far / 2}, {far - 6, 5}};
    auto candidate = CreateNtfsCandidate(8, 0x01, 32, 4, VastZeroDevice::kSectors);
    ASSERT_NE(candidate, nullptr);
    ASSERT_EQ(candidate->m_nFirstSector, 0u);
    CDataBase::GetInstance()->m_nListingMode = 1;
    CNTFSTreeBuilder builder;
    EXPECT_EQ(builder.Run(MftEvidenceList(), ranges, candidate.get(), nullptr, &device, nullptr, 0), nullptr);
    CDataBase::GetInstance()->m_nListingMode = 2;
    EXPECT_EQ(device.reads, std::vector<uint64_t>{far});
}

// Records of a damaged disk may chain orphan folders, each the parent of the next, the last
// the parent of the first: linking a long chain costs about one step per folder, and the
// cycle is cut where the chain started.
TEST(TreeBuilderRecordTest, LongChainOfOrphanFoldersIsLinkedAtOnce) {
    ResetScanState(512);
    MemoryImageDevice device(std::vector<uint8_t>(64 * 512, 0), 512);
    CNTFSTreeBuilder builder;
    builder.SetVolume(0, 8, 8, &device);
    constexpr uint64_t kFolders = 200000, kFirst = 1000;
    std::vector<std::unique_ptr<CNTFSTreeBuilder::Description>> orphans;
    for (uint64_t i = 0; i < kFolders; ++i) {
        auto d = std::make_unique<CNTFSTreeBuilder::Description>();
        d->directory = true;
        d->own = kFirst + i;
        d->parent = kFirst + (i + kFolders - 1) % kFolders;
        d->properties = MakeFolderProperties(std::to_string(i).c_str(), 0);
        orphans.push_back(std::move(d));
    }
    CNode* noName = builder.LinkOrphans(orphans, nullptr);
    ASSERT_NE(noName, nullptr);
    CNode* group = noName->GetFirstChild();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetNextSibling(), nullptr);
    // Folder 1 on top, down to the last, then folder 0.
    uint64_t depth = 0;
    bool chained = true;
    for (CNode* n = group->GetFirstChild(); n != nullptr && chained; n = n->GetFirstChild(), ++depth) {
        const std::string expected = std::to_string((depth + 1) % kFolders);
        chained = n->GetNextSibling() == nullptr && expected == n->GetRecord()->GetName();
    }
    EXPECT_TRUE(chained);
    EXPECT_EQ(depth, kFolders);
    DeleteSubtree(noName);
}

}  // namespace
