// The file pane over fixture result trees: filling from folders, type groups and search
// pages, the name order alternating, sorting by every column (records without a field
// first), ticks through the check-state rules of each tab reaching the rows, the header box
// and the page, and carrying the selection between the two views.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "PaneTestSupport.h"
#include "ui/UiTestSupport.h"
#include "disk/CDataBase.h"
#include "engine/model/CheckInvariants.h"
#include "engine/model/NodeTree.h"
#include "engine/model/ResultViews.h"
#include "support/FindNamed.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileNodeModel.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CThumbnailsCtrl.h"

using namespace panetest;

namespace {

std::vector<std::string> RowNames(const CFileNodeList& pane) {
    std::vector<std::string> names;
    for (int row = 0; row < pane.RowCount(); ++row) names.push_back(pane.NodeAt(row)->GetRecord()->GetName());
    return names;
}

std::string Cell(CFileNodeList& pane, int row, int column) {
    return pane.Model()->data(pane.Model()->index(row, column), Qt::DisplayRole).toString().toStdString();
}

class FilePaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDataBase::GetInstance()->m_bThumbnailView = 0;
        pane.resize(700, 400);
    }
    void TearDown() override {
        pane.ReleaseTree();
        DeleteRootNode(root);
    }

    // A folder of photos with every field, a folder without files, and carved files.
    void BuildPhotos() {
        root = MakeResultRoot();
        photos = AddFatFolder(root, "Photos");
        AddFatFile(photos, "b_beach.JPG", 3000, Time(300), Time(3000));
        AddFatFile(photos, "A_alps.PNG", 1000, Time(100), Time(2000));
        AddFatFile(photos, "c_city.GIF", 2000, 0, Time(1000));
        AddFatFolder(photos, "Sub");
        AddCarvedFile(photos, "File001.JPG", 500);
        AddCarvedFile(photos, "File002.BMP", 9000);
        empty = AddFatFolder(root, "Empty");
    }

    CFileNodeList pane;
    CRootNode* root = nullptr;
    CNode* photos = nullptr;
    CNode* empty = nullptr;
};

TEST_F(FilePaneTest, AFolderFillsWithItsChildrenAndTheNameOrderAlternatesFromFillToFill) {
    BuildPhotos();
    pane.ShowFolderOf(root, photos, 7);
    EXPECT_EQ(pane.TreeItem(), 7);
    EXPECT_EQ(RowNames(pane), (std::vector<std::string>{"A_alps.PNG", "b_beach.JPG", "c_city.GIF", "File001.JPG",
                                                        "File002.BMP", "Sub"}));
    EXPECT_EQ(pane.Model()->rowCount(), 6);
    // Row 0 is selected and focused.
    EXPECT_EQ(pane.ListView()->SelectedRow(), 0);
    pane.ShowFolder(photos);
    EXPECT_EQ(RowNames(pane).front(), "Sub");
    EXPECT_EQ(RowNames(pane).back(), "A_alps.PNG");
    pane.ShowFolder(photos);
    EXPECT_EQ(RowNames(pane).front(), "A_alps.PNG");

    // A file is not a folder to show; an empty folder shows no rows and an empty box.
    pane.ShowFolder(pane.NodeAt(0));
    EXPECT_EQ(pane.RowCount(), 6);
    pane.ShowFolder(empty);
    EXPECT_EQ(pane.RowCount(), 0);
    EXPECT_EQ(pane.HeaderCheckState(), 0);
}

