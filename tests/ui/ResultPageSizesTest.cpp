// The result page in the main window, at the size the window starts at and maximised on a
// 1280 x 1024 screen, over a folder of photos read from a memory card: every thumbnail on
// screen is made without a scroll, also when more cells show than rows wait in the thumbnail
// worker's queue, and where there is room the file list shows a 40-character name whole with
// no sideways scroll bar. Screenshots of both views go to the test output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <cstdio>
#include <string>
#include <vector>

#include "TextFit.h"
#include "UiTestSupport.h"
#include "controls/PaneTestSupport.h"
#include "controls/ScannedCardTestSupport.h"
#include "disk/CDataBase.h"
#include "support/FindNamed.h"
#include "support/ScanStateReset.h"
#include "ui/app/CMainFrame.h"
#include "ui/app/Resources.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileTreeCtrl.h"
#include "ui/controls/CTreeCtrlPlus.h"
#include "ui/controls/FileTreeModel.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/CTabCtrlPlus.h"
#include "ui/controls/CThumbnailWorker.h"
#include "ui/controls/CThumbnailsCtrl.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/Cpage.h"

using namespace panetest;

namespace {

const char kLongName[] = "Holiday 2019 - the lake at dawn (12).JPG";  // 40 characters

class ResultPageSizesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        ResetScanState();
        QApplication::setFont(ui::DialogFont());
        ASSERT_GT(card.device.GetSectorCount(), 0u);
    }
    void TearDown() override {
        CDataBase::GetInstance()->m_pCurrentDevice = nullptr;
        QApplication::setFont(QFont());
        ResetScanState();
        ResetWindowState();
    }

    ScannedCard card;
};

TEST_F(ResultPageSizesTest, ThumbnailsOnScreenAreAllMadeAndLongNamesShowWholeWithoutASidewaysBar) {
    struct Size {
        int width, height;
        bool roomForTheLongName;
    };
    for (const Size& size : {Size{CMainFrame::kClientWidth, CMainFrame::kClientHeight, false}, Size{1280, 1024, true}}) {
        const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(at);
        ResetWindowState();
        // "Holiday 2019": a photo of a long name and 59 more, all read from the card.
        std::vector<std::string> names = {kLongName};
        for (int i = 1; i < 60; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            names.push_back(name);
        }
        const PhotoFolderOfTheCard holiday = MakePhotoFolderOfTheCard("Holiday 2019", names);
        ASSERT_NE(holiday.folder, nullptr);
        CDataBase* db = CDataBase::GetInstance();
        db->m_nScanSource = 1;
        db->m_nBytesPerSector = 512;
        db->m_pCurrentDevice = &card.device;
        {
            CMainFrame frame;
            frame.resize(size.width, size.height);
            frame.show();
            QApplication::processEvents();
            Cpage& host = *frame.View()->PageHost();
            CFileFoundPage* page = host.FileFoundPage();
            page->SetPrevPage(host.SelectPartitionPage());
            page->SetResultRoot(holiday.root);  // the page frees it
            page->RefreshFileList();
            host.ShowPage(CPagePlus::kFileFound);
            page->OnEnterPage();
            CFileNodeList* pane = page->Pane(CFileFoundPage::kPathTab);
            page->TabStrip()->ThumbnailButton()->click();
            CFileTreeCtrl* tree = page->Tree(CFileFoundPage::kPathTab);
            tree->Tree()->setCurrentIndex(tree->Model()->IndexOf(holiday.folder));
            QApplication::processEvents();
            ASSERT_EQ(pane->RowCount(), int(names.size()));

            // Thumbnails: every cell on screen gets its picture, none scrolled into view.
            ASSERT_EQ(pane->GetCurrentView(), pane->ThumbnailView());
            const std::vector<int> shown = RowsOnScreen(*pane);
            ASSERT_FALSE(shown.empty());
            if (size.width == 1280) {
                EXPECT_GT(shown.size(), CThumbnailWorker::kMaxQueued);
            }
            EXPECT_TRUE(PumpUntil([&] { return WithoutThumbnail(*pane, shown).empty(); }))
                << "no thumbnail: " << ::testing::PrintToString(WithoutThumbnail(*pane, shown));
            EXPECT_EQ(RowsOnScreen(*pane), shown);
            SaveScreenshot(frame, "result_page_thumbnails_" + at);

            // The list: with the rows taller than the pane, the vertical bar shows and the
            // sideways one does not while the columns fit; the long name shows whole.
            page->TabStrip()->ListButton()->click();
            CListCtrlPlus* list = pane->ListView();
            ASSERT_EQ(pane->GetCurrentView(), list);
            list->SelectNode(FindNamed(holiday.folder, kLongName));
            QApplication::processEvents();
            EXPECT_TRUE(list->verticalScrollBar()->isVisible());
            if (size.roomForTheLongName) {
                EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
                EXPECT_EQ(list->header()->length(), list->viewport()->width());
                EXPECT_GE(list->header()->sectionSize(1), CListCtrlPlus::CellTextWidth(QString::fromLatin1(kLongName)));
            }
            const std::vector<std::string> problems = TextFitProblems(frame);
            EXPECT_TRUE(problems.empty()) << JoinProblems(problems);
            SaveScreenshot(frame, "result_page_list_" + at);

            page->ResetPage();
            CThumbnailWorker::JoinStoppedWorkers();
            ScriptedMessageBoxes yes({ui::kIdYes});
            frame.close();
        }
        QApplication::processEvents();
    }
}

}  // namespace
