// The file trees of the result tabs over a result built with the engine's node API: the
// shapes and orders of the path, by-type and search views, and ticks that reach every view,
// checked against the check-state invariant checker.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QSignalSpy>
#include <QTest>
#include <random>

#include "FileTreeFixture.h"
#include "TextFit.h"
#include "UiTestSupport.h"
#include "engine/fat/CFATFileAttribute.h"
#include "engine/ntfs/CNTFSFileProperties.h"
#include "support/MemoryStream.h"
#include "ui/controls/CFileNodeList.h"

namespace {

constexpr int kState = FileTreeModel::kCheckStateRole;

int StateOf(const QModelIndex& index) { return index.data(kState).toInt(); }

// Two partitions and the carved files: photos in folders, music, a document, an archive,
// files without an extension, an empty folder and a deep chain of folders.
struct PhotoResult {
    PhotoResult() {
        CNode* part = v.AddFolder(v.root, "Partition 1");
        CNode* dcim = v.AddFolder(part, "DCIM");
        CNode* canon = v.AddFolder(dcim, "100CANON");
        for (int i = 1; i <= 5; ++i) v.AddFile(canon, "IMG_000" + std::to_string(i) + ".JPG", 1000 + i);
        v.AddFile(canon, "IMG_0006.CR2", 20000);
        CNode* docs = v.AddFolder(part, "Docs");
        v.AddFile(docs, "report.DOC", 300);
        v.AddFile(docs, "notes", 40);
        v.AddFile(docs, "backup.ZIP", 5000);
        v.AddFolder(part, "Empty");
        CNode* deep = part;
        for (int level = 0; level < 12; ++level) deep = v.AddFolder(deep, "level" + std::to_string(level));
        v.AddFile(deep, "IMG_DEEP.PNG", 77);
        CNode* music = v.AddFolder(v.root, "Partition 2");
        v.AddFile(music, "song.MP3", 4000);
        v.AddFile(music, "IMG_cover.PNG", 900);
        CNode* raw = v.AddFolder(v.root, "All RAW Files");
        CNode* jpg = v.AddFolder(raw, "JPG");
        for (int i = 1; i <= 3; ++i) v.AddFile(jpg, "File00" + std::to_string(i) + ".JPG", 100 * i);
        v.CountFiles();
    }
    ResultViews v;
};

class FileTreeTest : public ::testing::Test {
protected:
    void TearDown() override { CDataBase::GetInstance()->m_nResultView = 0; }
};

TEST_F(FileTreeTest, ThePathViewShowsTheFoldersInTheOrderTheyWereAddedAndOpensItsRoot) {
    PhotoResult r;
    ThreeTrees trees(r.v.root);
    FileTreeModel& m = *trees.path.Model();
    EXPECT_EQ(Labels(m), std::vector<std::string>({"Result"}));
    const QModelIndex root = m.index(0, 0);
    EXPECT_EQ(Labels(m, root), std::vector<std::string>({"Partition 1", "Partition 2", "All RAW Files"}));
    const QModelIndex part = Child(m, root, "Partition 1");
    EXPECT_EQ(Labels(m, part), std::vector<std::string>({"DCIM", "Docs", "Empty", "level0"}));
    // Files get no item; an empty folder has no children to open.
    EXPECT_EQ(Labels(m, Child(m, part, "Docs")), std::vector<std::string>());
    EXPECT_FALSE(m.hasChildren(Child(m, part, "Empty")));
    // The single top item is selected and open.
    EXPECT_EQ(trees.path.Tree()->currentIndex(), root);
    EXPECT_TRUE(trees.path.Tree()->isExpanded(root));
    EXPECT_EQ(trees.path.View(), ResultView::kPath);
    // Rows are looked up both ways: parent() of a deep item leads back up to the top.
    QModelIndex deep = Child(m, part, "level0");
    for (int level = 1; level < 12; ++level) deep = Child(m, deep, "level" + std::to_string(level));
    ASSERT_TRUE(deep.isValid());
    int depth = 0;
    for (QModelIndex up = deep; up.isValid(); up = m.parent(up)) ++depth;
    EXPECT_EQ(depth, 14);
}

TEST_F(FileTreeTest, TheTypeViewGroupsFilesByCategoryAndExtension) {
    PhotoResult r;
    ThreeTrees trees(r.v.root);
    FileTreeModel& m = *trees.type.Model();
    EXPECT_EQ(Labels(m), std::vector<std::string>({"All Files"}));
    const QModelIndex all = m.index(0, 0);
    std::vector<std::string> categories = Labels(m, all);
    std::sort(categories.begin(), categories.end());
    EXPECT_EQ(categories, std::vector<std::string>({"Archive", "Multimedia", "Office", "Other Files", "Picture"}));
    std::vector<std::string> pictures = Labels(m, Child(m, all, "Picture"));
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures, std::vector<std::string>({".CR2", ".JPG", ".PNG"}));
    EXPECT_EQ(Labels(m, Child(m, all, "Other Files")), std::vector<std::string>({"Folder1"}));
    // A group counts the files with its extension wherever they lie.
    CNode* jpg = m.NodeOf(Child(m, Child(m, all, "Picture"), ".JPG"));
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(jpg->GetRecord()->GetFileCount(), 8u);
    EXPECT_EQ(r.v.FilesOf(jpg).size(), 8u);
    // Categories, groups and the all-files node have their icons.
    EXPECT_EQ(m.IconIdOf(m.NodeOf(all)), 207);
    EXPECT_EQ(m.IconIdOf(m.NodeOf(Child(m, all, "Picture"))), 205);
    EXPECT_EQ(m.IconIdOf(jpg), FileTreeModel::kShellFileIcon);
    EXPECT_EQ(m.IconIdOf(m.NodeOf(Child(m, all, "Other Files"))), 202);
    EXPECT_FALSE(all.data(Qt::DecorationRole).isNull());
}

