// The three views of results found by real scans of disk images made with the real tools:
// a FAT16 card and an NTFS volume with photos in folders, deleted ones among them, plus the
// photos the carving found in the same bytes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "FileTreeFixture.h"
#include "UiTestSupport.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/FatImages.h"
#include "engine/model/root_node_info.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/ntfs/NtfsImages.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"

namespace {

// A scan of one image by the FAT, NTFS and carving controllers, with the best candidate of
// each file system and the carved files opened and joined under one result root, as the
// found-files page receives them.
class ScannedResult {
public:
    ScannedResult(std::vector<uint8_t> bytes, int bytesPerSector) : device_(std::move(bytes), bytesPerSector) {
        ResetScanState(bytesPerSector);
        raw_.SetRawFileInfoList(&hits_);
        machine_.SetDevice(&device_);
        machine_.SetRawFileInfoList(&hits_);
        machine_.AddController(&fat_);
        machine_.AddController(&ntfs_);
        machine_.AddController(&raw_);
        EXPECT_EQ(machine_.StartSearch(nullptr, ScanRange{}), 1);
        views.root->SetRecord(std::make_unique<root_node_info>("Result"));
        std::map<uint32_t, CSearchedPartitionInfo*> best;
        for (const auto& c : CDataBase::GetInstance()->m_FoundPartitions) {
            CSearchedPartitionInfo*& b = best[c->m_nFileSystemType];
            if (b == nullptr || c->m_nScore > b->m_nScore) b = c.get();
        }
        CSearchedPartitionInfo carved;
        carved.m_nFileSystemType = CSearchMachine::kRawFileSystem;
        best[CSearchMachine::kRawFileSystem] = &carved;
        for (const auto& entry : best) {
            if (CRootNode* tree = machine_.OpenSearchedPartition(entry.second, nullptr, 10)) views.root->AddChild(tree);
        }
        CDataBase::GetInstance()->m_FoundPartitions.clear();
        // The test's lists of folders and files, from the tree.
        WalkPreOrder(views.root, [&](CNode* node) {
            if (node == views.root || node->GetRecord() == nullptr) return node == views.root;
            (IsFolderNode(node) ? views.folders : views.files).push_back(node);
            return true;
        });
        views.CountFiles();
    }

    ResultViews views;

private:
    MemoryImageDevice device_;
    CRawFileInfoList hits_;
    CFATSearchController fat_;
    CNTFSSearchController ntfs_;
    CRAWSearchController raw_;
    CSearchMachine machine_;
};

// The names from the result root down to a node, "/"-joined.
std::string PathOf(CNode* node) {
    std::vector<std::string> parts;
    for (CNode* n = node; n != nullptr; n = n->GetParent()) parts.insert(parts.begin(), n->GetRecord()->GetName());
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Every item of a model, opened all the way, as "label" paths.
std::set<std::string> AllItems(FileTreeModel& m) {
    std::set<std::string> out;
    std::vector<std::pair<QModelIndex, std::string>> pending{{QModelIndex(), ""}};
    while (!pending.empty()) {
        auto [parent, path] = pending.back();
        pending.pop_back();
        for (int row = 0; row < m.rowCount(parent); ++row) {
            const QModelIndex i = m.index(row, 0, parent);
            const std::string p = path + (path.empty() ? "" : "/") + i.data().toString().toStdString();
            out.insert(p);
            pending.push_back({i, p});
        }
    }
    return out;
}

void ExpectViewsOfAScan(ScannedResult& scan, const std::string& photoFolder, const std::string& text) {
    ResultViews& v = scan.views;
    ThreeTrees trees(v.root);
    ASSERT_TRUE(trees.search.BuildSearchTree(v.root, text));
    AdoptViews(v, trees);
    ASSERT_EQ(CheckInvariants::Check(v), "");

    // Path: every folder of the result is an item, in the order the scan added it.
    const std::set<std::string> items = AllItems(*trees.path.Model());
    for (CNode* folder : v.folders) EXPECT_EQ(items.count(PathOf(folder)), 1u) << PathOf(folder);
    EXPECT_EQ(items.size(), v.folders.size() + 1);
    EXPECT_EQ(items.count("Result/" + photoFolder), 1u) << "the photos' folder";
    if (::testing::Test::HasFailure()) {
        for (const std::string& item : items) ADD_FAILURE() << "item " << item;
    }
    EXPECT_EQ(items.count("Result/All RAW Files"), 1u);
    bool deletedListed = false;
    for (CNode* f : v.files) deletedListed |= (f->GetRecord()->GetStatusFlags() & iFileInformation::kStatusDeleted) != 0;
    EXPECT_TRUE(deletedListed) << "the scan finds deleted photos";

    // Type: each extension group counts the files of its extension, in any case, in the whole
    // result.
    std::map<std::string, uint32_t> byExtension;
    for (CNode* f : v.files) {
        const uint16_t category = f->GetRecord()->GetCategoryCode();
        if (f->GetRecord()->GetExtension() != nullptr && category >= kCategoryPicture && category <= kCategoryOffice)
            ++byExtension[ExtensionGroupKey(f)];
    }
    uint32_t photos = 0;
    for (CNode* f : v.files) photos += f->GetRecord()->GetCategoryCode() == kCategoryPicture;
    ASSERT_GT(photos, 3u);
    for (CNode* group : v.typeGroups) EXPECT_EQ(group->GetRecord()->GetFileCount(), byExtension[NodeKey(group).data()]) << NodeKey(group);
    EXPECT_EQ(v.typeGroups.size(), byExtension.size());

    // Search: the hits are the names holding the text, byte for byte, 200 to a page.
    uint32_t hits = 0;
    for (CNode* f : v.files) hits += std::string(f->GetRecord()->GetName()).find(text) != std::string::npos;
    EXPECT_EQ(trees.search.GetSearchHitCount(), hits);
    EXPECT_EQ(v.searchPages.size(), (hits + 199) / 200);

    // Ticks from each tree keep every view in step.
    FileTreeModel& pm = *trees.path.Model();
    const QModelIndex top = pm.index(0, 0);
    trees.path.Tree()->expandAll();
    for (int row = 0; row < pm.rowCount(top); ++row) {
        ClickBox(trees.path, pm.index(row, 0, top));
        ASSERT_EQ(CheckInvariants::Check(v), "") << "path tick on row " << row;
    }
    FileTreeModel& tm = *trees.type.Model();
    trees.type.Tree()->expandAll();
    const QModelIndex picture = Child(tm, tm.index(0, 0), "Picture");
    ClickBox(trees.type, Child(tm, picture, ".JPG"));
    ASSERT_EQ(CheckInvariants::Check(v), "");
    ClickBox(trees.type, tm.index(0, 0));
    ASSERT_EQ(CheckInvariants::Check(v), "");
    ClickBox(trees.search, trees.search.Model()->index(0, 0));
    ASSERT_EQ(CheckInvariants::Check(v), "");
    trees.path.ClearTree();
    trees.type.ClearTree();
    trees.search.ClearTree();
}

TEST(ScannedResultTreeTest, TheViewsOfAScannedFatCard) {
    ScannedResult scan(fattest::LoadImage("fat16"), 512);
    ExpectViewsOfAScan(scan, "FAT16/DCIM/100CANON", "IMG");
}

TEST(ScannedResultTreeTest, TheViewsOfAScannedNtfsVolume) {
    ScannedResult scan(Gunzip(kFixtures + "ntfs512.img.gz"), 512);
    ExpectViewsOfAScan(scan, "Partition/photos", "jpg");
}

}  // namespace