TEST_F(FilePaneTest, CellsShowWhatTheRecordCarries) {
    BuildPhotos();
    pane.ShowFolderOf(root, photos, 0);
    const auto row = [&](const std::string& name) {
        const std::vector<std::string> names = RowNames(pane);
        return int(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const int beach = row("b_beach.JPG");
    EXPECT_EQ(Cell(pane, beach, 1), "b_beach.JPG");
    EXPECT_EQ(Cell(pane, beach, 2), "3.00 KB");
    EXPECT_EQ(Cell(pane, beach, 3), "JPG");  // the FAT record upper-cases its extension
    EXPECT_FALSE(Cell(pane, beach, 4).empty());
    EXPECT_FALSE(Cell(pane, beach, 5).empty());
    // A creation time of zero shows nothing.
    EXPECT_EQ(Cell(pane, row("c_city.GIF"), 4), "");
    // A folder has no size and no type.
    EXPECT_EQ(Cell(pane, row("Sub"), 2), "");
    EXPECT_EQ(Cell(pane, row("Sub"), 3), "");
    // A carved file has no times.
    EXPECT_EQ(Cell(pane, row("File002.BMP"), 2), "9.00 KB");
    EXPECT_EQ(Cell(pane, row("File002.BMP"), 4), "");
    EXPECT_EQ(Cell(pane, row("File002.BMP"), 5), "");
    EXPECT_EQ(pane.Model()->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "Date Modified");
}

// The report list's columns are worked out from its viewport: Name takes the width the others
// leave, the dates keep the width of their longest value, and no sideways scroll bar shows
// while the columns fit, whether the vertical one shows or not. A pane too narrow for them
// keeps Name at 180 and scrolls sideways.
TEST_F(FilePaneTest, NameTakesTheSpareWidthAndNoSidewaysBarShowsWhileTheColumnsFit) {
    const std::string longName = "Holiday 2019 - the lake at dawn (12).JPG";  // 40 characters
    root = MakeResultRoot();
    CNode* few = AddFatFolder(root, "Few");
    CNode* many = AddFatFolder(root, "Many");
    for (CNode* folder : {few, many}) AddFatFile(folder, longName, 4096, Time(100), Time(200));
    AddFatFile(few, "a.jpg", 10, Time(100), Time(200));
    for (int i = 0; i < 100; ++i) AddFatFile(many, "IMG_" + std::to_string(1000 + i) + ".JPG", 10, Time(i), Time(i));
    pane.show();
    struct Case {
        int width;
        CNode* folder;
        bool vertical;  // the rows need the vertical scroll bar
        bool fits;
    };
    int dateWidth = 0;
    for (const Case& c : {Case{900, few, false, true}, Case{900, many, true, true}, Case{1180, many, true, true},
                          Case{560, few, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << (c.vertical ? " with" : " without") << " vertical bar");
        pane.resize(c.width, 400);
        pane.ShowFolderOf(root, c.folder, 1);
        QApplication::processEvents();
        CListCtrlPlus* list = pane.ListView();
        QHeaderView* header = list->header();
        EXPECT_EQ(list->verticalScrollBar()->isVisible(), c.vertical);
        EXPECT_EQ(list->horizontalScrollBar()->isVisible(), !c.fits);
        if (c.fits) {
            EXPECT_EQ(header->length(), list->viewport()->width());
            EXPECT_GE(header->sectionSize(1), CListCtrlPlus::CellTextWidth(QString::fromStdString(longName)));
        } else {
            EXPECT_EQ(header->sectionSize(1), 180);
        }
        const int row = pane.RowOf(FindNamed(c.folder, longName));
        EXPECT_LE(CListCtrlPlus::CellTextWidth(QString::fromStdString(Cell(pane, row, 5))), header->sectionSize(5));
        if (dateWidth == 0) dateWidth = header->sectionSize(5);
        EXPECT_EQ(header->sectionSize(5), dateWidth);
        EXPECT_EQ(header->sectionSize(4), dateWidth);
    }
}

TEST_F(FilePaneTest, EveryColumnSortsBothWaysWithRecordsLackingTheFieldFirst) {
    BuildPhotos();
    pane.ShowFolderOf(root, photos, 0);
    CListCtrlPlus* list = pane.ListView();
    struct Case {
        int section;
        std::vector<std::string> ascending, descending;
    };
    const std::vector<Case> cases = {
        {2,
         {"Sub", "File001.JPG", "A_alps.PNG", "c_city.GIF", "b_beach.JPG", "File002.BMP"},
         {"File002.BMP", "b_beach.JPG", "c_city.GIF", "A_alps.PNG", "File001.JPG", "Sub"}},
        // Carved files carry no times; they come first both ways (their order among
        // themselves is not fixed, so only the dated ones are compared after them).
        {5, {"", "", "Sub", "c_city.GIF", "A_alps.PNG", "b_beach.JPG"},
         {"", "", "b_beach.JPG", "A_alps.PNG", "c_city.GIF", "Sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const auto expect = [&](const std::vector<std::string>& wanted) {
            const std::vector<std::string> names = RowNames(pane);
            for (size_t i = 0; i < wanted.size(); ++i) {
                if (!wanted[i].empty()) {
                    EXPECT_EQ(names[i], wanted[i]) << "row " << i;
                }
            }
        };
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                          QPoint(list->header()->sectionViewportPosition(c.section) + 10, 5));
        expect(c.ascending);
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                          QPoint(list->header()->sectionViewportPosition(c.section) + 10, 5));
        expect(c.descending);
    }
    // The name key keeps its own alternation: the fill sorted ascending, so the next name
    // sort is descending.
    EXPECT_EQ(list->NextSortDirection(CListCtrlPlus::kSortName), 1);
    list->SortByColumn(CListCtrlPlus::kSortName);
    EXPECT_EQ(RowNames(pane).front(), "Sub");
    // Type: folders have no extension and sort as the empty text.
    list->SortByColumn(CListCtrlPlus::kSortType);
    EXPECT_EQ(Cell(pane, 5, 3), "PNG");
}

TEST_F(FilePaneTest, TheComparatorIsAStrictWeakOrderingOverMissingFields) {
    BuildPhotos();
    std::vector<CNode*> nodes;
    for (CNode* n = photos->GetFirstChild(); n != nullptr; n = n->GetNextSibling()) nodes.push_back(n);
    AddCarvedFile(photos, "File003.JPG", 1000);  // equal size to A_alps.PNG
    nodes.push_back(photos->GetFirstChild());
    for (int key = 0; key < CListCtrlPlus::kSortKeyCount; ++key) {
        for (bool descending : {false, true}) {
            SCOPED_TRACE(std::to_string(key) + (descending ? " descending" : " ascending"));
            const auto less = [&](CNode* a, CNode* b) { return CompareFileNodes(key, descending, a, b); };
            const auto same = [&](CNode* a, CNode* b) { return !less(a, b) && !less(b, a); };
            // The pane's sort, which reads each field once, gives an order the comparator accepts.
            std::vector<CNode*> sorted = nodes;
            SortFileNodes(sorted, sorted.size(), key, descending);
            EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), less));
            for (CNode* a : nodes) {
                EXPECT_FALSE(less(a, a));
                for (CNode* b : nodes) {
                    if (less(a, b)) {
                        EXPECT_FALSE(less(b, a));
                    }
                    for (CNode* c : nodes) {
                        if (less(a, b) && less(b, c)) {
                            EXPECT_TRUE(less(a, c));
                        }
                        if (same(a, b) && same(b, c)) {
                            EXPECT_TRUE(same(a, c));
                        }
                    }
                }
            }
        }
    }
}