TEST_F(FileTreeTest, OtherFilesArePagedByFourHundredWithTheFirstPageOneShort) {
    struct Case {
        int files;
        std::vector<std::string> pages;  // as shown, top to bottom
        std::vector<uint32_t> counts;    // files of each page shown
    } cases[] = {
        {1, {"Folder1"}, {1}},
        {399, {"Folder1"}, {399}},
        {400, {"Folder2", "Folder1"}, {1, 399}},
        {799, {"Folder2", "Folder1"}, {400, 399}},
        {800, {"Folder3", "Folder2", "Folder1"}, {1, 400, 399}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        ResultViews v;
        CNode* folder = v.AddFolder(v.root, "data");
        for (int i = 0; i < c.files; ++i) v.AddFile(folder, "chunk" + std::to_string(i) + ".DAT", 10);
        v.CountFiles();
        CFileTreeCtrl tree;
        tree.BuildTypeTree(v.root);
        FileTreeModel& m = *tree.Model();
        const QModelIndex other = Child(m, m.index(0, 0), "Other Files");
        ASSERT_TRUE(other.isValid());
        EXPECT_EQ(Labels(m, other), c.pages);
        for (size_t p = 0; p < c.pages.size(); ++p) {
            CNode* page = m.NodeOf(m.index(int(p), 0, other));
            EXPECT_EQ(page->GetRecord()->GetFileCount(), c.counts[p]);
            EXPECT_EQ(v.FilesOf(page).size(), c.counts[p]);
        }
        tree.ClearTree();
    }
}

TEST_F(FileTreeTest, SearchHitsArePagedByTwoHundredInAscendingOrder) {
    struct Case {
        int hits;
        std::vector<std::string> pages;
    } cases[] = {
        {0, {}},
        {1, {"Folder1"}},
        {200, {"Folder1"}},
        {201, {"Folder1", "Folder2"}},
        {450, {"Folder1", "Folder2", "Folder3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hits);
        ResultViews v;
        CNode* folder = v.AddFolder(v.root, "DCIM");
        for (int i = 0; i < c.hits; ++i) v.AddFile(folder, "IMG_" + std::to_string(i) + ".JPG", 10);
        for (int i = 0; i < 30; ++i) v.AddFile(folder, "img_" + std::to_string(i) + ".jpg", 10);  // case differs
        v.CountFiles();
        CFileTreeCtrl tree;
        EXPECT_EQ(tree.BuildSearchTree(v.root, "IMG"), c.hits > 0);
        FileTreeModel& m = *tree.Model();
        if (c.hits == 0) {
            EXPECT_EQ(m.rowCount(), 0);
            EXPECT_EQ(tree.GetSearchRoot(), nullptr);
            continue;
        }
        EXPECT_EQ(Labels(m), std::vector<std::string>({"Found Files"}));
        EXPECT_EQ(Labels(m, m.index(0, 0)), c.pages);
        EXPECT_EQ(tree.GetSearchHitCount(), uint32_t(c.hits));
        // The last page holds what the first ones leave.
        const uint32_t last = uint32_t(c.hits - 1) / 200 + 1;
        EXPECT_EQ(c.pages.back(), "Folder" + std::to_string(last));
    }
    // An empty text makes every file a hit.
    PhotoResult r;
    CFileTreeCtrl tree;
    EXPECT_TRUE(tree.BuildSearchTree(r.v.root, ""));
    EXPECT_EQ(tree.GetSearchHitCount(), uint32_t(r.v.files.size()));
}

TEST_F(FileTreeTest, ATickOnAnyTreeReachesEveryTreeAndTheStatusSignal) {
    PhotoResult r;
    ThreeTrees trees(r.v.root);
    ASSERT_TRUE(trees.search.BuildSearchTree(r.v.root, "IMG"));
    AdoptViews(r.v, trees);
    ASSERT_EQ(CheckInvariants::Check(r.v), "");
    for (CFileTreeCtrl* t : {&trees.path, &trees.type, &trees.search}) t->Tree()->expandAll();

    QSignalSpy pathRows(trees.path.Model(), &QAbstractItemModel::dataChanged);
    QSignalSpy typeRows(trees.type.Model(), &QAbstractItemModel::dataChanged);
    QSignalSpy searchRows(trees.search.Model(), &QAbstractItemModel::dataChanged);
    QSignalSpy checked(&trees.type, &CFileTreeCtrl::filesChecked);

    // "All Files" in the type tab ticks everything.
    FileTreeModel& tm = *trees.type.Model();
    ClickBox(trees.type, tm.index(0, 0));
    EXPECT_EQ(checked.count(), 1);
    EXPECT_EQ(CheckInvariants::Check(r.v), "");
    EXPECT_EQ(r.v.root->Statistics().nCheckedFileCount, uint32_t(r.v.files.size()));
    EXPECT_GT(pathRows.count(), 0);
    EXPECT_GT(typeRows.count(), 0);
    EXPECT_GT(searchRows.count(), 0);
    // An empty folder holds nothing to tick, so it and the folders above it stay partly ticked.
    FileTreeModel& pm = *trees.path.Model();
    EXPECT_EQ(StateOf(Child(pm, pm.index(0, 0), "Partition 2")), 2);
    EXPECT_EQ(StateOf(Child(pm, pm.index(0, 0), "Partition 1")), 1);
    EXPECT_EQ(StateOf(trees.search.Model()->index(0, 0)), 2);
    EXPECT_EQ(StateOf(tm.index(0, 0)), 2);

    // A folder of the path tab unticked: the folder, its partition partly, the groups of its
    // files partly, the search pages that hold its photos.
    const QModelIndex part = Child(pm, pm.index(0, 0), "Partition 1");
    const QModelIndex dcim = Child(pm, part, "DCIM");
    pathRows.clear();
    ClickBox(trees.path, dcim);
    EXPECT_EQ(CheckInvariants::Check(r.v), "");
    EXPECT_EQ(StateOf(dcim), 0);
    EXPECT_EQ(StateOf(Child(pm, dcim, "100CANON")), 0);
    EXPECT_EQ(StateOf(part), 1);
    EXPECT_EQ(StateOf(pm.index(0, 0)), 1);
    EXPECT_EQ(StateOf(Child(tm, Child(tm, tm.index(0, 0), "Picture"), ".CR2")), 0);
    EXPECT_EQ(StateOf(Child(tm, tm.index(0, 0), "Picture")), 1);
    EXPECT_EQ(StateOf(trees.search.Model()->index(0, 0)), 1);
    // Only the rows whose state changed are reported.
    int rows = 0;
    for (const QList<QVariant>& call : pathRows) rows += call[1].toModelIndex().row() - call[0].toModelIndex().row() + 1;
    EXPECT_EQ(rows, 2) << "DCIM and 100CANON; Partition 1 and the root were partly ticked already";

    // A search page.
    FileTreeModel& sm = *trees.search.Model();
    QSignalSpy searchChecked(&trees.search, &CFileTreeCtrl::filesChecked);
    ClickBox(trees.search, sm.index(0, 0, sm.index(0, 0)));
    EXPECT_EQ(searchChecked.count(), 1);
    EXPECT_EQ(CheckInvariants::Check(r.v), "");
    EXPECT_EQ(StateOf(dcim), 2);
}

TEST_F(FileTreeTest, SeededClicksOnAllThreeTreesKeepTheViewsConsistent) {
    for (uint32_t seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        PhotoResult r;
        // Enough other files for two pages and hits for two search pages.
        CNode* extra = r.v.AddFolder(r.v.root, "Extra");
        for (int i = 0; i < 420; ++i) r.v.AddFile(extra, (i % 2 ? "IMG_x" : "part") + std::to_string(i), 3);
        r.v.CountFiles();
        ThreeTrees trees(r.v.root);
        ASSERT_TRUE(trees.search.BuildSearchTree(r.v.root, "IMG"));
        AdoptViews(r.v, trees);
        ASSERT_EQ(r.v.typePages.size(), 2u);
        ASSERT_EQ(r.v.searchPages.size(), 2u);
        std::mt19937 random(seed);
        for (int click = 0; click < 60; ++click) {
            CFileTreeCtrl* tree = click % 3 == 0 ? &trees.path : click % 3 == 1 ? &trees.type : &trees.search;
            tree->Tree()->expandAll();
            std::vector<QModelIndex> items;
            std::vector<QModelIndex> pending{QModelIndex()};
            while (!pending.empty()) {
                const QModelIndex parent = pending.back();
                pending.pop_back();
                for (int row = 0; row < tree->Model()->rowCount(parent); ++row) {
                    items.push_back(tree->Model()->index(row, 0, parent));
                    pending.push_back(items.back());
                }
            }
            const QModelIndex item = items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random)];
            const std::string what = item.data().toString().toStdString();
            ClickBox(*tree, item);
            const std::string broken = CheckInvariants::Check(r.v);
            ASSERT_EQ(broken, "") << "click " << click << " on " << what;
            // Every tree shows what the nodes hold.
            for (CFileTreeCtrl* t : {&trees.path, &trees.type, &trees.search})
                for (const QModelIndex& shown : {t->Model()->index(0, 0)})
                    EXPECT_EQ(StateOf(shown), t->Model()->NodeOf(shown)->GetRecord()->GetCheckState());
        }
    }
}

TEST_F(FileTreeTest, SpaceTogglesTheSelectedItemOnceHoweverLongItIsHeld) {
    PhotoResult r;
    ThreeTrees trees(r.v.root);
    CTreeCtrlPlus* view = trees.path.Tree();
    FileTreeModel& m = *trees.path.Model();
    const QModelIndex docs = Child(m, Child(m, m.index(0, 0), "Partition 1"), "Docs");
    view->setCurrentIndex(docs);
    view->setFocus();
    QTest::keyPress(view, Qt::Key_Space);
    EXPECT_EQ(StateOf(docs), 0) << "nothing happens until the key is let go";
    QTest::keyRelease(view, Qt::Key_Space);
    EXPECT_EQ(StateOf(docs), 2);
    // Held down: the repeats come as pressed-and-released pairs marked as repeats.
    for (int i = 0; i < 5; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(view, &press);
        QApplication::sendEvent(view, &release);
    }
    EXPECT_EQ(StateOf(docs), 2);
    QTest::keyRelease(view, Qt::Key_Space);
    EXPECT_EQ(StateOf(docs), 0);
    EXPECT_EQ(view->currentIndex(), docs) << "the selection stays";
}

TEST_F(FileTreeTest, AClickBesideTheBoxSelectsWithoutTicking) {
    PhotoResult r;
    ThreeTrees trees(r.v.root);
    CTreeCtrlPlus* view = trees.path.Tree();
    FileTreeModel& m = *trees.path.Model();
    const QModelIndex part = Child(m, m.index(0, 0), "Partition 2");
    const QRect box = view->CheckBoxRect(part);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(box.right() + 30, box.center().y()));
    EXPECT_EQ(view->currentIndex(), part);
    EXPECT_EQ(StateOf(part), 0);
    ClickBox(trees.path, part);
    EXPECT_EQ(StateOf(part), 2);
    EXPECT_EQ(view->currentIndex(), part);
}

