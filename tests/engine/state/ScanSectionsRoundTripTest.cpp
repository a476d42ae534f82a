// A scan of a real FAT or NTFS image saved into the controller and partition sections and
// loaded back: the loaded controllers hold the same evidence and open the loaded candidates
// into the same trees as the scan's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineScanSupport.h"
#include "EngineSectionFile.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/FatImages.h"
#include "engine/ntfs/NtfsImages.h"
#include "engine/ntfs/NtfsScanSupport.h"
#include "engine/search/CSearchMachine.h"
#include "engine/state/ControllerListSection.h"
#include "engine/state/PartitionListSection.h"
#include "support/MemoryStream.h"

namespace {

using scanstate_test::Bytes;
using Controllers = std::vector<std::unique_ptr<IFileSystemSearchController>>;

struct ImageCase {
    const char* name;
    std::vector<uint8_t> (*load)();
};

std::vector<uint8_t> Fat32Image() { return fattest::LoadImage("fat32"); }
std::vector<uint8_t> Fat16Image() { return fattest::LoadImage("fat16"); }
std::vector<uint8_t> Ntfs512Image() { return Gunzip(kFixtures + "ntfs512.img.gz"); }

Bytes EvidenceOf(IFileSystemSearchController& controller) {
    MemoryStream stream;
    controller.SaveState(stream);
    return stream.bytes;
}

Bytes CandidateBytes(const CSearchedPartitionInfo& candidate) {
    MemoryStream stream;
    const_cast<CSearchedPartitionInfo&>(candidate).Save(stream);
    return stream.bytes;
}

// Every candidate opened by the machine's controllers, by listing, in list order.
std::vector<TreeListing> OpenAll(CSearchMachine& machine, const PartitionList& candidates) {
    std::vector<TreeListing> trees;
    for (const auto& c : candidates) {
        ResultTreePtr root(machine.OpenSearchedPartition(c.get(), nullptr, 100));
        trees.push_back(root != nullptr ? ListTree(root.get()) : TreeListing{});
    }
    return trees;
}

class ScanSectionsRoundTripTest : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override { ResetScanState(); }
    void TearDown() override { ResetScanState(); }
    EngineSectionFile file;
};

TEST_P(ScanSectionsRoundTripTest, LoadedControllersOpenTheLoadedCandidatesIntoTheSameTrees) {
    ImageScan scan(GetParam().load());
    const PartitionList& found = scan.found;
    ASSERT_FALSE(found.empty());
    const std::vector<TreeListing> scanned = OpenAll(scan.machine, found);
    size_t opened = 0;
    for (const TreeListing& t : scanned) opened += t.empty() ? 0 : 1;
    ASSERT_GT(opened, 0u);

    file.Write([&](IRSData& out) {
        EXPECT_EQ(SaveControllerList({&scan.ntfs, &scan.fat}, out), 1);
        EXPECT_EQ(SavePartitionList(found, out), 1);
    });
    Controllers controllers;
    PartitionList loaded;
    EXPECT_EQ(file.Read([&](IRSData& in) {
        LoadControllerList(controllers, in);
        LoadPartitionList(loaded, in);
    }),
              0);

    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0]->GetKind(), IFileSystemSearchController::kNtfs);
    EXPECT_EQ(controllers[1]->GetKind(), IFileSystemSearchController::kFat);
    EXPECT_GT(EvidenceOf(scan.ntfs).size() + EvidenceOf(scan.fat).size(), 64u);  // evidence to keep
    EXPECT_EQ(EvidenceOf(*controllers[0]), EvidenceOf(scan.ntfs));
    EXPECT_EQ(EvidenceOf(*controllers[1]), EvidenceOf(scan.fat));
    ASSERT_EQ(loaded.size(), found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(loaded[i]->GetKind(), found[i]->GetKind());
        EXPECT_EQ(CandidateBytes(*loaded[i]), CandidateBytes(*found[i]));
    }

    CSearchMachine resumed;
    resumed.SetDevice(&scan.device);
    for (auto& c : controllers) {
        c->SetDevice(&scan.device);
        resumed.AddController(c.get());
    }
    EXPECT_EQ(OpenAll(resumed, loaded), scanned);
}

INSTANTIATE_TEST_SUITE_P(Images, ScanSectionsRoundTripTest,
                         ::testing::Values(ImageCase{"fat32", &Fat32Image}, ImageCase{"fat16", &Fat16Image},
                                           ImageCase{"ntfs512", &Ntfs512Image}),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// A controller whose evidence is cut short or damaged is refused; the controllers the list
// held before stay, the ones the load made are freed (the leak checker sees the rest).
TEST(ControllerListDamageTest, DamagedEvidenceIsRefusedAndFreesOnlyWhatTheLoadMade) {
    ImageScan scan(fattest::LoadImage("fat32"));
    EngineSectionFile file;
    file.Write([&](IRSData& out) { SaveControllerList({&scan.ntfs, &scan.fat}, out); });
    const Bytes whole = file.Payload(GUID_RS_CONTROLLERS);
    ASSERT_GT(whole.size(), 40u);

    Controllers list;
    list.push_back(std::make_unique<CFATSearchController>());
    IFileSystemSearchController* earlier = list.front().get();
    const size_t step = whole.size() / 97 + 1;
    for (size_t cut = 0; cut < whole.size(); cut += step) {
        file.WriteRaw(GUID_RS_CONTROLLERS, Bytes(whole.begin(), whole.begin() + long(cut)));
        EXPECT_EQ(file.Read([&](IRSData& in) { LoadControllerList(list, in); }), kRSErrorCutShort) << cut;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.front().get(), earlier);
    }

    // A count above one controller of each of the four kinds is refused before anything is made.
    Bytes many = {5, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) many.insert(many.end(), {2, 0, 0, 0});
    file.WriteRaw(GUID_RS_CONTROLLERS, many);
    EXPECT_EQ(file.Read([&](IRSData& in) { LoadControllerList(list, in); }), kRSErrorCutShort);
    EXPECT_EQ(list.size(), 1u);
}

}  // namespace
