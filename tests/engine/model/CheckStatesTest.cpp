/*
 * Unit tests of the check-state engine, each building a small ResultViews tree and driving one
 * entry point. Ticks on single files must carry up through folders and counters the same way from
 * the type view, a list row or a path row. Groups, categories and "Other Files" must follow their
 * checked counts. Search hits fall on pages of 200 by their own index, and counters must not move
 * twice or fall below zero. Deep trees, nodes without a record and the redraw link to a view are
 * covered last; CheckInvariants backs most checks.
 */
#include "engine/model/CheckStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CheckInvariants.h"
#include "ResultViews.h"

namespace {

constexpr uint8_t kUnchecked = iFileInformation::kUnchecked;
constexpr uint8_t kPartly = iFileInformation::kPartlyChecked;
constexpr uint8_t kChecked = iFileInformation::kChecked;

uint8_t StateOf(CNode* node) { return node->GetRecord()->GetCheckState(); }
uint32_t CheckedCountOf(CNode* node) { return node->GetRecord()->GetCheckedCount(); }

// A folder "photos" of `count` one-byte photos, every one a search hit; answers the hits.
uint32_t AddSearchedPhotos(ResultViews& v, uint32_t count) {
    // Every name starts with "IMG", so each file is a hit; the type view is not built here.
    CNode* folder = v.AddFolder(v.root, "photos");
    for (uint32_t i = 0; i < count; ++i) v.AddFile(folder, "IMG" + std::to_string(i) + ".JPG", 1);
    v.CountFiles();
    return v.BuildSearchView("IMG");
}

// ---------------------------------------------------------------------------------------
// A folder of three files in the path view, ticked one file at a time by each of the three
// ways a single file is ticked.

struct TickWay {
    const char* name;
    // The name becomes the test-name suffix through the generator given to the instantiation.
    std::function<void(ResultViews&, CNode*)> tick;
};

class ThreeFileFolderTest : public ::testing::TestWithParam<TickWay> {};

TEST_P(ThreeFileFolderTest, FolderAndAncestorsFollowTheFiles) {
    ResultViews v;
    CNode* top = v.AddFolder(v.root, "top");
    CNode* mid = v.AddFolder(top, "mid");
    CNode* folder = v.AddFolder(mid, "folder");
    CNode* files[3] = {v.AddFile(folder, "a.JPG", 10), v.AddFile(folder, "b.JPG", 20), v.AddFile(folder, "c.PNG", 30)};
    // A sibling folder with one unchecked file keeps "top" and the root from becoming fully
    // checked.
    CNode* aside = v.AddFolder(top, "aside");
    v.AddFile(aside, "d.JPG", 40);
    v.CountFiles();
    v.BuildTypeView();

    // One of three files (10 bytes) ticked: folder, mid, top and root each hold a mix, so all are
    // partly checked.
    GetParam().tick(v, files[0]);
    EXPECT_EQ(CheckInvariants::Check(v), "");
    for (CNode* node : {folder, mid, top, static_cast<CNode*>(v.root)}) EXPECT_EQ(StateOf(node), kPartly) << NameOf(node);
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, 1u);
    EXPECT_EQ(v.root->Statistics().nCheckedBytes, 10u);