// Rebuilding the views over a result whose files are already ticked shows the folders and
// groups as their files are, not unticked.
TEST_F(FileTreeTest, ViewsBuiltOverTickedFilesShowTheTicks) {
    PhotoResult r;
    CNode* photo = r.v.files.front();  // IMG_0001.JPG in 100CANON
    r.v.root->SetSubtreeCheck(photo, nullptr, 2);
    ThreeTrees trees(r.v.root);
    AdoptViews(r.v, trees);
    EXPECT_EQ(CheckInvariants::Check(r.v), "");
    FileTreeModel& m = *trees.path.Model();
    EXPECT_EQ(StateOf(m.index(0, 0)), 1);
    FileTreeModel& tm = *trees.type.Model();
    const QModelIndex jpg = Child(tm, Child(tm, tm.index(0, 0), "Picture"), ".JPG");
    EXPECT_EQ(tm.NodeOf(jpg)->GetRecord()->GetCheckedCount(), 1u);
    EXPECT_EQ(StateOf(jpg), 1);
    // Built again over the same result, the views agree once more.
    trees.type.BuildTypeTree(r.v.root);
    trees.path.SetRootNode(r.v.root);
    AdoptViews(r.v, trees);
    EXPECT_EQ(CheckInvariants::Check(r.v), "");
}

