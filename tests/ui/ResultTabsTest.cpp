// The result tabs: the tab strip with its buttons and search box, the result containers
// with their fixed-width tree column, and the trees filling the panes beside them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "FileTreeFixture.h"
#include "UiTestSupport.h"
#include "ui/app/Resources.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CEditPlus.h"
#include "ui/controls/CExSplitterWnd.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileNodeModel.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CFileSelectCtrlContainer.h"
#include "ui/controls/CTabCtrlPlus.h"

namespace {

// A small result: two partitions with photos in folders, documents and other files.
struct SmallResult {
    SmallResult() {
        CNode* part = v.AddFolder(v.root, "Partition 1");
        CNode* dcim = v.AddFolder(part, "DCIM");
        for (int i = 1; i <= 6; ++i) v.AddFile(dcim, "IMG_000" + std::to_string(i) + ".JPG", 2000 * i);
        CNode* docs = v.AddFolder(part, "Docs");
        v.AddFile(docs, "letter.DOC", 500);
        v.AddFile(docs, "data", 10);
        CNode* second = v.AddFolder(v.root, "Partition 2");
        v.AddFile(second, "IMG_0100.PNG", 700);
        v.AddFile(second, "clip.MP4", 90000);
        v.CountFiles();
    }
    ResultViews v;
};

// The tab strip with its three result containers, built and linked as the page does.
struct Tabs {
    explicit Tabs(CRootNode* root) {
        strip.resize(900, 520);
        for (auto*& c : containers) {
            c = new CFileSelectCtrlContainer();
            strip.AddWindow(c);
        }
        CFileTreeCtrl* trees[3] = {Tree(0), Tree(1), Tree(2)};
        for (CFileTreeCtrl* t : trees) {
            t->SetViewTrees(trees[0], trees[1], trees[2]);
            t->Tree()->InitStateImages();
        }
        strip.AddTab("Path", 0);
        strip.SelectTab(0);
        strip.AddTab("Type", 1);
        strip.show();
        Tree(0)->SetRootNode(root);
        Tree(1)->BuildTypeTree(root);
        LinkPanes();
    }
    CFileTreeCtrl* Tree(int i) const { return containers[i]->GetTree(); }
    CFileNodeList* Pane(int i) const { return containers[i]->GetFileList(); }
    void LinkPanes() {
        for (auto* c : containers) c->GetFileList()->SetTrees(Tree(0)->Link(), Tree(1)->Link(), Tree(2)->Link());
    }
    void Click(QPoint at) { QTest::mouseClick(&strip, Qt::LeftButton, {}, at); }

    CTabCtrlPlus strip;
    CFileSelectCtrlContainer* containers[3] = {};
};

class ResultTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db->m_nResultView = 0;
        db->m_bThumbnailView = 0;
    }
    void TearDown() override {
        db->m_nResultView = 0;
        db->m_bThumbnailView = 0;
    }
    CDataBase* db = CDataBase::GetInstance();
};

TEST_F(ResultTabsTest, TabsAreEightyFivePixelsWideExceptTheClosableSearchTab) {
    SmallResult r;
    Tabs t(r.v.root);
    ASSERT_EQ(t.strip.TabCount(), 2);
    EXPECT_EQ(t.strip.Tab(0).rect, QRect(0, 0, 85, 21));
    EXPECT_EQ(t.strip.Tab(1).rect, QRect(84, 0, 85, 21)) << "neighbours overlap by one pixel";
    EXPECT_FALSE(t.strip.Tab(0).closable);
    t.strip.AddTab("Search", 2);
    const TabItem& search = t.strip.Tab(2);
    EXPECT_TRUE(search.closable);
    EXPECT_EQ(search.rect.left(), 169);
    EXPECT_EQ(search.rect.width(), QFontMetrics(ui::MakeFont("Arial", 16, 400)).horizontalAdvance("Search") + 50);
    EXPECT_EQ(search.closeRect, QRect(search.rect.right() + 1 - 20 + 1 - 2, 1, 18, 19));
    // A tab for a window that was never registered is not added.
    t.strip.AddTab("Other", 7);
    EXPECT_EQ(t.strip.TabCount(), 3);
}

TEST_F(ResultTabsTest, ClickingATabShowsItsContainerAndReportsTheChangeOnce) {
    SmallResult r;
    Tabs t(r.v.root);
    QSignalSpy changed(&t.strip, &CTabCtrlPlus::viewTabChanged);
    t.Click(QPoint(40, 10));
    EXPECT_EQ(changed.count(), 0) << "the selected tab was clicked";
    t.Click(QPoint(120, 10));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(t.strip.GetSelectedTab(), 1);
    EXPECT_EQ(t.strip.GetSelectedWindow(), t.containers[1]);
    EXPECT_TRUE(t.containers[1]->isVisible());
    EXPECT_FALSE(t.containers[0]->isVisible());
    EXPECT_EQ(t.containers[1]->geometry(), QRect(1, 21, 898, 498));
}