    GetParam().tick(v, files[1]);
    GetParam().tick(v, files[2]);
    EXPECT_EQ(CheckInvariants::Check(v), "");
    EXPECT_EQ(StateOf(folder), kChecked);
    EXPECT_EQ(StateOf(mid), kChecked);  // its only child is checked
    EXPECT_EQ(StateOf(top), kPartly);   // "aside" is not
    EXPECT_EQ(StateOf(v.root), kPartly);
    // 10 + 20 + 30 bytes.
    EXPECT_EQ(v.root->Statistics().nCheckedBytes, 60u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ThreeFileFolderTest,
    ::testing::Values(TickWay{"TypeViewRow", [](ResultViews& v, CNode* f) { v.root->ToggleNodeCheck(f, v.root); }},
                      TickWay{"ListRow", [](ResultViews& v, CNode* f) { v.root->SetListItemCheck(f, nullptr, kChecked); }},
                      TickWay{"PathRow", [](ResultViews& v, CNode* f) { v.root->SetSubtreeCheck(f, nullptr, kChecked); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------

TEST(CheckStatesTest, CheckingACheckedFileAgainChangesNoCounter) {
    ResultViews v;
    CNode* file = v.AddFile(v.root, "a.JPG", 100);
    v.AddFile(v.root, "b.JPG", 100);
    v.CountFiles();
    v.BuildTypeView();
    // a.JPG and b.JPG share the ".JPG" group, so one tick gives that group 1 of 2.
    v.root->SetListItemCheck(file, nullptr, kChecked);
    CNode* group = file->GetGroupNode();
    ASSERT_EQ(CheckedCountOf(group), 1u);

    // Three more entry points each set the already checked file to checked again; none may add to
    // a counter.
    v.root->CheckAllListFiles({file}, nullptr, kChecked);
    v.root->ToggleNodeCheck(file, v.root, kChecked);
    v.root->SetListItemCheck(file, nullptr, kChecked);
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, 1u);
    EXPECT_EQ(v.root->Statistics().nCheckedBytes, 100u);
    EXPECT_EQ(CheckedCountOf(group), 1u);
    // Still 1 of 2, so partly checked.
    EXPECT_EQ(StateOf(group), kPartly);
}

struct GroupCase {
    uint32_t files;
    uint32_t checked;
    uint8_t before;
    uint8_t after;
};

class GroupCountRuleTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupCountRuleTest, GroupStateFollowsItsCounts) {
    // A bare node with a folder record is enough: the rule reads only the record's counts and
    // state.
    CNode group;
    group.SetRecord(std::make_unique<TestRecord>(".JPG", iFileInformation::kAttrFolder));
    group.GetRecord()->SetFileCount(GetParam().files);
    group.GetRecord()->SetCheckedCount(GetParam().checked);
    group.GetRecord()->SetCheckState(GetParam().before);
    ApplyGroupCountRule(&group);
    EXPECT_EQ(StateOf(&group), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Counts, GroupCountRuleTest,
                         ::testing::Values(GroupCase{5, 5, kUnchecked, kChecked}, GroupCase{5, 2, kUnchecked, kPartly},
                                           GroupCase{5, 0, kChecked, kUnchecked},
                                           GroupCase{5, 6, kPartly, kPartly}));  // above the file count: kept

// ---------------------------------------------------------------------------------------
// Search pages of 200 hits.

struct PageCase {
    uint32_t hits;
    uint32_t pages;
    uint32_t lastPageHits;
};

class SearchPagesTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(SearchPagesTest, HitsFallOnTheirPagesAndTheLastPageIsClosed) {
    ResultViews v;
    ASSERT_EQ(AddSearchedPhotos(v, GetParam().hits), GetParam().hits);
    ASSERT_EQ(v.searchPages.size(), GetParam().pages);
    // Pages hold 200 hits, so 201 hits leave 1 on page 2 and 450 leave 50 on page 3.
    EXPECT_EQ(v.HitsOfPage(GetParam().pages).size(), GetParam().lastPageHits);

    // Every hit of the last page ticked: that page alone is checked.
    v.root->CheckAllListFiles(v.HitsOfPage(GetParam().pages), v.searchRoot, kChecked);
    EXPECT_EQ(CheckInvariants::Check(v), "");
    EXPECT_EQ(StateOf(v.searchPages.back()), kChecked);
    // With one page, the first page is also the last and is already checked.
    if (GetParam().pages > 1) {
        EXPECT_EQ(StateOf(v.searchPages.front()), kUnchecked);
        EXPECT_EQ(StateOf(v.searchRoot), kPartly);
    }

    // The hit with index 199 is the last of page 1.
    CNode* hit199 = v.HitsOfPage(1).back();
    ASSERT_EQ(hit199->GetRecord()->GetSearchResultIndex(), 199u);
    v.root->SetListItemCheck(hit199, v.searchRoot, kChecked);
    // With one page every hit was already checked; otherwise page 1 now has 1 of 200.
    EXPECT_EQ(StateOf(v.searchPages.front()), GetParam().pages == 1 ? kChecked : kPartly);

    // Every hit ticked (a checked root would uncheck), then the pages recounted from scratch.
    if (StateOf(v.searchRoot) != kChecked) v.root->ToggleTreeItemCheck(v.searchRoot, v.root, 1);
    v.root->ResetFolderChecks(v.root, v.searchRoot);
    for (CNode* page : v.searchPages) EXPECT_EQ(StateOf(page), kChecked) << NameOf(page);
    EXPECT_EQ(StateOf(v.searchRoot), kChecked);
    // Each hit counted once, however many times it was ticked on the way.
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, GetParam().hits);
}

INSTANTIATE_TEST_SUITE_P(Hits, SearchPagesTest,
                         ::testing::Values(PageCase{200, 1, 200}, PageCase{201, 2, 1}, PageCase{450, 3, 50}));

TEST(CheckStatesTest, TickingAPartlyCheckedSearchRootChecksEveryHitOnce) {
    ResultViews v;
    CNode* folder = v.AddFolder(v.root, "photos");
    // Every fifth file is named "other", so 60 files are not hits and 240 are: one full page and a
    // second of 40.
    for (int i = 0; i < 300; ++i) v.AddFile(folder, (i % 5 == 0 ? "other" : "IMG") + std::to_string(i) + ".JPG", 3);
    v.CountFiles();
    v.BuildTypeView();
    const uint32_t hits = v.BuildSearchView("IMG");
    // Page 1 checked and page 2 not, so the root is partly checked.
    v.root->CheckAllListFiles(v.HitsOfPage(1), v.searchRoot, kChecked);
    ASSERT_EQ(StateOf(v.searchRoot), kPartly);

    // A partly checked root checks every hit: 240 files of 3 bytes, 720 bytes.
    v.root->ToggleTreeItemCheck(v.searchRoot, v.root, 0);
    EXPECT_EQ(CheckInvariants::Check(v), "");
    EXPECT_EQ(StateOf(v.searchRoot), kChecked);
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, hits);
    EXPECT_EQ(v.root->Statistics().nCheckedBytes, 3u * hits);
    EXPECT_EQ(CheckedCountOf(v.typeGroups.front()), hits);  // one .JPG group; the others stay unchecked
    // The 60 non-hit files in the same folder stay unchecked.
    EXPECT_EQ(StateOf(folder), kPartly);

    v.root->ToggleTreeItemCheck(v.searchRoot, v.root, 0);  // now checked: unchecks every hit
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, 0u);
    EXPECT_EQ(CheckInvariants::Check(v), "");
}

TEST(CheckStatesTest, CategoryKeysAreComparedExactly) {
    ResultViews v;
    v.AddFile(v.root, "a.JPG", 1);
    v.AddFile(v.root, "b.PNG", 1);
    v.CountFiles();
    v.BuildTypeView();
    // "a.JPG" and "b.PNG" both land in the first category.
    CNode* picture = v.typeCategories.front();
    ASSERT_EQ(NodeKey(picture), kPictureKey);

    // In lower case the key names no category: the node is taken for an extension group of
    // its own key, which no file has.
    static_cast<TestRecord*>(picture->GetRecord())->SetExtensionText("p1843i");
    v.root->ToggleNodeCheck(picture, v.root);
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, 0u);

