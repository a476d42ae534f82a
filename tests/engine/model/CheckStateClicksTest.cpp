// Seeded random clicks over a result with all three views, in the order the found-files
// page's trees, lists and list headers call the check-state engine, checked against the
// invariants after the engine's own operation and again after the page's follow-up calls.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CheckInvariants.h"
#include "ResultViews.h"

namespace {

// Short names for the two states these tests set directly.
constexpr uint8_t kUnchecked = iFileInformation::kUnchecked;
constexpr uint8_t kChecked = iFileInformation::kChecked;

// Checked becomes unchecked; unchecked and partly checked both become checked, as a click on the
// check box would.
uint8_t Flipped(CNode* node) { return node->GetRecord()->GetCheckState() == kChecked ? kUnchecked : kChecked; }

// About a thousand files in two partitions: a chain of 40 nested folders, wide folders,
// empty folders, pictures, music, documents and archives in their groups, over 400 other
// files on two "Other Files" pages, and 530 search hits ("IMG") on three search pages.
void BuildFixture(ResultViews& v, std::mt19937& random) {
    // Sizes run from 0 to 20 << 20, that is 20971520 bytes.
    std::uniform_int_distribution<uint64_t> size(0, 20u << 20);
    CRootNode* partition = AllocateRootNode();
    partition->SetRecord(std::make_unique<TestRecord>("Partition 1", iFileInformation::kAttrFolder));
    v.root->AddChild(partition);
    // The partition is added by hand rather than through AddFolder, so it is pushed onto folders
    // here.
    v.folders.push_back(partition);
    CNode* raw = v.AddFolder(v.root, "All RAW Files");

    CNode* deep = partition;
    // Each level adds one picture hit and one document, giving 80 files across 40 nested levels.
    for (int level = 0; level < 40; ++level) {
        deep = v.AddFolder(deep, "deep" + std::to_string(level));
        v.AddFile(deep, "IMG_D" + std::to_string(level) + ".JPG", size(random));
        v.AddFile(deep, "note" + std::to_string(level) + ".DOC", size(random));
    }
    v.AddFolder(deep, "empty at the bottom");
    v.AddFolder(partition, "empty");

    // Rotating (i + f) % 7 gives each folder a different starting extension, so every group gets
    // files from several folders.
    const char* const extensions[] = {".JPG", ".PNG", ".CR2", ".MP3", ".MOV", ".PDF", ".ZIP"};
    for (int f = 0; f < 6; ++f) {
        CNode* folder = v.AddFolder(f < 3 ? static_cast<CNode*>(partition) : raw, "folder" + std::to_string(f));
        CNode* sub = v.AddFolder(folder, "sub");
        for (int i = 0; i < 70; ++i) {
            const std::string ext = extensions[(i + f) % 7];
            // Every fifth stem is "clip", so each of the six folders holds 56 "IMG_" names: 336 in
            // all.
            const std::string stem = i % 5 == 4 ? "clip" : "IMG_";
            v.AddFile(i % 3 == 0 ? sub : folder, stem + std::to_string(f * 100 + i) + ext, size(random));
        }
    }
    CNode* other = v.AddFolder(raw, "other");
    for (int i = 0; i < 460; ++i) {
        // Even-numbered files go to "other"; odd ones spread over folders[3] to folders[39], since
        // i % 37 spans 0 to 36.
        CNode* into = i % 2 == 0 ? other : v.folders[size_t(3 + i % 37)];
        // One file in three starts with "IMG_X", which gives 154. Every tenth has no extension.
        // With 40 from the deep chain and 336 from the wide folders that makes 530 "IMG" names,
        // the count asserted below.
        v.AddFile(into, (i % 3 == 0 ? "IMG_X" : "data") + std::to_string(i) + (i % 10 == 0 ? "" : ".DAT"), size(random));
    }
    // Counted before the type view is built.
    v.CountFiles();
    v.BuildTypeView();
}

class Clicks {
public:
    Clicks(ResultViews& v, std::mt19937& random) : v_(v), random_(random) {}

