// The result tabs: the tab strip with its buttons and search box, the result containers
// with their fixed-width tree column, and the trees filling the panes beside them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "FileTreeFixture.h"
#include "TextFit.h"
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

// The "Search" tab and the search box never overlap: the box's frame stays in the middle
// of the strip while the tabs end before it, and moves right of them otherwise. Typed text
// shows whole in the box, its underscores too.
TEST_F(ResultTabsTest, TheSearchTabNeverRunsUnderTheSearchBox) {
    SmallResult r;
    Tabs t(r.v.root);
    ASSERT_TRUE(t.Tree(2)->BuildSearchTree(r.v.root, "IMG"));
    t.strip.AddTab("Search", 2);
    t.strip.SelectTab(2);
    // From the narrowest the window allows (its page less the strip's margins) to maximised.
    for (int width : {730, 736, 900, 1274}) {
        t.strip.resize(width, 520);
        QApplication::processEvents();
        const int frame = t.strip.SearchFrameLeft();
        if (t.strip.Tab(2).rect.right() + 1 + CTabCtrlPlus::kSearchBoxGap <= width / 2 - 101) {
            EXPECT_EQ(frame, width / 2 - 101) << width;
        }
        EXPECT_GT(frame, t.strip.Tab(2).rect.right()) << width;
        EXPECT_EQ(t.strip.SearchBox()->geometry(), QRect(frame + 1, 1, 200, 14)) << width;
        EXPECT_EQ(t.strip.SearchButton()->pos(), QPoint(frame + 211, 2)) << width;
        const QImage shot = t.strip.grab().toImage();
        // The frame's left edge, drawn whole.
        for (int y = 0; y < 15; ++y) EXPECT_EQ(PixelAt(shot, frame, y), QColor(46, 105, 175)) << width << " y " << y;
        // The strip's own texts: the panes below it have tests of their own.
        std::vector<std::string> problems = TextFitProblems(t.strip);
        problems.erase(std::remove_if(problems.begin(), problems.end(),
                                      [](const std::string& p) { return p.find("CListHeader") != std::string::npos; }),
                       problems.end());
        EXPECT_EQ(JoinProblems(problems), "") << width;
        SaveScreenshot(t.strip, "search_tab_" + std::to_string(width));
    }
    // "IMG_01" and "IMG 01" differ where the underscore is.
    t.strip.SearchBox()->setText("IMG 01");
    const QImage spaced = t.strip.SearchBox()->grab().toImage();
    t.strip.SearchBox()->setText("IMG_01");
    const QImage underscored = t.strip.SearchBox()->grab().toImage();
    ASSERT_EQ(spaced.size(), underscored.size());
    int underscore = 0;
    for (int y = 0; y < spaced.height(); ++y)
        for (int x = 0; x < spaced.width(); ++x)
            underscore += qGray(underscored.pixel(x, y)) < 128 && qGray(spaced.pixel(x, y)) > 200;
    EXPECT_GE(underscore, 4) << "the underscore is a dark line as wide as a letter";
    SaveScreenshot(*t.strip.SearchBox(), "search_box_underscore");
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

// ---- The list header's box over the rows of the pane on show ----

// What the rows of a pane combine to, read from their records: any partly checked, or
// checked beside unchecked, 1; only checked 2; only unchecked 0; -1 without rows.
int RowsCombined(const CFileNodeList& pane) {
    bool checked = false, unchecked = false, partly = false;
    for (int row = 0; row < pane.RowCount(); ++row) {
        const int state = pane.NodeAt(row)->GetRecord()->GetCheckState();
        checked = checked || state == 2;
        partly = partly || state == 1;
        unchecked = unchecked || (state != 1 && state != 2);
    }
    if (pane.RowCount() == 0) return -1;
    if (partly || (checked && unchecked)) return 1;
    return checked ? 2 : 0;
}

// The check-image cell drawn as the header's box (1 empty, 2 partly, 3 ticked), 0 for none:
// the cell every opaque pixel of which is on screen where the box goes (the frame covers
// its first column), the fullest one when several are.
int DrawnBoxCell(const QImage& header) {
    int drawn = 0, fullest = 0;
    for (int cell = 1; cell <= 3; ++cell) {
        const QImage image = CListCtrlPlus::CheckImage(cell).toImage();
        int opaque = 0;
        bool all = !image.isNull();
        for (int y = 0; y < 16 && all; ++y) {
            for (int x = 1; x < 16 && all; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) != 255) continue;
                ++opaque;
                all = (header.pixel(x, 2 + y) & 0xFFFFFF) == (pixel & 0xFFFFFF);
            }
        }
        if (all && opaque > fullest) {
            drawn = cell;
            fullest = opaque;
        }
    }
    return drawn;
}

