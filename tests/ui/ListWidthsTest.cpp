// The device list, the Scan Result List and the found-partition list in the main window at
// the size it starts at and maximised on a 1280 x 1024 screen, with few rows and with rows
// enough for the vertical scroll bar: the columns are worked out from the list's viewport,
// the name column takes the width the others leave, no sideways scroll bar shows while the
// columns fit, and the longest name shows whole when there is room for it. Screenshots of
// each list at the starting size go to the test output.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "disk/CDataBase.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/ScanStateReset.h"
#include "ui/app/CMainFrame.h"
#include "ui/app/Resources.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CDiskListCtrl.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/controls/DeviceListItemInfo.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/Cpage.h"

namespace {

// A list as the test looks at it: its scrolling view, its header, which column holds the
// names and how wide the longest name needs its column to be.
struct Shown {
    QAbstractScrollArea* view = nullptr;
    QHeaderView* header = nullptr;
    int nameColumn = 0;
    int nameNeeds = 0;
};

// The device list of `host` in scan mode `mode` (0 lost files, 2 saved scans) with `rows`,
// then `extra` more rows of the first one's kind.
Shown ShowDeviceList(Cpage& host, int mode, const std::vector<DeviceListItemInfo>& rows, int extra) {
    CDataBase::GetInstance()->m_nScanSource = mode;
    CPartitionListCtrl* list = host.PartitionList();
    if (mode == 2)
        list->SetColumnTexts(" Name", " Recovery Mode", " Resume Time");
    else
        list->SetColumnTexts(" Name", " Size", "Details");
    list->DeleteAllRows();
    for (const DeviceListItemInfo& row : rows) list->AddDevice(row);
    for (int i = 0; i < extra; ++i) {
        DeviceListItemInfo more = rows.front();
        more.name = "(Unallocated" + std::to_string(i + 1) + ")";
        list->AddDevice(more);
    }
    list->SelectRow(0);
    host.ShowPage(CPagePlus::kDeviceList);
    host.DeviceListPage()->OnEnterPage();
    return Shown{list->View(), list->Header(), 0, list->View()->CellTextWidth(0)};
}

const std::vector<DeviceListItemInfo> kVolumes = {
    DeviceListRow(3, "(NTFS)MIXEDPICS (/dev/sdb1)", "600.00 MB", "QEMU HARDDISK (/dev/sdb)"),
    DeviceListRow(6, "(FAT32)CANON_DC (/dev/sdc1)", "59.48 GB", "Generic STORAGE DEVICE (/dev/sdc)"),
    DeviceListRow(4, "(Unallocated1)", "1023.99 MB", "QEMU HARDDISK (/dev/sdb)"),
};
const std::vector<DeviceListItemInfo> kSavedScans = {
    DeviceListRow(5, "(NTFS)MIXEDPICS(600.00 MB)", "Lost File Recovery", "2026-12-14:10:5", 0),
    DeviceListRow(5, "QEMU HARDDISK (/dev/sdb)", "Lost Partition Recovery", "2026-12-14:9:58", 1),
    DeviceListRow(5, "(FAT32)CANON_DC(59.48 GB)", "Lost File Recovery", "2026-12-28:23:58", 0),
};

struct Case {
    const char* name;  // of the screenshot too
    std::function<Shown(Cpage&, bool many)> show;
};

class ListWidthsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        ResetScanState();
    }
    void TearDown() override {
        CDataBase::GetInstance()->m_nScanSource = 0;
        ResetScanState();
        ResetWindowState();
    }
};