// Check states: a result tree with the type and search views built beside it.
class FilePaneCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDataBase::GetInstance()->m_bThumbnailView = 0;
        CDataBase::GetInstance()->m_nResultView = 0;
        dcim = views.AddFolder(views.root, "DCIM");
        for (int i = 0; i < 3; ++i) views.AddFile(dcim, "photo" + std::to_string(i) + ".JPG", 1000 + i);
        sub = views.AddFolder(dcim, "Sub");
        views.AddFile(sub, "inner.PNG", 50);
        CNode* docs = views.AddFolder(views.root, "Docs");
        for (int i = 0; i < 450; ++i) views.AddFile(docs, "note" + std::to_string(i) + ".xyz", 10);
        views.CountFiles();
        views.BuildTypeView();
        views.BuildSearchView("o");
        pane.resize(700, 400);
        pane.show();
    }
    void TearDown() override { pane.ReleaseTree(); }

    void Link(CFileNodeList& p, int tab) {
        p.SetResultTab(tab);
        p.SetTrees({&pathView, views.root}, {&typeView, views.allFiles}, {&searchView, views.searchRoot});
    }

    void ClickBox(CFileNodeList& p, int row) {
        QTest::mouseClick(p.ListView()->viewport(), Qt::LeftButton, {}, p.ListView()->CheckBoxRect(row).center());
    }

    ResultViews views;
    CNode* dcim = nullptr;
    CNode* sub = nullptr;
    CountingTreeView pathView, typeView, searchView;
    CFileNodeList pane;
};