    static_cast<TestRecord*>(picture->GetRecord())->SetExtensionText(std::string(kPictureKey));
    // The explicit uncheck sets a known starting state before the toggle, whatever the earlier
    // call left.
    v.root->ToggleNodeCheck(picture, v.root, kUnchecked);
    v.root->ToggleNodeCheck(picture, v.root);
    // Both files of the category, the picture and the ".PNG" file, now count.
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, 2u);
    EXPECT_EQ(CheckInvariants::Check(v), "");
}

// Names keep their case, so ".jpg", ".Jpg" and ".JPG" pictures lie side by side; they make
// one group, ".JPG", and a tick on the group or on its category reaches each of them.
TEST(CheckStatesTest, AnExtensionGroupHoldsItsExtensionInEveryCase) {
    ResultViews v;
    CNode* folder = v.AddFolder(v.root, "photos");
    for (const char* name : {"holiday.jpg", "Beach.Jpg", "IMG_0001.JPG", "logo.png", "ICON.PNG"}) {
        CNode* file = v.AddFile(folder, name, 10);
        static_cast<TestRecord*>(file->GetRecord())->SetCategory(kCategoryPicture);
    }
    v.CountFiles();
    v.BuildTypeView();
    // Five pictures in three spellings of two extensions give two groups.
    ASSERT_EQ(v.typeGroups.size(), 2u);
    CNode* jpg = v.files[0]->GetGroupNode();
    EXPECT_EQ(NodeKey(jpg), ".JPG");
    EXPECT_EQ(v.files[1]->GetGroupNode(), jpg);
    EXPECT_EQ(v.files[2]->GetGroupNode(), jpg);
    EXPECT_EQ(NodeKey(v.files[3]->GetGroupNode()), ".PNG");
    EXPECT_STREQ(v.files[0]->GetRecord()->GetName(), "holiday.jpg");

    v.root->ToggleNodeCheck(jpg, v.root);
    // Only the first three files, the ".JPG" spellings, are checked.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.files[size_t(i)]->GetRecord()->GetCheckState(), i < 3 ? 2 : 0) << i;
    EXPECT_EQ(CheckedCountOf(jpg), 3u);
    EXPECT_EQ(jpg->GetRecord()->GetCheckState(), 2);
    EXPECT_EQ(CheckInvariants::Check(v), "");

    // 3 of 5 pictures checked makes the category partly checked, so the toggle checks the
    // remaining two.
    v.root->ToggleNodeCheck(jpg->GetParent(), v.root);  // the partly checked category: checks all
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, 5u);
    EXPECT_EQ(CheckInvariants::Check(v), "");
}