TEST_F(ResultTabsTest, TheSearchTabClosesOnlyWhenTheCloseBoxIsPressedAndReleased) {
    SmallResult r;
    Tabs t(r.v.root);
    ASSERT_TRUE(t.Tree(2)->BuildSearchTree(r.v.root, "IMG"));
    t.strip.AddTab("Search", 2);
    t.strip.SelectTab(2);
    t.strip.SearchBox()->setText("IMG");
    QSignalSpy changed(&t.strip, &CTabCtrlPlus::viewTabChanged);
    const QPoint close = t.strip.Tab(2).closeRect.center();
    // Pressed on the box, let go elsewhere: the tab stays and its box is drawn unpressed.
    QTest::mousePress(&t.strip, Qt::LeftButton, {}, close);
    EXPECT_TRUE(t.strip.Tab(2).closePressed);
    QTest::mouseRelease(&t.strip, Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_EQ(t.strip.TabCount(), 3);
    EXPECT_FALSE(t.strip.Tab(2).closePressed);
    EXPECT_EQ(changed.count(), 0);
    // Pressed and released on the box: "Path" shows and the search box empties.
    QTest::mousePress(&t.strip, Qt::LeftButton, {}, close);
    QTest::mouseRelease(&t.strip, Qt::LeftButton, {}, close);
    EXPECT_EQ(t.strip.TabCount(), 2);
    EXPECT_EQ(t.strip.GetSelectedTab(), 0);
    EXPECT_TRUE(t.containers[0]->isVisible());
    EXPECT_EQ(t.strip.SearchBox()->text(), "");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ResultTabsTest, TheSearchButtonAndReturnSearchWithoutTrailingSpaces) {
    SmallResult r;
    Tabs t(r.v.root);
    QSignalSpy searched(&t.strip, &CTabCtrlPlus::searchRequested);
    QSignalSpy preview(&t.strip, &CTabCtrlPlus::previewRequested);
    t.strip.SearchBox()->setText("  IMG 0 \t ");
    QTest::mouseClick(t.strip.SearchButton(), Qt::LeftButton);
    ASSERT_EQ(searched.count(), 1);
    EXPECT_EQ(searched[0][0].toString(), "  IMG 0");
    QTest::keyClick(t.strip.SearchBox(), Qt::Key_Return);
    EXPECT_EQ(searched.count(), 2);
    QTest::mouseClick(t.strip.PreviewButton(), Qt::LeftButton);
    EXPECT_EQ(preview.count(), 1);
    // The strip's controls sit where the page expects them.
    EXPECT_EQ(t.strip.ThumbnailButton()->pos(), QPoint(900 - 56, 0));
    EXPECT_EQ(t.strip.ListButton()->pos(), QPoint(900 - 30, 0));
    EXPECT_EQ(t.strip.PreviewButton()->pos(), QPoint(900 - 170, 0));
    EXPECT_EQ(t.strip.SearchBox()->geometry(), QRect(350, 1, 200, 14));
    EXPECT_EQ(t.strip.SearchButton()->pos(), QPoint(560, 2));
}

TEST_F(ResultTabsTest, TheDisabledViewButtonMarksTheViewOnShow) {
    SmallResult r;
    Tabs t(r.v.root);
    EXPECT_FALSE(t.strip.ListButton()->isEnabled());
    EXPECT_TRUE(t.strip.ThumbnailButton()->isEnabled());
    QTest::mouseClick(t.strip.ThumbnailButton(), Qt::LeftButton);
    EXPECT_FALSE(t.strip.ThumbnailButton()->isEnabled());
    EXPECT_TRUE(t.strip.ListButton()->isEnabled());
    EXPECT_EQ(db->m_bThumbnailView, 1);
    EXPECT_EQ(t.Pane(0)->GetViewKind(), CFileNodeList::kThumbnailView);
    QTest::mouseClick(t.strip.ListButton(), Qt::LeftButton);
    EXPECT_EQ(db->m_bThumbnailView, 0);
    EXPECT_EQ(t.Pane(0)->GetViewKind(), CFileNodeList::kListView);
    EXPECT_FALSE(t.strip.ListButton()->isEnabled());
}

TEST_F(ResultTabsTest, SelectingAnItemFillsThePaneOfItsOwnContainer) {
    SmallResult r;
    Tabs t(r.v.root);
    ASSERT_TRUE(t.Tree(2)->BuildSearchTree(r.v.root, "IMG"));
    t.LinkPanes();
    // The path tree selects the result root: the pane lists the two partitions.
    EXPECT_EQ(t.Pane(0)->RowCount(), 2);
    FileTreeModel& pm = *t.Tree(0)->Model();
    t.Tree(0)->Tree()->setCurrentIndex(Child(pm, Child(pm, pm.index(0, 0), "Partition 1"), "DCIM"));
    EXPECT_EQ(t.Pane(0)->RowCount(), 6);
    // Type: a category lists nothing, an extension group its files wherever they lie.
    FileTreeModel& tm = *t.Tree(1)->Model();
    const QModelIndex picture = Child(tm, tm.index(0, 0), "Picture");
    t.Tree(1)->Tree()->setCurrentIndex(picture);
    EXPECT_EQ(t.Pane(1)->RowCount(), 0);
    t.Tree(1)->Tree()->expand(picture);
    t.Tree(1)->Tree()->setCurrentIndex(Child(tm, picture, ".JPG"));
    EXPECT_EQ(t.Pane(1)->RowCount(), 6);
    // Search: "Found Files" lists nothing, a page its hits.
    FileTreeModel& sm = *t.Tree(2)->Model();
    EXPECT_EQ(t.Tree(2)->Tree()->currentIndex(), sm.index(0, 0));
    EXPECT_EQ(t.Pane(2)->RowCount(), 0);
    t.Tree(2)->Tree()->setCurrentIndex(sm.index(0, 0, sm.index(0, 0)));
    EXPECT_EQ(t.Pane(2)->RowCount(), 7);
    // The other panes kept what their own trees chose.
    EXPECT_EQ(t.Pane(0)->RowCount(), 6);
    EXPECT_EQ(t.Pane(1)->RowCount(), 6);
}

TEST_F(ResultTabsTest, ATickInTheTreeRepaintsThePaneAndSetsItsHeaderBox) {
    SmallResult r;
    Tabs t(r.v.root);
    FileTreeModel& pm = *t.Tree(0)->Model();
    const QModelIndex dcim = Child(pm, Child(pm, pm.index(0, 0), "Partition 1"), "DCIM");
    t.Tree(0)->Tree()->setCurrentIndex(dcim);
    CListHeader* header = t.Pane(0)->ListView()->Header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetCheckState(), 0);
    ClickBox(*t.Tree(0), dcim);
    EXPECT_EQ(header->GetCheckState(), 2);
    EXPECT_EQ(t.Pane(0)->HeaderCheckState(), 2) << "the state the header paints";
    const QModelIndex firstRow = t.Pane(0)->Model()->index(0, 0);
    EXPECT_EQ(firstRow.data(CFileNodeModel::kCheckStateRole).toInt(), 2) << "the pane's rows show the tick";
    ClickBox(*t.Tree(0), dcim);
    EXPECT_EQ(header->GetCheckState(), 0);
    EXPECT_EQ(firstRow.data(CFileNodeModel::kCheckStateRole).toInt(), 0);
}