// The tree acts by the view it was built for, not by a page-wide "current view": a path
// tree built while the search tab was the last one shown still ticks folders as folders.
TEST_F(FileTreeTest, EachTreeActsByItsOwnViewWhateverTabWasShownLast) {
    PhotoResult r;
    CDataBase::GetInstance()->m_nResultView = 2;
    ThreeTrees trees(r.v.root);
    ASSERT_TRUE(trees.search.BuildSearchTree(r.v.root, "IMG"));
    AdoptViews(r.v, trees);
    FileTreeModel& m = *trees.path.Model();
    const QModelIndex part = Child(m, m.index(0, 0), "Partition 2");
    ClickBox(trees.path, part);
    EXPECT_EQ(StateOf(part), 2);
    EXPECT_EQ(r.v.root->Statistics().nCheckedFileCount, 2u);
    EXPECT_EQ(CheckInvariants::Check(r.v), "");
    EXPECT_EQ(trees.path.View(), ResultView::kPath);
    EXPECT_EQ(trees.type.View(), ResultView::kType);
    EXPECT_EQ(trees.search.View(), ResultView::kSearch);
}

TEST_F(FileTreeTest, ClearingATreeDropsItsViewNodesAndTheFilesLinksToThem) {
    PhotoResult r;
    ThreeTrees trees(r.v.root);
    CFileTreeCtrl& type = trees.type;
    EXPECT_NE(r.v.files.front()->GetGroupNode(), nullptr);
    ClickBox(type, type.Model()->index(0, 0));
    EXPECT_EQ(r.v.root->GetViewLink(), &trees.path);
    trees.path.ClearTree();
    EXPECT_EQ(r.v.root->GetViewLink(), nullptr) << "the result no longer calls back into the cleared tree";
    type.ClearTree();
    EXPECT_EQ(type.Model()->rowCount(), 0);
    EXPECT_EQ(type.GetAllFilesNode(), nullptr);
    for (CNode* f : r.v.files) EXPECT_EQ(f->GetGroupNode(), nullptr);
}