    // One click somewhere on the page; answers what it was.
    std::string Any() {
        // Ten cases of equal weight: three path-view clicks, three type-view clicks, four
        // search-view clicks.
        switch (Pick(10)) {
            case 0: return PathTree(PickOf(v_.folders));
            case 1: return PathRow(Pick(2) == 0 ? PickOf(v_.files) : PickOf(v_.folders));
            case 2: return PathHeader(PickOf(v_.folders));
            case 3: return TypeTree(PickTypeNode());
            case 4: return TypeRow(PickOf(v_.files));
            case 5: return TypeHeader(Pick(2) == 0 ? PickOf(v_.typeGroups) : PickOf(v_.typePages));
            // The search root is picked one time in four, a page otherwise; a row click picks a
            // page one time in three, a hit otherwise.
            case 6: return SearchTree(Pick(4) == 0 ? v_.searchRoot : PickOf(v_.searchPages));
            case 7: return SearchRow(Pick(3) == 0 ? PickOf(v_.searchPages) : PickOf(v_.searchHits));
            case 8: return SearchHeaderFiles(uint32_t(1 + Pick(uint32_t(v_.searchPages.size()))));
            default: return SearchHeaderPages();
        }
    }

    // Checks the invariants after the engine's operation (the search pages only when the
    // operation was given the search root) and after the page's follow-up calls.
    std::string failure;

private:
    // n must be at least 1; with 0 the upper bound n - 1 wraps to the largest value, so PickOf
    // expects a non-empty list.
    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
    CNode* PickOf(const std::vector<CNode*>& nodes) { return nodes[Pick(uint32_t(nodes.size()))]; }
    uint8_t PickValue() { return Pick(2) == 0 ? kUnchecked : kChecked; }
    CNode* PickTypeNode() {
        switch (Pick(4)) {
            case 0: return v_.allFiles;
            case 1: return PickOf(v_.typeCategories);
            case 2: return PickOf(v_.typePages);
            default: return PickOf(v_.typeGroups);
        }
    }

    // Only the first broken invariant is kept, prefixed with the click that caused it; later
    // checks still run but change nothing.
    void Expect(const std::string& when, bool searchPages) {
        const std::string broken = CheckInvariants::Check(v_, searchPages);
        if (failure.empty() && !broken.empty()) failure = when + ": " + broken;
    }

    std::vector<CNode*> Children(CNode* node) {
        std::vector<CNode*> out;
        for (CNode* c = node->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) out.push_back(c);
        return out;
    }

    // The type and search tabs end by recounting the search pages and the folders.
    void TypeFollowUp(const std::string& what) {
        // Checked without the search pages first: the type-view toggle is not expected to have
        // recounted them yet.
        Expect(what, false);
        // Pages recounted first, then folder states rebuilt, the order the page uses.
        v_.root->ResetFolderChecks(v_.root, v_.searchRoot);
        v_.root->RecomputeFolderCheckStates(v_.root);
        Expect(what + " and its follow-up", true);
    }
    void SearchFollowUp(const std::string& what) {
        // Unlike the type follow-up, the search operation itself must already leave the pages
        // consistent.
        Expect(what, true);
        v_.root->ResetFolderChecks(v_.root, v_.searchRoot);
        v_.root->RecomputeFolderCheckStates(v_.root);
        Expect(what + " and its follow-up", true);
    }

