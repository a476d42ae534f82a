// A FAT scan through a scan-state file: the controller with its directory sectors, the
// candidate and the opened tree come back as they were saved.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/fat/CFATFileAttribute.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/FatImages.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/search/CSearchMachine.h"
#include "engine/state/ControllerListSection.h"
#include "engine/state/NodeTreeSection.h"
#include "engine/state/PartitionListSection.h"
#include "engine/state/EngineSectionFile.h"
#include "support/ScanStateReset.h"

using namespace fattest;

namespace {

// Every node below `node` as "path size deleted" lines, in tree order.
void Describe(CNode* node, const std::string& prefix, std::vector<std::string>& out) {
    // Walks the children depth-first and emits each child's line before recursing, so names are
    // joined into slash paths from the root down.
    for (CNode* c = node->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        iFileInformation* r = c->GetRecord();
        // Status flags are printed as a number, so the deleted bit and any other status bit must
        // survive the round trip.
        out.push_back(prefix + r->GetName() + " " + std::to_string(r->GetSize()) + " " +
                      std::to_string(r->GetStatusFlags()));
        Describe(c, prefix + r->GetName() + "/", out);
    }
}

}  // namespace

TEST(FatScanStateTest, ControllerCandidateAndTreeRoundTrip) {
    // The found partitions are read back from the shared CDataBase instance, so the test starts
    // from a reset state with 512-byte sectors.
    ResetScanState(512);
    MemoryImageDevice device(LoadImage("fat16"), 512);
    CFATSearchController controller;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&controller);
    ASSERT_EQ(machine.StartSearch(nullptr, ScanRange{}), 1);
    // Copies the list, so `found` still holds the candidates after the database list is cleared at
    // the end.
    const PartitionList found = CDataBase::GetInstance()->m_FoundPartitions;
    ASSERT_FALSE(found.empty());
    ResultTreePtr tree(machine.OpenSearchedPartition(found.front().get(), nullptr, 10));
    ASSERT_NE(tree, nullptr);

    EngineSectionFile file;
    // The sections go out in the order controllers, partitions, tree, and the read below must take
    // them back in that same order.
    file.Write([&](IRSData& out) {
        EXPECT_EQ(SaveControllerList({&controller}, out), 1);
        EXPECT_EQ(SavePartitionList(found, out), 1);
        EXPECT_EQ(SaveNodeTree(tree.get(), out, nullptr), 1);
    });
    std::vector<std::unique_ptr<IFileSystemSearchController>> controllers;
    PartitionList candidates;
    CRootNode* loaded = nullptr;
    file.Read([&](IRSData& in) {
        EXPECT_EQ(LoadControllerList(controllers, in), 1);
        EXPECT_EQ(LoadPartitionList(candidates, in), 1);
        // Returns the root as a raw pointer, or null. It is wrapped in `back` straight after so
        // the loaded tree is released.
        loaded = LoadNodeTree(in, nullptr);
    });
    ResultTreePtr back(loaded);
    ASSERT_EQ(controllers.size(), 1u);
    ASSERT_EQ(controllers[0]->GetKind(), IFileSystemSearchController::kFat);
    EXPECT_EQ(static_cast<CFATSearchController*>(controllers[0].get())->DirectorySectors().size(),
              controller.DirectorySectors().size());
    ASSERT_EQ(candidates.size(), found.size());
    auto* c = static_cast<CFATSearchedPartitionInfo*>(candidates[0].get());
    ASSERT_EQ(c->GetKind(), CSearchedPartitionInfo::kFat);
    EXPECT_EQ(c->m_nFlags, static_cast<CFATSearchedPartitionInfo*>(found[0].get())->m_nFlags);
    EXPECT_EQ(c->m_nSectorsPerFat, static_cast<CFATSearchedPartitionInfo*>(found[0].get())->m_nSectorsPerFat);
    ASSERT_NE(back, nullptr);
    std::vector<std::string> before, after;
    Describe(tree.get(), "", before);
    Describe(back.get(), "", after);
    // Both lists are sorted, so the check ignores the order of siblings and compares only the set
    // of path, size and flag lines.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    // Requiring more than 30 lines keeps two empty trees from passing as equal.
    EXPECT_GT(after.size(), 30u);
    // Empties the shared list so later tests do not see this scan's candidates.
    CDataBase::GetInstance()->m_FoundPartitions.clear();
}