TEST_F(FileTreeTest, TheCheckImagesAreDrawnFromTheTreeBitmap) {
    PhotoResult r;
    ThreeTrees trees(r.v.root);
    CTreeCtrlPlus* view = trees.path.Tree();
    ASSERT_TRUE(view->HasStateImages());
    FileTreeModel& m = *trees.path.Model();
    const QModelIndex part = Child(m, m.index(0, 0), "Partition 2");
    ClickBox(trees.path, part);
    const QRect box = view->CheckBoxRect(part);
    const QRect rootBox = view->CheckBoxRect(m.index(0, 0));
    const QImage shot = view->viewport()->grab().toImage();
    // The red of the bitmap is transparent; the ticked box has a blue tick inside a white box.
    bool blue = false, red = false;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = PixelAt(shot, x, y);
            blue |= c.blue() > 150 && c.red() < 80;
            red |= c.red() > 200 && c.green() < 50 && c.blue() < 50;
        }
    EXPECT_TRUE(blue);
    EXPECT_FALSE(red);
    // The partly checked root: a filled square in the middle of its box.
    const QColor middle = PixelAt(shot, rootBox.left() + 8, rootBox.center().y());
    EXPECT_GT(middle.blue(), 150);
    EXPECT_LT(middle.red(), 80);
    SaveScreenshot(trees.path, "file_tree_path");
}