// ---------------------------------------------------------------------------------------
// Mends.

// A toggle of an extension group, a category, an "Other Files" page or "Other Files" itself
// moves each group's checked count once per file, never twice.
TEST(CheckStatesTest, GroupCountsMoveOncePerFile) {
    ResultViews v;
    CNode* folder = v.AddFolder(v.root, "f");
    for (int i = 0; i < 3; ++i) v.AddFile(folder, "p" + std::to_string(i) + ".JPG", 1);
    CNode* png = v.AddFile(folder, "q.PNG", 1);
    for (int i = 0; i < 2; ++i) v.AddFile(folder, "s" + std::to_string(i) + ".MP3", 1);
    // 3 + 1 + 2 + 4 = 10 files. The four ".DAT" files are the ones expected on the first "Other
    // Files" page.
    for (int i = 0; i < 4; ++i) v.AddFile(folder, "x" + std::to_string(i) + ".DAT", 1);
    v.CountFiles();
    v.BuildTypeView();
    CNode* jpg = v.files[0]->GetGroupNode();
    CNode* page = v.typePages.front();

    v.root->ToggleNodeCheck(jpg, v.root);
    EXPECT_EQ(CheckedCountOf(jpg), 3u);
    // The page's count must reach 4, not 8, if each file moves it once.
    v.root->ToggleNodeCheck(page, v.root);
    EXPECT_EQ(CheckedCountOf(page), 4u);
    EXPECT_EQ(CheckInvariants::Check(v), "");

    // Its only page is checked, so "Other Files" is checked and the toggle unchecks all 4.
    v.root->ToggleNodeCheck(v.otherFiles, v.root);  // checked: unchecks
    EXPECT_EQ(CheckedCountOf(page), 0u);
    v.root->ToggleNodeCheck(jpg->GetParent(), v.root);  // the picture category, partly checked
    // The ".JPG" files were already checked, so their group stays at 3 rather than 6.
    EXPECT_EQ(CheckedCountOf(jpg), 3u);
    EXPECT_EQ(CheckedCountOf(png->GetGroupNode()), 1u);
    // Partly checked, so this checks every file, and each group's count must end equal to its file
    // count.
    v.root->ToggleNodeCheck(v.allFiles, v.root);
    for (CNode* group : v.typeGroups) EXPECT_EQ(CheckedCountOf(group), group->GetRecord()->GetFileCount());
    EXPECT_EQ(CheckInvariants::Check(v), "");
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, 10u);
}