TEST_F(ListWidthsTest, NamesTakeTheSpareWidthAndNoSidewaysBarShowsWhileTheColumnsFit) {
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> candidates;
    const Case cases[] = {
        {"device_list", [](Cpage& host, bool many) { return ShowDeviceList(host, 0, kVolumes, many ? 20 : 0); }},
        {"scan_result_list",
         [](Cpage& host, bool many) { return ShowDeviceList(host, 2, kSavedScans, many ? 20 : 0); }},
        {"found_partition_list",
         [&](Cpage& host, bool many) {
             CSelectPartitionPage* page = host.SelectPartitionPage();
             CDiskListCtrlPlus* list = page->PartitionListCtrl()->List();
             list->Rows().clear();
             candidates.clear();
             const int count = many ? 60 : 3;
             for (int i = 0; i < count; ++i) {
                 auto candidate = std::make_unique<CSearchedPartitionInfo>();
                 std::snprintf(candidate->m_szName, sizeof candidate->m_szName, "%s",
                               i == 0 ? "Raw Partition" : ("Partition" + std::to_string(i)).c_str());
                 candidate->m_nFileSystemType = i == 0 ? 8 : 4;
                 candidate->m_nSize = 2193303552ull;
                 candidate->m_nFirstSector = 2048ull * uint64_t(i);
                 list->Rows().push_back(candidate.get());
                 candidates.push_back(std::move(candidate));
             }
             host.ShowPage(CPagePlus::kSelectPartition);
             page->OnEnterPage();
             const QFontMetrics font(ui::MakeFont("Arial", 16, 400));
             int needs = 0;
             for (const auto& c : candidates)
                 needs = std::max(needs, font.horizontalAdvance(CDiskListCtrlPlus::GetPartitionColumnText(*c, 1)));
             return Shown{list, list->Header(), 1, needs};
         }},
    };
    const QSize sizes[] = {{CMainFrame::kClientWidth, CMainFrame::kClientHeight}, {1280, 1024}};
    for (const Case& c : cases) {
        for (const QSize size : sizes) {
            for (const bool many : {false, true}) {
                const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
                SCOPED_TRACE(testing::Message() << c.name << " at " << at << (many ? " with" : " without")
                                                << " the vertical bar");
                ResetWindowState();
                {
                    CMainFrame frame;
                    frame.resize(size);
                    frame.show();
                    QApplication::processEvents();
                    Cpage& host = *frame.View()->PageHost();
                    const Shown shown = c.show(host, many);
                    QApplication::processEvents();
                    EXPECT_EQ(shown.view->verticalScrollBar()->isVisible(), many);
                    EXPECT_FALSE(shown.view->horizontalScrollBar()->isVisible());
                    EXPECT_EQ(shown.header->length(), shown.view->viewport()->width());
                    EXPECT_GE(shown.header->sectionSize(shown.nameColumn), shown.nameNeeds);
                    if (size.width() == CMainFrame::kClientWidth && !many)
                        SaveScreenshot(frame, std::string("list_widths_") + c.name + "_" + at);
                    host.SelectPartitionPage()->PartitionListCtrl()->List()->Rows().clear();
                    host.SelectPartitionPage()->PartitionListCtrl()->List()->SetItemCount(0);
                    ScriptedMessageBoxes yes({ui::kIdYes});
                    frame.close();
                }
                QApplication::processEvents();
            }
        }
    }
}

// A name longer than the room the window leaves ends in "..." with no sideways scroll bar,
// and shows whole once the window is wide enough, in the lost-file list (whose disk names
// give way to it) as in the Scan Result List.
TEST_F(ListWidthsTest, ALongNameShowsWholeOnceThereIsRoom) {
    const std::string longName = "(NTFS)PHOTOS_FROM_THE_SUMMER_OF_2026_(X)(1045.50 GB)";
    for (const int mode : {0, 2}) {
        for (const QSize size : {QSize(CMainFrame::kClientWidth, CMainFrame::kClientHeight), QSize(1280, 1024)}) {
            SCOPED_TRACE(testing::Message() << "scan mode " << mode << " at " << size.width());
            ResetWindowState();
            {
                CMainFrame frame;
                frame.resize(size);
                frame.show();
                QApplication::processEvents();
                Cpage& host = *frame.View()->PageHost();
                std::vector<DeviceListItemInfo> rows = mode == 0 ? kVolumes : kSavedScans;
                rows.push_back(DeviceListRow(mode == 0 ? 3 : 5, longName, mode == 0 ? "1045.50 GB" : "Lost File Recovery",
                                   mode == 0 ? "ST2000DM008-2FR102 (/dev/sdd)" : "2026-12-28:23:58", 0));
                const Shown shown = ShowDeviceList(host, mode, rows, 0);
                QApplication::processEvents();
                EXPECT_FALSE(shown.view->horizontalScrollBar()->isVisible());
                EXPECT_EQ(shown.header->length(), shown.view->viewport()->width());
                const bool room = size.width() == 1280;
                EXPECT_EQ(shown.header->sectionSize(0) >= shown.nameNeeds, room);
                if (room) {
                    // With the names whole, the disks' names keep the width they need too.
                    auto* view = static_cast<CDeviceListCtrl*>(shown.view);
                    EXPECT_EQ(shown.header->sectionSize(2), std::min(376, view->CellTextWidth(2)));
                }
                ScriptedMessageBoxes yes({ui::kIdYes});
                frame.close();
            }
            QApplication::processEvents();
        }
    }
}

}  // namespace