// A session that ended on the search tab leaves the page-wide "current view" at 2; the next
// result's path tree still fills its pane with the folder it selects.
TEST_F(ResultTabsTest, ThePathPaneIsFilledAfterASessionThatEndedOnSearch) {
    db->m_nResultView = 2;
    SmallResult r;
    Tabs t(r.v.root);
    EXPECT_EQ(t.Pane(0)->RowCount(), 2);
    EXPECT_EQ(t.Pane(0)->ResultTab(), CFileNodeList::kPathTab);
    EXPECT_EQ(t.Pane(1)->ResultTab(), CFileNodeList::kTypeTab);
}

TEST_F(ResultTabsTest, SwitchingTabsKeepsEachTabsOwnSelectionTicksAndColumn) {
    SmallResult r;
    Tabs t(r.v.root);
    ASSERT_TRUE(t.Tree(2)->BuildSearchTree(r.v.root, "IMG"));
    t.LinkPanes();
    t.strip.AddTab("Search", 2);
    FileTreeModel& pm = *t.Tree(0)->Model();
    const QModelIndex part2 = Child(pm, pm.index(0, 0), "Partition 2");
    t.Tree(0)->Tree()->setCurrentIndex(part2);
    ClickBox(*t.Tree(0), part2);
    t.containers[0]->Splitter()->DragBarTo(300);
    for (int round = 0; round < 2; ++round) {
        for (int tab : {1, 2, 0}) {
            t.Click(t.strip.Tab(tab).rect.center());
            ASSERT_EQ(t.strip.GetSelectedTab(), tab);
        }
    }
    EXPECT_EQ(t.Tree(0)->Tree()->currentIndex(), part2);
    EXPECT_EQ(t.Pane(0)->RowCount(), 2);
    EXPECT_EQ(part2.data(FileTreeModel::kCheckStateRole).toInt(), 2);
    EXPECT_EQ(t.Tree(0)->width(), 300);
    EXPECT_EQ(t.Tree(1)->width(), 220) << "hidden while the strip was resized, the type tab kept its column";
    // The tick in the path tab shows in the other tabs' trees.
    FileTreeModel& sm = *t.Tree(2)->Model();
    EXPECT_EQ(sm.index(0, 0).data(FileTreeModel::kCheckStateRole).toInt(), 1);
}