TEST_F(FilePaneCheckTest, ABoxClickTicksOneFileAndReachesTheRowTheHeaderAndThePage) {
    Link(pane, CFileNodeList::kPathTab);
    pane.ShowFolderOf(views.root, dcim, 1);
    ASSERT_EQ(pane.RowCount(), 4);
    pane.ListView()->setCurrentIndex(pane.Model()->index(2, 0));
    QSignalSpy checked(&pane, &CFileNodeList::filesChecked);
    QSignalSpy header(&pane, &CFileNodeList::headerCheckStateChanged);
    QSignalSpy changed(pane.Model(), &QAbstractItemModel::dataChanged);

    ClickBox(pane, 0);
    CNode* first = pane.NodeAt(0);
    EXPECT_EQ(first->GetRecord()->GetCheckState(), 2);
    EXPECT_EQ(pane.ListView()->SelectedRow(), 2);  // the selection stays
    EXPECT_EQ(checked.count(), 1);
    EXPECT_EQ(pane.HeaderCheckState(), 1);
    ASSERT_GE(changed.count(), 1);
    for (const QList<QVariant>& signal : changed) {
        EXPECT_EQ(signal[0].toModelIndex().row(), 0);
        EXPECT_EQ(signal[1].toModelIndex().row(), 0);
    }
    EXPECT_EQ(views.root->Statistics().nCheckedFileCount, 1u);
    EXPECT_EQ(CheckInvariants::Check(views), "");
    EXPECT_EQ(dcim->GetRecord()->GetCheckState(), 1);

    // Every row ticked: the header reads 2.
    for (int row = 1; row < pane.RowCount(); ++row) ClickBox(pane, row);
    EXPECT_EQ(pane.HeaderCheckState(), 2);
    EXPECT_EQ(dcim->GetRecord()->GetCheckState(), 2);
    EXPECT_EQ(CheckInvariants::Check(views), "");
    EXPECT_EQ(header.count(), 2);

    // The header's box shows it, and a click on it unticks every shown row, subfolders
    // with what they hold.
    CListHeader* box = pane.ListView()->Header();
    EXPECT_EQ(box->GetCheckState(), 2);
    box->viewport()->grab();  // paints it, which places the box
    ASSERT_TRUE(box->CheckBoxRect().isValid());
    changed.clear();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->CheckBoxRect().center());
    EXPECT_EQ(pane.HeaderCheckState(), 0);
    EXPECT_EQ(views.root->Statistics().nCheckedFileCount, 0u);
    EXPECT_EQ(CheckInvariants::Check(views), "");
    ASSERT_EQ(changed.count(), 1);  // one run over the four rows
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);
}

