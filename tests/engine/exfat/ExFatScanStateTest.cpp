// An exFAT scan through a scan-state file: the controller with its directory sectors, the
// candidate with its geometry and the opened tree (names, statuses, valid lengths, runs) come
// back as they were saved, and recover the same bytes. A file saved beside the other kinds
// of controller loads them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/exfat/CExFATFileAttribute.h"
#include "engine/exfat/ExFatImages.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/recover/Sha256.h"
#include "engine/state/ControllerListSection.h"
#include "engine/state/EngineSectionFile.h"
#include "engine/state/MemoryStream.h"
#include "engine/state/NodeTreeSection.h"
#include "engine/state/PartitionListSection.h"

using namespace exfattest;

namespace {

// Every node below `node` as "path size status kind digest" lines.
void Describe(IDevice& device, CNode* node, const std::string& prefix, std::vector<std::string>& out) {
    // CollectPaths fills a multimap, so a live and a deleted node at the same path each give a
    // line. Each line joins the path, size, status flags, kind and, for files only, the digest of
    // the bytes read through the record's runs.
    std::multimap<std::string, CNode*> paths;
    CollectPaths(node, prefix, paths);
    for (const auto& [path, n] : paths) {
        iFileInformation& r = *n->GetRecord();
        const bool folder = (r.GetAttributes() & iFileInformation::kAttrFolder) != 0;
        out.push_back(path + " " + std::to_string(r.GetSize()) + " " + std::to_string(r.GetStatusFlags()) + " " +
                      std::to_string(r.GetKind()) + " " + (folder ? "" : testsha::HexOf(ReadThroughRuns(device, r))));
    }
    // Sorting the whole output makes two descriptions comparable even when nodes at equal paths
    // are visited in a different order. The callers always pass empty vectors.
    std::sort(out.begin(), out.end());
}

}  // namespace