TEST(CheckStatesTest, CountersNeverWrapBelowZero) {
    ResultViews v;
    CNode* file = v.AddFile(v.root, "a.JPG", 500);
    v.CountFiles();
    v.BuildTypeView();
    // Checked behind the counters' back (as a stale tree may be): unchecking it must not
    // take the counters below zero.
    file->GetRecord()->SetCheckState(kChecked);
    v.root->SetListItemCheck(file, nullptr, kUnchecked);
    // Unsigned counters at 0 would wrap to their largest value if decremented.
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, 0u);
    EXPECT_EQ(v.root->Statistics().nCheckedBytes, 0u);
    EXPECT_EQ(CheckedCountOf(file->GetGroupNode()), 0u);
}

TEST(CheckStatesTest, CheckingListedFilesRecountsEverySearchPage) {
    ResultViews v;
    AddSearchedPhotos(v, 300);
    // Listed files from two pages: the first item's page and the other page both follow.
    std::vector<CNode*> items = {v.HitsOfPage(1).front(), v.HitsOfPage(2).front()};
    v.root->CheckAllListFiles(items, v.searchRoot, kChecked);
    EXPECT_EQ(StateOf(v.searchPages[0]), kPartly);
    EXPECT_EQ(StateOf(v.searchPages[1]), kPartly);
    EXPECT_EQ(CheckInvariants::Check(v), "");

    // One file ticked alone recounts its page instead of giving the page its own state.
    v.root->SetListItemCheck(v.HitsOfPage(2).back(), v.searchRoot, kChecked);
    EXPECT_EQ(StateOf(v.searchPages[1]), kPartly);
}

TEST(CheckStatesTest, PageRecountsUseEachHitsOwnIndex) {
    ResultViews v;
    AddSearchedPhotos(v, 250);
    // Hits numbered against the walk order: the first 200 walked are not page 1's.
    for (CNode* hit : v.searchHits) {
        // Reversed: the first hit walked now has index 249 and falls on page 2.
        hit->GetRecord()->SetSearchResultIndex(249 - hit->GetRecord()->GetSearchResultIndex());
    }
    for (CNode* hit : v.HitsOfPage(2)) hit->GetRecord()->SetCheckState(kChecked);
    // States were set directly, so the counters are recounted before the folder and page states
    // are rebuilt.
    v.root->RecountStatistics();
    v.root->RecomputeFolderCheckStates(v.root);
    v.root->ResetFolderChecks(v.root, v.searchRoot);
    EXPECT_EQ(StateOf(v.searchPages[0]), kUnchecked);
    EXPECT_EQ(StateOf(v.searchPages[1]), kChecked);
    EXPECT_EQ(CheckInvariants::Check(v), "");
}

TEST(CheckStatesTest, PageNumbersAreReadWithoutChangingThePageName) {
    ResultViews v;
    AddSearchedPhotos(v, 201);
    // Page 2 holds the single 201st hit. It is toggled once through the page and once through the
    // tree, which leaves it unchecked after the recount.
    v.root->ToggleFolderPageCheck(v.root, v.searchPages[1]);
    v.root->ToggleTreeItemCheck(v.searchPages[1], v.root, 0);
    v.root->ResetFolderChecks(v.root, v.searchRoot);
    // The name must read exactly as before after the engine has taken the page number from it.
    EXPECT_STREQ(v.searchPages[1]->GetRecord()->GetName(), "Folder2");
    EXPECT_EQ(StateOf(v.searchPages[1]), kUnchecked);
}