    std::string PathTree(CNode* folder) {
        const std::string what = "path tree " + NameOf(folder);
        // Passing the search root lets the path operation keep the search pages in step, so the
        // search pages are checked straight away.
        v_.root->SetSubtreeCheck(folder, v_.searchRoot, Flipped(folder));
        Expect(what, true);
        return what;
    }
    std::string PathRow(CNode* node) {
        const std::string what = "path row " + NameOf(node);
        v_.root->SetSubtreeCheck(node, v_.searchRoot, Flipped(node));
        Expect(what, true);
        return what;
    }
    std::string PathHeader(CNode* folder) {
        const std::string what = "path header of " + NameOf(folder);
        // Ticks or unticks the children of the folder. Files and subfolders both go through
        // CheckAllListItems.
        v_.root->CheckAllListItems(Children(folder), v_.searchRoot, PickValue());
        Expect(what, true);
        return what;
    }
    std::string TypeTree(CNode* node) {
        const std::string what = "type tree " + NameOf(node);
        // No value is given, so the node's own state decides the new one.
        v_.root->ToggleNodeCheck(node, v_.root);
        TypeFollowUp(what);
        return what;
    }
    std::string TypeRow(CNode* file) {
        const std::string what = "type row " + NameOf(file);
        v_.root->ToggleNodeCheck(file, v_.root);
        TypeFollowUp(what);
        return what;
    }
    std::string TypeHeader(CNode* group) {
        const std::string what = "type header of " + NameOf(group);
        const uint8_t value = PickValue();
        // Every row of the group gets the same value rather than a toggle, as a header click
        // would.
        for (CNode* row : v_.FilesOf(group)) v_.root->ToggleNodeCheck(row, v_.root, value);
        TypeFollowUp(what);
        return what;
    }
    std::string SearchTree(CNode* node) {
        const std::string what = "search tree " + NameOf(node);
        // The tree click passes 0, while the header over the pages passes 1 for the same call.
        v_.root->ToggleTreeItemCheck(node, v_.root, 0);
        SearchFollowUp(what);
        return what;
    }
    std::string SearchRow(CNode* node) {
        const std::string what = "search row " + NameOf(node);
        // A folder node here is a search page, toggled as a whole; a hit is flipped on its own.
        if (IsFolderNode(node)) {
            v_.root->ToggleFolderPageCheck(v_.root, node);
        } else {
            v_.root->SetListItemCheck(node, v_.searchRoot, Flipped(node));
        }
        SearchFollowUp(what);
        return what;
    }
    std::string SearchHeaderFiles(uint32_t page) {
        const std::string what = "search header of page " + std::to_string(page);
        // Page numbers start at 1, matching HitsOfPage.
        v_.root->CheckAllListFiles(v_.HitsOfPage(page), v_.searchRoot, PickValue());
        Expect(what, true);
        return what;
    }
    std::string SearchHeaderPages() {
        const std::string what = "search header over the pages";
        v_.root->ToggleTreeItemCheck(v_.searchRoot, v_.root, 1);
        SearchFollowUp(what);
        return what;
    }

    ResultViews& v_;
    std::mt19937& random_;
};

class CheckStateClicksTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CheckStateClicksTest, EveryClickLeavesTheViewsConsistent) {
    std::mt19937 random(GetParam());
    ResultViews v;
    BuildFixture(v, random);
    // 530 matches the tally of "IMG" names in BuildFixture.
    ASSERT_EQ(v.BuildSearchView("IMG"), 530u);
    ASSERT_EQ(v.searchPages.size(), 3u) << "the fixture should fill three search pages";
    ASSERT_EQ(v.typePages.size(), 2u) << "the fixture should fill two Other Files pages";
    // The fixture must start consistent, so that any later failure comes from a click.
    ASSERT_EQ(CheckInvariants::Check(v), "");

    Clicks clicks(v, random);
    std::string last;
    // At most 300 clicks per seed; the loop stops at the first broken invariant so the reported
    // click is the cause.
    for (int i = 0; i < 300 && clicks.failure.empty(); ++i) last = clicks.Any();
    EXPECT_EQ(clicks.failure, "") << "seed " << GetParam();

    // However the clicks went, unticking everything from the all-files node leaves nothing
    // checked and nothing counted.
    v.root->ToggleNodeCheck(v.allFiles, v.root, kUnchecked);
    v.root->ResetFolderChecks(v.root, v.searchRoot);
    EXPECT_EQ(CheckInvariants::Check(v), "");
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, 0u);
    EXPECT_EQ(v.root->Statistics().nCheckedBytes, 0u);
}

// Six seeds, each giving its own file sizes and click sequence.
INSTANTIATE_TEST_SUITE_P(Seeds, CheckStateClicksTest, ::testing::Values(1u, 2u, 3u, 42u, 2026u, 90210u));

}  // namespace