// In a tree as narrow as the page's (220 pixels) every name is shown whole: the column is as
// wide as its widest item and the tree scrolls sideways. The selected row's band runs behind
// its check box as behind its name.
TEST_F(FileTreeTest, LongNamesShowWholeAndTheTreeScrollsSideways) {
    PhotoResult r;
    CNode* card = r.v.AddFolder(r.v.root, "(FAT32)CANON_DC_WITH_A_LONG_LABEL(1520.00 GB)");
    CNode* deep = r.v.AddFolder(card, "A folder with a rather long name of its own");
    r.v.AddFile(deep, "IMG_0100.JPG", 100);
    r.v.CountFiles();
    ThreeTrees trees(r.v.root);
    for (CFileTreeCtrl* tree : {&trees.path, &trees.type}) {
        CTreeCtrlPlus* view = tree->Tree();
        tree->resize(220, 400);
        view->expandAll();
        QCoreApplication::processEvents();
        FileTreeModel& m = *tree->Model();
        std::vector<QModelIndex> items;
        std::vector<QModelIndex> todo{QModelIndex()};
        while (!todo.empty()) {
            const QModelIndex parent = todo.back();
            todo.pop_back();
            for (int row = 0; row < m.rowCount(parent); ++row) {
                items.push_back(m.index(row, 0, parent));
                todo.push_back(items.back());
            }
        }
        int widest = 0;
        for (const QModelIndex& index : items) {
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.font = view->font();
            option.decorationSize = view->iconSize();
            const int needed = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
            const QRect shown = view->visualRect(index);
            EXPECT_GE(shown.width(), needed) << index.data().toString().toStdString();
            widest = std::max(widest, shown.right() + 1);
        }
        // The path view's long names and deep folders are wider than the tree; the type
        // view's short groups fit and need no scroll bar.
        const bool wide = tree == &trees.path;
        EXPECT_EQ(widest > view->viewport()->width(), wide);
        EXPECT_EQ(view->horizontalScrollBar()->isVisible(), wide);
        EXPECT_GE(view->horizontalScrollBar()->maximum(), widest - view->viewport()->width());
        EXPECT_EQ(JoinProblems(TextFitProblems(*tree)), "");
        SaveScreenshot(*tree, tree == &trees.path ? "file_tree_narrow_path" : "file_tree_narrow_type");
    }

    CTreeCtrlPlus* view = trees.path.Tree();
    FileTreeModel& m = *trees.path.Model();
    const QModelIndex top = m.index(0, 0);
    const QModelIndex label = Child(m, top, "(FAT32)CANON_DC_WITH_A_LONG_LABEL(1520.00 GB)");
    ASSERT_TRUE(label.isValid());
    view->setCurrentIndex(label);
    const QImage shot = view->viewport()->grab().toImage();
    const QRect box = view->CheckBoxRect(label);
    const QRect item = view->visualRect(label);
    const QColor band = PixelAt(shot, std::min(item.right(), view->viewport()->width() - 1) - 2, item.center().y());
    EXPECT_NE(band, QColor(Qt::white));
    // Above the box and to its left, where the bitmap is transparent, the band shows.
    EXPECT_EQ(PixelAt(shot, box.left() + 1, box.top() + 1), band);
    EXPECT_EQ(PixelAt(shot, box.left(), box.center().y()), band);
    EXPECT_EQ(PixelAt(shot, box.right(), box.top() + 1), band);
    SaveScreenshot(trees.path, "file_tree_narrow_selected");
}

}  // namespace

