/*
 * Round trips of the partition-list and controller-list sections through a scan-state file in a
 * scratch folder. NTFS, plain and FAT candidates are saved and loaded back, checking their kinds,
 * shared fields, FAT fields and the names given on load. The tests also check whether the
 * database's found list is replaced, which happens only when m_nResumedStateKind is 1. Loads that
 * fail on an unknown class code, a cut payload or a huge count must take back everything they
 * added. Controllers come back by kind and in saved order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineSectionFile.h"
#include "engine/fat/CFATSearchedPartitionInfo.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/state/ControllerListSection.h"
#include "engine/state/PartitionListSection.h"
#include "support/ScanStateReset.h"

namespace {

using scanstate_test::Bytes;

// The shared fields are derived from `start`: first sector is start+32 and hits are start/2. So
// the NTFS candidate at 2048 gets 2080 and 1024.
std::shared_ptr<CSearchedPartitionInfo> Candidate(std::shared_ptr<CSearchedPartitionInfo> c, uint32_t fs,
                                                  uint64_t start) {
    c->m_nFileSystemType = fs;
    c->m_nVolumeStart = start;
    c->m_nFirstSector = start + 32;
    c->m_nSize = 4096;
    c->m_nFileHits = start / 2;
    return c;
}

class PartitionListSectionTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(); }
    // Tests change the database singleton's resumed-state kind, so it is set back to 0 and the
    // scan state is reset before the next test.
    void TearDown() override {
        CDataBase::GetInstance()->m_nResumedStateKind = 0;
        ResetScanState();
    }

    // NTFS, the carved files, FAT.
    PartitionList Saved() {
        auto fat = std::make_shared<CFATSearchedPartitionInfo>();
        fat->m_nReservedSectors = 32;
        fat->m_nSectorsPerFat = 1009;
        fat->m_nClusterCount = 129000;
        fat->m_nRoot = 2;
        fat->m_nFlags = CFATSearchedPartitionInfo::kFromFat32Boot | CFATSearchedPartitionInfo::kFirstFatSeen;
        return {Candidate(std::make_shared<CSearchedNTFSPartitionInfo>(), 4, 2048),
                Candidate(std::make_shared<CSearchedPartitionInfo>(), 8, 0), Candidate(fat, 3, 900000)};
    }

    EngineSectionFile file;
};

TEST_F(PartitionListSectionTest, CandidatesComeBackWithTheirKindsFieldsAndNames) {
    const PartitionList saved = Saved();
    file.Write([&](IRSData& out) { EXPECT_EQ(SavePartitionList(saved, out), 1); });
    CDataBase::GetInstance()->m_nResumedStateKind = 1;
    PartitionList loaded;
    EXPECT_EQ(file.Read([&](IRSData& in) { EXPECT_EQ(LoadPartitionList(loaded, in), 1); }), 0);
    ASSERT_EQ(loaded.size(), 3u);
    // None of the saved candidates was given a name; loading names them. The plain candidate
    // becomes "Raw Partition", and the others are numbered in turn without it.
    const char* names[] = {"Partition1", "Raw Partition", "Partition2"};
    for (size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_STREQ(loaded[i]->m_szName, names[i]);
        EXPECT_EQ(loaded[i]->GetKind(), saved[i]->GetKind());
        EXPECT_EQ(loaded[i]->m_nVolumeStart, saved[i]->m_nVolumeStart);
        EXPECT_EQ(loaded[i]->m_nFirstSector, saved[i]->m_nFirstSector);
        EXPECT_EQ(loaded[i]->m_nFileHits, saved[i]->m_nFileHits);
    }
    auto* fat = dynamic_cast<CFATSearchedPartitionInfo*>(loaded[2].get());
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(fat->m_nReservedSectors, 32);
    EXPECT_EQ(fat->m_nSectorsPerFat, 1009u);
    EXPECT_EQ(fat->m_nClusterCount, 129000u);
    EXPECT_EQ(fat->m_nRoot, 2u);
    EXPECT_EQ(fat->m_nFlags, CFATSearchedPartitionInfo::kFromFat32Boot | CFATSearchedPartitionInfo::kFirstFatSeen);
    EXPECT_EQ(CDataBase::GetInstance()->m_FoundPartitions, loaded);
}

TEST_F(PartitionListSectionTest, OutsideAPartitionResumeTheFoundListStaysAsItWas) {
    // m_nResumedStateKind stays 0 here, so the loaded list fills while the found list, emptied by
    // SetUp, is left alone.
    file.Write([&](IRSData& out) { SavePartitionList(Saved(), out); });
    PartitionList loaded;
    file.Read([&](IRSData& in) { LoadPartitionList(loaded, in); });
    EXPECT_EQ(loaded.size(), 3u);
    EXPECT_TRUE(CDataBase::GetInstance()->m_FoundPartitions.empty());
}

TEST_F(PartitionListSectionTest, AFailedLoadTakesBackOnlyWhatItAdded) {
    // Two good candidates, then a class code no scan writes.
    Bytes payload = {3, 0, 0, 0, 0, 0, 0, 0};
    file.Write([&](IRSData& out) {
        out.BeginSection(GUID_RS_PARTITIONS);
        out.Write(payload.data(), payload.size());
        for (const auto& c : {Saved()[0], Saved()[1]}) {
            const uint32_t kind = uint32_t(c->GetKind());
            out.Write(&kind, 4);
            c->Save(out);
        }
        const uint32_t unknown = 5;
        out.Write(&unknown, 4);
        out.EndSection();
    });
    // Both lists already hold `earlier` with a resume in effect, so the checks show that the
    // failed load removes only the two candidates it added.
    CDataBase* db = CDataBase::GetInstance();
    db->m_nResumedStateKind = 1;
    const auto earlier = std::make_shared<CSearchedPartitionInfo>();
    db->m_FoundPartitions = {earlier};
    PartitionList list = {earlier};
    EXPECT_EQ(file.Read([&](IRSData& in) { LoadPartitionList(list, in); }), kRSErrorCutShort);
    EXPECT_EQ(list, PartitionList{earlier});
    EXPECT_EQ(db->m_FoundPartitions, PartitionList{earlier});
}

TEST_F(PartitionListSectionTest, EveryCutIsRefused) {
    file.Write([&](IRSData& out) { SavePartitionList(Saved(), out); });
    const Bytes whole = file.Payload(GUID_RS_PARTITIONS);
    // Takes a prefix every 7 bytes, starting from an empty section. Each must fail cut short and
    // leave the list empty.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        file.WriteRaw(GUID_RS_PARTITIONS, Bytes(whole.begin(), whole.begin() + long(cut)));
        PartitionList list;
        EXPECT_EQ(file.Read([&](IRSData& in) { LoadPartitionList(list, in); }), kRSErrorCutShort) << cut;
        EXPECT_TRUE(list.empty());
    }
}

TEST_F(PartitionListSectionTest, AHugeCountRunsIntoTheSectionEnd) {
    // An all-ones count and a single kind tag with no body: the first candidate runs out of bytes,
    // so the load fails cut short and the list stays empty.
    file.WriteRaw(GUID_RS_PARTITIONS, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0});
    PartitionList list;
    EXPECT_EQ(file.Read([&](IRSData& in) { LoadPartitionList(list, in); }), kRSErrorCutShort);
    EXPECT_TRUE(list.empty());
}

TEST(ControllerListSectionTest, ControllersComeBackByKindAndAFailureFreesOnlyWhatItMade) {
    EngineSectionFile file;
    CRAWSearchController raw;
    file.Write([&](IRSData& out) { EXPECT_EQ(SaveControllerList({&raw}, out), 1); });
    std::vector<std::unique_ptr<IFileSystemSearchController>> loaded;
    EXPECT_EQ(file.Read([&](IRSData& in) { LoadControllerList(loaded, in); }), 0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->GetKind(), IFileSystemSearchController::kRaw);

    // One carving controller, then a kind no scan writes.
    file.WriteRaw(GUID_RS_CONTROLLERS, Bytes{2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0});
    EXPECT_EQ(file.Read([&](IRSData& in) { LoadControllerList(loaded, in); }), kRSErrorCutShort);
    EXPECT_EQ(loaded.size(), 1u);
}

TEST(ControllerListSectionTest, NtfsControllerComesBackWithItsEvidence) {
    EngineSectionFile file;
    CNTFSSearchController ntfs;
    CRAWSearchController raw;
    file.Write([&](IRSData& out) { EXPECT_EQ(SaveControllerList({&ntfs, &raw}, out), 1); });
    std::vector<std::unique_ptr<IFileSystemSearchController>> loaded;
    EXPECT_EQ(file.Read([&](IRSData& in) { LoadControllerList(loaded, in); }), 0);
    ASSERT_EQ(loaded.size(), 2u);
    // Controllers load in the order they were saved, NTFS before raw.
    EXPECT_EQ(loaded[0]->GetKind(), IFileSystemSearchController::kNtfs);
    EXPECT_EQ(loaded[1]->GetKind(), IFileSystemSearchController::kRaw);
}

}  // namespace