TEST(CheckStatesTest, RecountingStatisticsCountsWithoutTouchingStates) {
    ResultViews v;
    CNode* folder = v.AddFolder(v.root, "f");
    CNode* a = v.AddFile(folder, "a.JPG", 7);
    v.AddFile(folder, "b.JPG", 5);
    a->GetRecord()->SetCheckState(kChecked);
    // Expected to answer 1 here, with one of the two files checked.
    EXPECT_EQ(v.root->RecountStatistics(), 1);
    // No CountFiles call: totals come from the recount alone, 7 + 5 = 12 bytes.
    const RootStatistics& s = v.root->Statistics();
    EXPECT_EQ(s.nFileCount, 2u);
    EXPECT_EQ(s.nTotalBytes, 12u);
    EXPECT_EQ(s.nCheckedFileCount, 1u);
    EXPECT_EQ(s.nCheckedBytes, 7u);
    EXPECT_EQ(StateOf(a), kChecked);
    EXPECT_EQ(StateOf(v.files[1]), kUnchecked);
}

// ---------------------------------------------------------------------------------------

TEST(CheckStatesTest, DeepTreesAreWalkedWithoutRecursion) {
    ResultViews v;
    CNode* deepest = v.root;
    // A chain of 200000 folders, deep enough that a walk recursing once per level could exhaust
    // the call stack.
    for (int level = 0; level < 200000; ++level) deepest = MakeFolder("d", deepest);
    CNode* file = v.AddFile(deepest, "deep.JPG", 9);
    v.CountFiles();
    EXPECT_EQ(v.root->Statistics().nFileCount, 1u);

    // The top of the chain is the root's only child, so ticking it must make the root checked too.
    v.root->SetSubtreeCheck(v.root->GetFirstChild(), nullptr, kChecked);
    EXPECT_EQ(StateOf(v.root), kChecked);
    v.root->ToggleNodeCheck(file, v.root);
    EXPECT_EQ(StateOf(deepest), kUnchecked);
    EXPECT_EQ(StateOf(v.root), kUnchecked);
    file->GetRecord()->SetCheckState(kChecked);
    // The file is set behind the engine's back; the recompute must climb all 200000 levels to
    // bring the root back to checked.
    v.root->RecomputeFolderCheckStates(v.root);
    EXPECT_EQ(StateOf(v.root), kChecked);
}

TEST(CheckStatesTest, CountingStopsAtNodesWithoutRecordAndMarksNeedOne) {
    // Built by hand, without ResultViews, so that one node can be left without a record.
    CRootNode* root = AllocateRootNode();
    root->SetRecord(std::make_unique<TestRecord>("root", iFileInformation::kAttrFolder));
    CNode* bare = CreateNode();
    root->AddChild(bare);
    bare->AddChild(MakeFile("hidden below"));
    MakeFile("counted", root);
    // "hidden below" sits under the record-less node, so only "counted" is expected in the total.
    root->CountSubtreeFiles(root);
    EXPECT_EQ(root->Statistics().nFileCount, 1u);
    // A node without a record, or no node at all, marks nothing and answers 0.
    EXPECT_EQ(root->SetNodeMark(bare, 3), 0u);
    EXPECT_EQ(root->SetNodeMark(nullptr, 3), 0u);
    EXPECT_EQ(root->SetNodeMark(root->GetFirstChild(), 3), 1u);  // the record's own answer
    // The tree was made outside ResultViews, so it is freed here.
    DeleteRootNode(root);
}

struct CountingView : ICheckImageView {
    // Counts redraw requests so a test can tell how many operations asked for one.
    void RefreshCheckImages() override { ++refreshed; }
    int refreshed = 0;
};

TEST(CheckStatesTest, ViewWideTogglesRedrawTheLinkedTree) {
    ResultViews v;
    v.AddFile(v.root, "IMG.JPG", 1);
    v.CountFiles();
    v.BuildTypeView();
    v.BuildSearchView("IMG");
    CountingView view;
    v.root->SetViewLink(&view);
    v.root->ToggleNodeCheck(v.allFiles, v.root);
    v.root->ToggleTreeItemCheck(v.searchRoot, v.root, 1);
    v.root->ToggleNodeCheck(v.files[0], v.root);  // a file alone redraws nothing
    // A total of 2 leaves one redraw for each of the two view-wide toggles and none for the single
    // file.
    EXPECT_EQ(view.refreshed, 2);
}

}  // namespace
