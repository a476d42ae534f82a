// End to end on disk images: the real fixture photos placed in an image, a scan with the
// carving controller, the carved-files tree, everything ticked and recovered into a new
// folder; every recovered file equals a placed original byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/model/CRootNode.h"
#include "engine/model/root_node_info.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/CRawTreeBuilder.h"
#include "engine/raw/RawTestFiles.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "engine/recover/Sha256.h"
#include "engine/search/CSearchMachine.h"
#include "support/MemoryImageDevice.h"
#include "support/CarvingScan.h"
#include "support/ScanStateReset.h"

using namespace recover_test;
namespace fs = std::filesystem;

namespace {

// The fixtures that carving sizes exactly, back to back at sector starts after a lead of
// fill, with fill between them.
std::vector<uint8_t> BuildImage(int sectorSize, bool randomFill, std::multiset<std::string>& placed) {
    std::mt19937 rng(7);
    std::vector<uint8_t> image;
    auto fillTo = [&](size_t size) {
        while (image.size() < size) image.push_back(randomFill ? static_cast<uint8_t>(rng()) : 0);
    };
    const size_t S = static_cast<size_t>(sectorSize);
    fillTo(1500 * 512);
    for (const rawtest::Fixture& f : rawtest::Manifest()) {
        if (f.type == 0 || f.hitSize != f.size) continue;
        const std::vector<uint8_t> bytes = rawtest::ReadFixture(f.name);
        fillTo((image.size() + S - 1) / S * S);
        image.insert(image.end(), bytes.begin(), bytes.end());
        placed.insert(testsha::HexOf(bytes));
    }
    fillTo((image.size() + S - 1) / S * S + 64 * S);
    return image;
}

class CarvedRecoveryTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(CarvedRecoveryTest, EveryRecoveredFileEqualsAnOriginal) {
    const int sectorSize = std::get<0>(GetParam());
    ResetScanState(sectorSize);
    std::multiset<std::string> placed;
    MemoryImageDevice device(BuildImage(sectorSize, std::get<1>(GetParam()), placed), sectorSize);
    ASSERT_GT(placed.size(), 30u);

    CRawFileInfoList hits;
    ASSERT_EQ(CarvingScan(device, hits).Run(), 1);

    // The result as the device-list page shows it: a root holding the carved-files tree.
    CRawTreeBuilder builder;
    CRootNode* carved = builder.BuildRawTree(hits.GetIterator(), nullptr);
    ASSERT_NE(carved, nullptr);
    std::unique_ptr<CRootNode> result(AllocateRootNode());
    result->SetRecord(std::make_unique<root_node_info>("Raw Files Folder"));
    result->AddChild(carved);
    std::vector<CNode*> stack{result.get()};
    while (!stack.empty()) {
        CNode* n = stack.back();
        stack.pop_back();
        n->GetRecord()->SetCheckState(iFileInformation::kChecked);
        for (CNode* c = n->GetFirstChild(); c; c = c->GetNextSibling()) stack.push_back(c);
    }

    ScratchFolder dir;
    RecordingCallback callback;
    std::string output;
    ASSERT_EQ(RecoverFolderToFolder(&callback, &device, result.get(), dir.Path().string(), output), 1);
    std::multiset<std::string> recovered;
    for (const auto& e : fs::recursive_directory_iterator(output))
        if (e.is_regular_file()) recovered.insert(testsha::HexOfFile(e.path().string()));
    EXPECT_EQ(recovered, placed);
    EXPECT_EQ(static_cast<size_t>(std::count(callback.calls.begin(), callback.calls.end(), "FilesDone 1")), placed.size());
    EXPECT_TRUE(fs::is_directory(output + "/All RAW Files"));
}

INSTANTIATE_TEST_SUITE_P(Images, CarvedRecoveryTest,
                         ::testing::Combine(::testing::Values(512, 4096), ::testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_random" : "_zero");
                         });

}  // namespace