TEST_F(FilePaneCheckTest, EachPaneTicksByTheRulesOfItsOwnTab) {
    // The page's global result view says "search"; the panes do not look at it.
    CDataBase::GetInstance()->m_nResultView = CFileNodeList::kSearchTab;
    CFileNodeList typePane;
    typePane.resize(700, 400);
    Link(pane, CFileNodeList::kPathTab);
    Link(typePane, CFileNodeList::kTypeTab);
    pane.ShowFolderOf(views.root, dcim, 1);
    CNode* jpgGroup = views.FilesOf(views.typeGroups.front()).front()->GetGroupNode();
    typePane.ShowTypeGroupOf(views.root, jpgGroup, 2);
    EXPECT_EQ(typePane.RowCount(), int(views.FilesOf(jpgGroup).size()));

    ClickBox(typePane, 0);
    EXPECT_EQ(typeView.refreshes, 1);  // the type rules redraw the type tree
    EXPECT_EQ(jpgGroup->GetRecord()->GetCheckedCount(), 1u);
    EXPECT_EQ(CheckInvariants::Check(views), "");

    const int typeRefreshes = typeView.refreshes;
    ClickBox(pane, pane.RowCount() - 1);
    EXPECT_EQ(typeView.refreshes, typeRefreshes);  // the path rules do not
    EXPECT_GE(pathView.refreshes, 1);
    EXPECT_EQ(CheckInvariants::Check(views), "");

    // The header box of the type pane ticks its group.
    typePane.CheckAllShown(2);
    EXPECT_EQ(jpgGroup->GetRecord()->GetCheckState(), 2);
    EXPECT_EQ(typePane.HeaderCheckState(), 2);
    EXPECT_EQ(CheckInvariants::Check(views), "");
    typePane.ReleaseTree();
}

TEST_F(FilePaneCheckTest, SearchPagesHold200HitsAndTickAsPages) {
    Link(pane, CFileNodeList::kSearchTab);
    ASSERT_GE(views.searchPages.size(), 3u);
    pane.ShowSearchPage(views.root, views.searchPages[1], 3);
    ASSERT_EQ(pane.RowCount(), 200);
    for (int row = 0; row < pane.RowCount(); ++row) {
        const uint32_t index = pane.NodeAt(row)->GetRecord()->GetSearchResultIndex();
        EXPECT_TRUE(index >= 200 && index < 400) << index;
    }
    ClickBox(pane, 5);
    EXPECT_EQ(views.searchPages[1]->GetRecord()->GetCheckState(), 1);
    EXPECT_EQ(CheckInvariants::Check(views), "");
    pane.CheckAllShown(2);
    EXPECT_EQ(views.searchPages[1]->GetRecord()->GetCheckState(), 2);
    EXPECT_EQ(views.root->Statistics().nCheckedFileCount, 200u);
    EXPECT_EQ(CheckInvariants::Check(views), "");
    // A page node whose key is not a page shows nothing new.
    pane.ShowSearchPage(views.root, dcim, 3);
    EXPECT_EQ(pane.RowCount(), 200);
}

TEST_F(FilePaneCheckTest, NavigationSkipsFoldersAndStopsAtTheEnd) {
    Link(pane, CFileNodeList::kPathTab);
    pane.ShowFolderOf(views.root, dcim, 1);
    // The rows: three photos and the folder "Sub".
    ASSERT_EQ(pane.RowCount(), 4);
    EXPECT_EQ(pane.CountShownFiles(), 3);
    std::vector<CNode*> files;
    for (int row = 0; row < pane.RowCount(); ++row) {
        if (pane.NodeAt(row) != sub) files.push_back(pane.NodeAt(row));
    }
    const int subRow = pane.RowOf(sub);
    for (int row = 0; row < pane.RowCount(); ++row) {
        SCOPED_TRACE(row);
        CNode* next = nullptr;
        for (int r = row + 1; r < pane.RowCount() && next == nullptr; ++r) {
            if (r != subRow) next = pane.NodeAt(r);
        }
        EXPECT_EQ(pane.GetNextFile(row), next);
        EXPECT_EQ(pane.HasNextFile(row), next != nullptr);
    }
    EXPECT_EQ(pane.GetPreviousFile(pane.RowCount()), files.back());
    EXPECT_FALSE(pane.HasPreviousFile(0));
    pane.ResetView();
    EXPECT_EQ(pane.RowCount(), 0);
    EXPECT_FALSE(pane.HasNextFile(-1));
    EXPECT_EQ(pane.CountShownFiles(), 0);
}