TEST(ExFatScanStateTest, ControllerCandidateAndTreeRoundTrip) {
    // The card image and the reformatted one go through the same save and load, and SCOPED_TRACE
    // tags each failure with its image.
    for (const char* image : {"card", "reformatted"}) {
        SCOPED_TRACE(image);
        ExFatScan scan(LoadImage(image));
        // This copy of the found candidates is taken before anything is saved. It is what
        // SavePartitionList writes and what the loaded candidates are checked against, field by
        // field.
        const PartitionList found = CDataBase::GetInstance()->m_FoundPartitions;
        ASSERT_FALSE(scan.candidates.empty());
        CDataBase::GetInstance()->m_nListingMode = 1;
        // The same candidate and arguments are used again at the end, so the reopened tree can be
        // compared with this one line for line.
        ResultTreePtr tree(scan.machine.OpenSearchedPartition(scan.candidates.front(), nullptr, 10));
        ASSERT_NE(tree, nullptr);

        // Saved beside the controllers of the other kinds, as the window saves a scan.
        CFATSearchController fat;
        CNTFSSearchController ntfs;
        CRAWSearchController raw;
        EngineSectionFile file;
        file.Write([&](IRSData& out) {
            // The exFAT controller goes second among four of different kinds. LoadControllerList
            // must bring them back in that order for controllers[1] to be the exFAT one.
            EXPECT_EQ(SaveControllerList({&fat, &scan.controller, &ntfs, &raw}, out), 1);
            EXPECT_EQ(SavePartitionList(found, out), 1);
            // Sections are written as controllers, partitions, then node tree, and the read below
            // takes them in the same order.
            EXPECT_EQ(SaveNodeTree(tree.get(), out, nullptr), 1);
        });
        std::vector<std::unique_ptr<IFileSystemSearchController>> controllers;
        PartitionList candidates;
        CRootNode* loaded = nullptr;
        file.Read([&](IRSData& in) {
            EXPECT_EQ(LoadControllerList(controllers, in), 1);
            EXPECT_EQ(LoadPartitionList(candidates, in), 1);
            loaded = LoadNodeTree(in, nullptr);
        });
        // The raw tree from LoadNodeTree goes into a ResultTreePtr before any ASSERT below can
        // leave the test.
        ResultTreePtr back(loaded);
        ASSERT_EQ(controllers.size(), 4u);
        ASSERT_EQ(controllers[1]->GetKind(), IFileSystemSearchController::kExFat);
        auto* exfat = static_cast<CExFATSearchController*>(controllers[1].get());
        std::vector<uint64_t> savedSectors, loadedSectors;
        // Only the sector keys are compared, in the order each controller yields them; the cluster
        // values beside them are not.
        for (const auto& [sector, clusters] : scan.controller.DirectorySectors()) savedSectors.push_back(sector);
        for (const auto& [sector, clusters] : exfat->DirectorySectors()) loadedSectors.push_back(sector);
        EXPECT_EQ(loadedSectors, savedSectors);
        // Requiring at least five sectors keeps the equality above from passing on two near-empty
        // lists.
        EXPECT_GE(savedSectors.size(), 5u);
        ASSERT_EQ(candidates.size(), found.size());
        ASSERT_EQ(candidates[0]->GetKind(), CSearchedPartitionInfo::kExFat);
        const auto& a = static_cast<const CExFATSearchedPartitionInfo&>(*found[0]);
        const auto& b = static_cast<const CExFATSearchedPartitionInfo&>(*candidates[0]);
        EXPECT_EQ(b.m_nFirstSector, a.m_nFirstSector);
        EXPECT_EQ(b.m_nSize, a.m_nSize);
        EXPECT_EQ(b.m_nFatOffset, a.m_nFatOffset);
        EXPECT_EQ(b.m_nClusterCount, a.m_nClusterCount);
        EXPECT_EQ(b.m_nRootCluster, a.m_nRootCluster);
        EXPECT_EQ(b.m_nClusterShift, a.m_nClusterShift);
        EXPECT_EQ(b.m_nFlags, a.m_nFlags);

        ASSERT_NE(back, nullptr);
        std::vector<std::string> before, after;
        Describe(scan.device, tree.get(), "", before);
        Describe(scan.device, back.get(), "", after);
        EXPECT_EQ(after, before);
        // Requiring more than 50 lines keeps the equality above from holding for two nearly empty
        // trees.
        EXPECT_GT(after.size(), 50u);

        // The loaded controller opens the loaded candidate into the same tree.
        CSearchMachine machine;
        machine.SetDevice(&scan.device);
        // The machine gets a raw pointer to a controller still owned by `controllers`. That vector
        // is declared earlier, so it is destroyed after the machine.
        machine.AddController(exfat);
        ResultTreePtr again(machine.OpenSearchedPartition(candidates[0].get(), nullptr, 10));
        ASSERT_NE(again, nullptr);
        std::vector<std::string> reopened;
        Describe(scan.device, again.get(), "", reopened);
        EXPECT_EQ(reopened, before);
    }
}

// The exFAT record keeps its name's case, its valid data length and its marks.
TEST(ExFatScanStateTest, RecordsKeepTheirNamesAndLengths) {
    CExFATFileAttribute record;
    record.SetName("Plage à Cassis.jpg");
    record.SetSize(31762);
    record.SetValidDataLength(30000);
    // Two status bits are set at once, so the whole flag word has to come back, not a single mark.
    record.SetStatusFlags(iFileInformation::kStatusDeleted | iFileInformation::kStatusOverwritten);
    EXPECT_STREQ(record.GetName(), "Plage à Cassis.jpg");
    // The extension comes back upper-cased while the name keeps its case.
    EXPECT_STREQ(record.GetExtension(), ".JPG");
    EXPECT_EQ(record.GetCategoryCode(), 1022);  // a picture
    MemoryStream stream;
    record.Save(stream);
    CExFATFileAttribute loaded;
    loaded.Load(stream);
    EXPECT_EQ(loaded.GetKind(), iFileInformation::kExFat);
    EXPECT_STREQ(loaded.GetName(), "Plage à Cassis.jpg");
    EXPECT_STREQ(loaded.GetExtension(), ".JPG");
    EXPECT_EQ(loaded.GetSize(), 31762u);
    EXPECT_EQ(loaded.GetValidDataLength(), 30000u);
    EXPECT_EQ(loaded.GetStatusFlags(), iFileInformation::kStatusDeleted | iFileInformation::kStatusOverwritten);
}