TEST_F(ResultTabsTest, TheTreeColumnStaysAtItsWidthAndIsDraggedOnlyBetweenItsLimits) {
    SmallResult r;
    CFileSelectCtrlContainer c;
    c.resize(800, 500);
    c.show();
    c.GetTree()->SetRootNode(r.v.root);
    EXPECT_EQ(c.GetTree()->width(), 220);
    c.resize(1100, 500);
    EXPECT_EQ(c.GetTree()->width(), 220) << "widening the container widens only the pane";
    EXPECT_EQ(c.GetFileList()->width(), 1100 - 220 - CExSplitterWnd::kBarWidth);
    struct Drag {
        int to, width;
    } drags[] = {{150, 200}, {500, 400}, {300, 300}, {199, 200}, {401, 400}, {200, 200}, {400, 400}};
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.to);
        c.Splitter()->DragBarTo(d.to);
        EXPECT_EQ(c.GetTree()->width(), d.width);
    }
    // A drag with the mouse on the bar itself.
    QSplitterHandle* bar = c.Splitter()->handle(1);
    const QPoint grab(2, 100);
    auto send = [&](QEvent::Type type, int splitterX, Qt::MouseButtons buttons) {
        const QPoint local = bar->mapFrom(c.Splitter(), QPoint(splitterX, 100));
        QMouseEvent e(type, local, bar->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    };
    const int start = bar->mapTo(c.Splitter(), grab).x();
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, 152, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 152, Qt::NoButton);
    EXPECT_EQ(c.GetTree()->width(), 200);
    send(QEvent::MouseButtonPress, bar->mapTo(c.Splitter(), grab).x(), Qt::LeftButton);
    send(QEvent::MouseMove, 262, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 262, Qt::NoButton);
    EXPECT_EQ(c.GetTree()->width(), 260);
    c.resize(700, 500);
    EXPECT_EQ(c.GetTree()->width(), 260);
    // The bar: a thin grey line on white.
    const QImage shot = c.grab().toImage();
    const int x = c.GetTree()->width();
    EXPECT_EQ(PixelAt(shot, x, 200), QColor(Qt::white));
    EXPECT_EQ(PixelAt(shot, x + 2, 200), QColor(197, 197, 197));
    EXPECT_EQ(PixelAt(shot, x + 3, 200), QColor(197, 197, 197));
    EXPECT_EQ(PixelAt(shot, x + 5, 200), QColor(Qt::white));
}

TEST_F(ResultTabsTest, ScreenshotsOfTheThreeTabs) {
    SmallResult r;
    Tabs t(r.v.root);
    ASSERT_TRUE(t.Tree(2)->BuildSearchTree(r.v.root, "IMG"));
    t.LinkPanes();
    t.strip.AddTab("Search", 2);
    t.strip.SearchBox()->setText("IMG");
    FileTreeModel& pm = *t.Tree(0)->Model();
    const QModelIndex part1 = Child(pm, pm.index(0, 0), "Partition 1");
    t.Tree(0)->Tree()->expandAll();
    ClickBox(*t.Tree(0), Child(pm, part1, "DCIM"));
    t.Tree(0)->Tree()->setCurrentIndex(Child(pm, part1, "DCIM"));
    t.Tree(1)->Tree()->expandAll();
    t.Tree(2)->Tree()->expandAll();
    FileTreeModel& sm = *t.Tree(2)->Model();
    t.Tree(2)->Tree()->setCurrentIndex(sm.index(0, 0, sm.index(0, 0)));
    const char* names[] = {"result_tab_path", "result_tab_type", "result_tab_search"};
    for (int tab = 0; tab < 3; ++tab) {
        t.Click(t.strip.Tab(tab).rect.center());
        QApplication::processEvents();
        const QImage shot = t.strip.grab().toImage();
        // The selected tab is drawn blue with white text; the content frame is blue.
        EXPECT_EQ(PixelAt(shot, t.strip.Tab(tab).rect.left() + 3, 3), QColor(0, 122, 204));
        EXPECT_EQ(PixelAt(shot, 0, 300), QColor(0, 122, 204));
        SaveScreenshot(t.strip, names[tab]);
    }
}

}  // namespace