TEST_F(FilePaneCheckTest, TheSelectionMovesBetweenTheViews) {
    Link(pane, CFileNodeList::kPathTab);
    pane.ShowFolderOf(views.root, dcim, 1);
    pane.ListView()->SelectNode(pane.NodeAt(2));
    pane.ShowThumbnailView();
    EXPECT_EQ(pane.GetViewKind(), CFileNodeList::kThumbnailView);
    EXPECT_EQ(pane.GetCurrentView(), pane.ThumbnailView());
    EXPECT_EQ(pane.ThumbnailView()->SelectedRow(), 2);
    EXPECT_TRUE(pane.ThumbnailView()->isVisible());
    EXPECT_FALSE(pane.ListView()->isVisible());
    pane.ThumbnailView()->SelectNode(pane.NodeAt(1));
    pane.ShowListView();
    EXPECT_EQ(pane.ListView()->SelectedRow(), 1);
    EXPECT_EQ(pane.GetCurrentView(), pane.ListView());

    // A double click on a row (not on its box) asks the page to open it; one on the box
    // ticks the file twice, leaving it as it was.
    QSignalSpy open(&pane, &CFileNodeList::openItemRequested);
    CListCtrlPlus* list = pane.ListView();
    const QPoint onName(list->header()->sectionViewportPosition(1) + 20, list->CheckBoxRect(1).center().y());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onName);
    EXPECT_EQ(open.count(), 1);
    const uint8_t before = pane.NodeAt(2)->GetRecord()->GetCheckState();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, list->CheckBoxRect(2).center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, list->CheckBoxRect(2).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->CheckBoxRect(2).center());
    EXPECT_EQ(pane.NodeAt(2)->GetRecord()->GetCheckState(), before);
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(CheckInvariants::Check(views), "");
    // While the list is on show the thumbnail view asks for no thumbnails.
    QSignalSpy hints(pane.ThumbnailView(), &CThumbnailsCtrl::needThumbnails);
    pane.ThumbnailView()->RequestThumbnails();
    EXPECT_EQ(hints.count(), 0);
}

TEST_F(FilePaneCheckTest, TheListIsDrawnWithItsBandsAndItsFramedSelection) {
    Link(pane, CFileNodeList::kPathTab);
    pane.ShowFolderOf(views.root, dcim, 1);
    ClickBox(pane, 1);
    pane.ListView()->setFocus();
    pane.ListView()->SelectNode(pane.NodeAt(0));
    QApplication::processEvents();
    const QImage image = pane.ListView()->viewport()->grab().toImage();
    SaveScreenshot(pane, "file_pane_list");
    // Row 0 focused and selected: light blue; row 1 grey-white parity; bands below the rows
    // go on alternating.
    EXPECT_EQ(PixelAt(image, 300, 10), QColor(209, 232, 255));
    EXPECT_EQ(PixelAt(image, 300, 30), QColor(243, 243, 243));
    EXPECT_EQ(PixelAt(image, 300, 50), QColor(Qt::white));
    EXPECT_EQ(PixelAt(image, 300, 4 * 20 + 10), QColor(Qt::white));
    EXPECT_EQ(PixelAt(image, 300, 5 * 20 + 10), QColor(243, 243, 243));
    // The ticked box of row 1 is blue inside.
    const QRect box = pane.ListView()->CheckBoxRect(1);
    EXPECT_LT(PixelAt(image, box.left() + 7, box.top() + 9).red(), 100);
}

}  // namespace