namespace {

// A found file of the NTFS or FAT tree builder, as found or after a save and a load of the
// scan state, in a folder of the result.
enum class Found { kNtfs, kFat, kNtfsLoaded, kFatLoaded };

std::unique_ptr<iFileInformation> FoundRecord(Found kind, const std::string& name) {
    std::unique_ptr<iFileInformation> made;
    if (kind == Found::kNtfs || kind == Found::kNtfsLoaded) {
        auto ntfs = std::make_unique<CNTFSFileProperties>();
        ntfs->SetName(name.c_str());
        made = std::move(ntfs);
    } else {
        auto fat = std::make_unique<CFATFileAttribute>();
        fat->SetName(name.c_str());
        made = std::move(fat);
    }
    if (kind == Found::kNtfs || kind == Found::kFat) return made;
    MemoryStream stream;
    made->Save(stream);
    std::unique_ptr<iFileInformation> loaded;
    if (kind == Found::kNtfsLoaded)
        loaded = std::make_unique<CNTFSFileProperties>();
    else
        loaded = std::make_unique<CFATFileAttribute>();
    loaded->Load(stream);
    return loaded;
}

// NTFS keeps a name's case, so a result holds ".jpg", ".Jpg" and ".JPG" pictures side by
// side, with FAT ones (whose extension reads in capitals) and carved ones. Each extension
// makes one group whatever its case, named in capitals; the names keep their own case; the
// group lists and ticks every file of its extension, scanned or loaded from a saved scan.
TEST_F(FileTreeTest, OneGroupPerExtensionWhateverItsCaseAndTheNamesKeepTheirs) {
    struct Case { Found kind; const char* name; const char* shown; const char* group; };
    const Case cases[] = {
        {Found::kNtfs, "holiday.jpg", "holiday.jpg", ".JPG"},
        {Found::kNtfs, "IMG_0001.JPG", "IMG_0001.JPG", ".JPG"},
        {Found::kNtfs, "Beach.Jpg", "Beach.Jpg", ".JPG"},
        {Found::kNtfsLoaded, "saved.jpg", "saved.jpg", ".JPG"},
        {Found::kFat, "card.jpg", "card.JPG", ".JPG"},
        {Found::kFatLoaded, "CARD2.JPG", "CARD2.JPG", ".JPG"},
        {Found::kNtfs, "logo.png", "logo.png", ".PNG"},
        {Found::kNtfsLoaded, "ICON.PNG", "ICON.PNG", ".PNG"},
        {Found::kFat, "scan.bmp", "scan.BMP", ".BMP"},
    };
    ResultViews v;
    CNode* folder = v.AddFolder(v.root, "photos");
    for (const Case& c : cases) {
        CNode* file = CreateNode();
        file->SetRecord(FoundRecord(c.kind, c.name));
        folder->AddChild(file);
        v.files.push_back(file);
    }
    CNode* carved = v.AddFile(v.AddFolder(v.root, "All RAW Files"), "File001.JPG", 10);
    static_cast<TestRecord*>(carved->GetRecord())->SetCategory(kCategoryPicture);
    v.CountFiles();
    ThreeTrees trees(v.root);
    AdoptViews(v, trees);
    ASSERT_EQ(CheckInvariants::Check(v), "");
    FileTreeModel& tm = *trees.type.Model();
    trees.type.Tree()->expandAll();
    const QModelIndex picture = Child(tm, tm.index(0, 0), "Picture");
    std::vector<std::string> groups = Labels(tm, picture);
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, std::vector<std::string>({".BMP", ".JPG", ".PNG"}));