// The result of the box tests: a card with photos, a document and a subfolder, a folder of
// photos only, and a backup folder.
struct CardResult {
    CardResult() {
        card = v.AddFolder(v.root, "Card");
        img1 = v.AddFile(card, "IMG_1.JPG", 1000);
        v.AddFile(card, "IMG_2.JPG", 1100);
        notes = v.AddFile(card, "notes.DOC", 300);
        sub = v.AddFolder(card, "Sub");
        img3 = v.AddFile(sub, "IMG_3.JPG", 1200);
        v.AddFile(sub, "memo.DOC", 400);
        dcim = v.AddFolder(v.root, "DCIM");
        v.AddFile(dcim, "IMG_6.JPG", 1300);
        v.AddFile(dcim, "IMG_7.JPG", 1400);
        backup = v.AddFolder(v.root, "Backup");
        v.AddFile(backup, "IMG_4.JPG", 1500);
        v.AddFile(backup, "IMG_5.PNG", 1600);
        v.CountFiles();
    }
    ResultViews v;
    CNode *card, *img1, *notes, *sub, *img3, *dcim, *backup;
};

struct BoxTabs : Tabs {
    explicit BoxTabs(CardResult& r) : Tabs(r.v.root) {
        EXPECT_TRUE(Tree(2)->BuildSearchTree(r.v.root, "IMG"));
        LinkPanes();
        strip.AddTab("Search", 2);
    }
    CFileNodeList* Shown() const { return Pane(strip.GetSelectedTab()); }
    CListHeader* Box() const { return Shown()->ListView()->Header(); }
    void ShowTab(int tab) {
        Click(strip.Tab(tab).rect.center());
        ASSERT_EQ(strip.GetSelectedTab(), tab);
    }
    // Selects the item at `path` (labels from the top) in the tree of the tab on show.
    QModelIndex TreeItem(std::initializer_list<const char*> path) {
        CFileTreeCtrl* tree = Tree(strip.GetSelectedTab());
        FileTreeModel& m = *tree->Model();
        QModelIndex index = m.index(0, 0);
        for (const char* label : path) {
            tree->Tree()->expand(index);
            index = Child(m, index, label);
        }
        EXPECT_TRUE(index.isValid());
        return index;
    }
    void SelectInTree(std::initializer_list<const char*> path) {
        Tree(strip.GetSelectedTab())->Tree()->setCurrentIndex(TreeItem(path));
    }
    void TickInTree(std::initializer_list<const char*> path) { ClickBox(*Tree(strip.GetSelectedTab()), TreeItem(path)); }
    void TickRow(CNode* node) {
        CListCtrlPlus* list = Shown()->ListView();
        const int row = Shown()->RowOf(node);
        ASSERT_GE(row, 0);
        list->scrollTo(Shown()->Model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->CheckBoxRect(row).center());
    }
    void ClickHeaderBox() {
        Box()->viewport()->grab();  // placed where it is painted
        ASSERT_TRUE(Box()->CheckBoxRect().isValid());
        QTest::mouseClick(Box()->viewport(), Qt::LeftButton, {}, Box()->CheckBoxRect().center());
    }
};