    // Each file counts in its group, keeps its name, and is listed when its group is shown.
    CFileNodeList pane;
    pane.resize(700, 400);
    for (size_t i = 0; i < std::size(cases); ++i) {
        CNode* file = v.files[i];
        EXPECT_STREQ(file->GetRecord()->GetName(), cases[i].shown) << cases[i].name;
        ASSERT_NE(file->GetGroupNode(), nullptr) << cases[i].name;
        EXPECT_EQ(std::string(NodeKey(file->GetGroupNode())), cases[i].group) << cases[i].name;
    }
    CNode* jpg = carved->GetGroupNode();
    ASSERT_EQ(NodeKey(jpg), ".JPG");
    EXPECT_EQ(jpg->GetRecord()->GetFileCount(), 7u);
    pane.ShowTypeGroupOf(v.root, jpg, 0);
    std::vector<std::string> listed;
    for (int row = 0; row < pane.RowCount(); ++row) listed.push_back(pane.NodeAt(row)->GetRecord()->GetName());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, std::vector<std::string>({"Beach.Jpg", "CARD2.JPG", "File001.JPG", "IMG_0001.JPG", "card.JPG",
                                                "holiday.jpg", "saved.jpg"}));
    pane.ReleaseTree();

    // A tick on the group reaches all its files and no other.
    ClickBox(trees.type, Child(tm, picture, ".JPG"));
    EXPECT_EQ(CheckInvariants::Check(v), "");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(v.files[i]->GetRecord()->GetCheckState(), std::string(cases[i].group) == ".JPG" ? 2 : 0)
            << cases[i].name;
    EXPECT_EQ(StateOf(Child(tm, picture, ".JPG")), 2);
    EXPECT_EQ(StateOf(picture), 1);
    ClickBox(trees.type, Child(tm, picture, ".PNG"));
    ClickBox(trees.type, Child(tm, picture, ".BMP"));
    EXPECT_EQ(CheckInvariants::Check(v), "");
    EXPECT_EQ(StateOf(picture), 2);
    EXPECT_EQ(v.root->Statistics().nCheckedFileCount, uint32_t(std::size(cases)) + 1);
}

}  // namespace