// After every kind of tick, in every tab, the box of the pane on show stands for its rows:
// asked, as the pane works it out, and as drawn; its next click goes from that state.
TEST_F(ResultTabsTest, TheHeaderBoxAlwaysStandsForTheRowsOfThePaneOnShow) {
    CardResult r;
    BoxTabs t(r);
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"path tree shows Card", [&] { t.SelectInTree({"Card"}); }},
        // Another folder ticked in the tree leaves the shown folder's box alone.
        {"Backup ticked in the path tree", [&] { t.TickInTree({"Backup"}); }},
        {"and unticked", [&] { t.TickInTree({"Backup"}); }},
        {"a file ticked in the pane", [&] { t.TickRow(r.img1); }},
        {"and unticked", [&] { t.TickRow(r.img1); }},
        {"the shown subfolder ticked in the tree", [&] { t.TickInTree({"Card", "Sub"}); }},
        {"and unticked", [&] { t.TickInTree({"Card", "Sub"}); }},
        // A subfolder partly ticked; a file of the shown folder ticked on and off.
        {"the pane shows Sub", [&] { t.SelectInTree({"Card", "Sub"}); }},
        {"a file of Sub ticked there", [&] { t.TickRow(r.img3); }},
        {"the pane shows Card again", [&] { t.SelectInTree({"Card"}); }},
        {"a file beside the partly ticked Sub ticked", [&] { t.TickRow(r.notes); }},
        {"and unticked", [&] { t.TickRow(r.notes); }},
        {"the box clicked: partly becomes nothing",
         [&] {
             t.ClickHeaderBox();
             EXPECT_EQ(r.img3->GetRecord()->GetCheckState(), 0) << "the subfolder's file is cleared too";
         }},
        {"the box clicked: nothing becomes everything", [&] { t.ClickHeaderBox(); }},
        {"the box clicked: everything becomes nothing", [&] { t.ClickHeaderBox(); }},
        {"Backup ticked in the path tree, Card all clear", [&] { t.TickInTree({"Backup"}); }},
        {"the path pane shows DCIM", [&] { t.SelectInTree({"DCIM"}); }},
        // Every JPG ticked in the type tab.
        {"type tab", [&] { t.ShowTab(1); }},
        {"the type tree shows .JPG", [&] { t.SelectInTree({"Picture", ".JPG"}); }},
        {"the type pane's box, partly ticked by Backup, clears every JPG", [&] { t.ClickHeaderBox(); }},
        {"and then ticks every JPG", [&] { t.ClickHeaderBox(); }},
        {"back to the path tab, DCIM on show", [&] { t.ShowTab(0); }},
        {"the path tree shows Card", [&] { t.SelectInTree({"Card"}); }},
        {"type tab again", [&] { t.ShowTab(1); }},
        {"one JPG unticked in the type pane", [&] { t.TickRow(r.img1); }},
        {".PNG ticked in the type tree", [&] { t.TickInTree({"Picture", ".PNG"}); }},
        {"the type tree shows .PNG", [&] { t.SelectInTree({"Picture", ".PNG"}); }},
        {"path tab", [&] { t.ShowTab(0); }},
        // The search tab: a hit ticked in its pane, a page ticked in its tree, the box.
        {"search tab", [&] { t.ShowTab(2); }},
        {"the search tree shows Folder1", [&] { t.SelectInTree({"Folder1"}); }},
        {"a hit unticked in the search pane", [&] { t.TickRow(r.img3); }},
        {"the box clicked", [&] { t.ClickHeaderBox(); }},
        {"the page ticked in the search tree", [&] { t.TickInTree({"Folder1"}); }},
        {"and unticked", [&] { t.TickInTree({"Folder1"}); }},
        {"a hit ticked in the search pane", [&] { t.TickRow(r.img1); }},
        {"path tab, Card on show", [&] { t.ShowTab(0); }},
        {"type tab, .PNG on show", [&] { t.ShowTab(1); }},
        {"path tab, everything ticked from the top", [&] { t.ShowTab(0); t.TickInTree({}); }},
        {"search tab", [&] { t.ShowTab(2); }},
    };
    std::set<int> seen[3];
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        QApplication::processEvents();
        CFileNodeList* pane = t.Shown();
        const int truth = RowsCombined(*pane);
        if (truth < 0) {
            EXPECT_EQ(DrawnBoxCell(t.Box()->viewport()->grab().toImage()), 0) << "no rows, no box";
            continue;
        }
        seen[t.strip.GetSelectedTab()].insert(truth);
        EXPECT_EQ(t.Box()->GetCheckState(), truth);
        EXPECT_EQ(pane->HeaderCheckState(), truth);
        // Drawn: the empty box for 0, the square for 1, the tick for 2.
        const QImage drawn = t.Box()->viewport()->grab().toImage();
        EXPECT_EQ(DrawnBoxCell(drawn), truth + 1);
        EXPECT_EQ(t.Box()->GetCheckState(), truth) << "as stored by the paint";
    }
    EXPECT_EQ(r.v.root->Statistics().nCheckedFileCount, 9u) << "all ticked at the end";
    // The steps showed every state of the box in every tab.
    for (int tab = 0; tab < 3; ++tab) EXPECT_EQ(seen[tab], (std::set<int>{0, 1, 2})) << "tab " << tab;
}

}  // namespace
