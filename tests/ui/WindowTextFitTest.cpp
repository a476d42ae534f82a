// Every page, panel and dialog of the window with the longest texts it shows, at the size the
// window starts at, at a middle size and maximised on a 1280 x 1024 screen: each text shows
// whole, no two texts overlap, and a screenshot of each goes to the test output, named by
// page and size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TextFit.h"
#include "UiTestSupport.h"
#include "controls/PaneTestSupport.h"
#include "disk/CDataBase.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/ScanStateReset.h"
#include "ui/app/CMainFrame.h"
#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/controls/CDiskListCtrl.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileTreeCtrl.h"
#include "ui/controls/CEditPlus.h"
#include "ui/controls/CTabCtrlPlus.h"
#include "ui/controls/CTreeCtrlPlus.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/controls/DeviceListItemInfo.h"
#include "ui/controls/CThumbnailWorker.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CNewVersionDig.h"
#include "ui/pages/CSaveResultDlg.h"
#include "ui/pages/CSearchDlg.h"
#include "ui/pages/CSearchingDeviceDlg.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/CWaittingDlg.h"
#include "ui/pages/Cpage.h"
#include "ui/preview/CFilePreViewDlg.h"

namespace {

// A volume label of 32 characters on a volume of more than 1000 GB, as the lists name it.
const char kLongVolume[] = "(NTFS)PHOTOS_FROM_THE_SUMMER_OF_2026_(X)(1045.50 GB)";
const char kLongDate[] = "2026-12-28:23:58";

struct Size {
    int width;
    int height;
};
// The window's own starting size, a middle one, and maximised on a 1280 x 1024 screen.
const Size kSizes[] = {{CMainFrame::kClientWidth, CMainFrame::kClientHeight}, {900, 620}, {1280, 1024}};

// What a case has to work with: the main window at the size of the run.
struct Window {
    CMainFrame& frame;
    Cpage& host;
    std::atomic<uint32_t>& clock;
    std::vector<std::function<void()>> cleanups;
};

// Looks at one top-level window: the main window, or a dialog the case opened.
using Look = std::function<void(QWidget&)>;

struct Case {
    const char* name;
    // Sets the window up and looks at what is to be seen.
    std::function<void(Window&, const Look&)> run;
};

// Cases are named in test output by their names.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A case of the main window, once `setup` has set it up.
std::function<void(Window&, const Look&)> Page(std::function<void(Window&)> setup) {
    return [setup](Window& w, const Look& look) {
        setup(w);
        QApplication::processEvents();
        look(w.frame);
    };
}

// The device list in scan mode `mode` with `rows`, the first one selected.
void ShowDeviceList(Window& w, int mode, const std::vector<DeviceListItemInfo>& rows) {
    CDataBase* db = CDataBase::GetInstance();
    db->m_nScanSource = mode;
    CPartitionListCtrl* list = w.host.PartitionList();
    const char* const titles[3][3] = {
        {" Name", " Size", "Details"}, {" Name", " Size", " Type"}, {" Name", " Recovery Mode", " Resume Time"}};
    list->SetColumnTexts(titles[mode][0], titles[mode][1], titles[mode][2]);
    list->DeleteAllRows();
    for (const DeviceListItemInfo& row : rows) list->AddDevice(row);
    list->SelectRow(0);
    w.host.ShowPage(CPagePlus::kDeviceList);
    w.host.DeviceListPage()->OnEnterPage();
}

// The scan panel as the device-list page shows it while it scans, its remaining time
// estimated from `elapsedMs` at block `block` of 1000.
void ShowScanPanel(Window& w, uint32_t elapsedMs, uint64_t block) {
    CDataBase* db = CDataBase::GetInstance();
    ShowDeviceList(w, 0, {DeviceListRow(3, kLongVolume, "1045.50 GB", "ST2000DM008-2FR102 (/dev/sdb)")});
    db->m_strCurrentDeviceName = kLongVolume;
    db->m_nProgressRange = 1000;
    db->m_nSearchDlgLayout = CSearchDlg::kFullScan;
    db->m_nFoundPhotos = 123456;
    db->m_nFoundJpg = 100000;
    db->m_nFoundBmp = 3456;
    db->m_nFoundPng = 10000;
    db->m_nFoundGif = 10000;
    db->m_nFoundCameraRaw = 0;
    CDeviceListPage* page = w.host.DeviceListPage();
    auto* panel = new CSearchDlg(page);
    w.clock = 5000;
    panel->SetTotal(2193305600ull);
    panel->SetRange(0, 1000);
    panel->ShowCounters(true);
    panel->SetInfoText(kLongVolume);
    w.host.PartitionList()->hide();
    panel->setGeometry(0, 10, page->width(), page->height());
    panel->OnSize();
    panel->show();
    panel->raise();
    panel->UpdateProgress(0, 1);  // the estimate's clock starts here
    w.clock = 5000 + elapsedMs;
    panel->UpdateProgress(block, 1);
    w.cleanups.push_back([panel] { delete panel; });
}

CSearchedPartitionInfo* Candidate(const char* name, uint32_t type, uint64_t size, uint64_t first) {
    auto* candidate = new CSearchedPartitionInfo;
    std::snprintf(candidate->m_szName, sizeof candidate->m_szName, "%s", name);
    candidate->m_nFileSystemType = type;
    candidate->m_nSize = size;
    candidate->m_nFirstSector = first;
    candidate->m_nCheckState = 2;
    return candidate;
}

void ShowSelectPartitionPage(Window& w, bool suspended) {
    CDataBase* db = CDataBase::GetInstance();
    db->m_nScanSource = 1;
    db->m_bScanSuspended = suspended ? 1 : 0;
    db->m_nProgressRange = 1000;
    db->m_nResumeBlock = 400;
    db->m_nDeviceSectors = 2193305600ull;
    CSelectPartitionPage* page = w.host.SelectPartitionPage();
    CDiskListCtrlPlus* list = page->PartitionListCtrl()->List();
    auto candidates = std::make_shared<std::vector<std::unique_ptr<CSearchedPartitionInfo>>>();
    candidates->emplace_back(Candidate("Raw Partition", 8, 4294967295ull, 0));
    candidates->emplace_back(Candidate("Partition10", 4, 2193303552ull, 4294967295ull));
    candidates->emplace_back(Candidate("Partition2", 3, 62333952ull, 2048));
    for (auto& c : *candidates) list->Rows().push_back(c.get());
    w.host.ShowPage(CPagePlus::kSelectPartition);
    page->OnEnterPage();
    w.cleanups.push_back([page, list, candidates] {
        page->ResetPage();
        list->Rows().clear();
        list->Model()->SetItemCount(0);
    });
}

// The found-files page over a result of long names, large sizes and late dates.
void ShowFoundFiles(Window& w, bool list) {
    using namespace panetest;
    CDataBase* db = CDataBase::GetInstance();
    db->m_nScanSource = 1;
    db->m_nBytesPerSector = 512;
    CRootNode* root = MakeResultRoot();
    root->SetRecord(std::make_unique<root_node_info>(kLongVolume));  // the tree's top: the device's name
    CNode* volume = AddFatFolder(root, "Found Files(1)");
    CNode* folder = AddFatFolder(volume, "DCIM");
    // 2026-12-28 23:58:59, the widest a date is written.
    const uint64_t late = (13440000000ull + 22 * 86400ull + 12 * 86400ull + 38339ull) * 10000000ull;
    AddFatFile(folder, "IMG_20261228_235859_HDR_PANORAMA_0001.JPG", 1099511627776ull, late, late);
    AddFatFile(folder, "IMG_0002.PNG", 999999999ull, late, late);
    AddFatFile(folder, "Holiday.jpeg", 12345ull, late, late);
    AddCarvedFile(volume, "JPG00001.jpg", 4096);
    CFileFoundPage* page = w.host.FileFoundPage();
    page->SetPrevPage(w.host.SelectPartitionPage());
    page->SetResultRoot(root);
    page->RefreshFileList();
    w.host.ShowPage(CPagePlus::kFileFound);
    page->OnEnterPage();
    CFileNodeList* pane = page->Pane(CFileFoundPage::kPathTab);
    if (list) pane->ShowListView();
    pane->ShowFolder(folder);
    w.cleanups.push_back([page] {
        page->ResetPage();
        CThumbnailWorker::JoinStoppedWorkers();
    });
}

// Whether a dialog has settled enough to be looked at.
using Settled = std::function<bool(QDialog&)>;

// Opens the modal dialog that `open` shows over the window, looks at it `delayMs` after it
// opened, or later once `settled` says so (every 100 ms, for 10 s at most), and closes it.
void LookAtModal(Window& w, const Look& look, int delayMs, const std::function<void()>& open,
                 const Settled& settled = nullptr) {
    w.frame.activateWindow();
    ui::ResetUiHooks();
    bool looked = false;
    int waitedMs = delayMs;
    std::function<void()> lookOnce = [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        if (settled && !settled(*dialog) && waitedMs < 10000) {
            waitedMs += 100;
            QTimer::singleShot(100, lookOnce);
            return;
        }
        look(*dialog);
        looked = true;
        dialog->done(0);
    };
    QTimer::singleShot(delayMs, lookOnce);
    open();
    EXPECT_TRUE(looked) << "no modal dialog was shown";
}

// A folder picker has settled once every text in it shows whole: it lists its folders and
// fits their dates on a thread of its own, which a loaded machine may keep for a while.
bool FolderListFitted(QDialog& dialog) { return TextFitProblems(dialog).empty(); }

// A message box of the program over the page the case shows, looked at while it is open.
std::function<void(Window&, const Look&)> MessageBoxOver(std::function<void(Window&)> setup, std::string text,
                                                         int flags) {
    return [setup, text, flags](Window& w, const Look& look) {
        setup(w);
        QApplication::processEvents();
        LookAtModal(w, look, 0, [&] { ui::MessageBox(text, "Orvane Photo Recovery", flags); });
    };
}

// The found-files page after a search, with the "Search" tab beside the search box and a
// name with an underscore typed into the box.
void ShowSearchedFiles(Window& w) {
    ShowFoundFiles(w, true);
    CFileFoundPage* page = w.host.FileFoundPage();
    page->SearchFiles(QStringLiteral("IMG"));
    page->TabStrip()->SearchBox()->setText(QStringLiteral("IMG_0002"));
}

// The found-files page over a volume with a long label and deep folders: the tree scrolls
// sideways and shows every name whole.
void ShowLongFolderTree(Window& w) {
    using namespace panetest;
    CDataBase* db = CDataBase::GetInstance();
    db->m_nScanSource = 1;
    db->m_nBytesPerSector = 512;
    CRootNode* root = MakeResultRoot();
    CNode* folder = AddFatFolder(root, kLongVolume);
    for (const char* name : {"DCIM", "100CANON_WITH_A_LONG_FOLDER_NAME", "Holidays in the mountains 2026"})
        folder = AddFatFolder(folder, name);
    AddFatFile(folder, "IMG_0001.JPG", 4096);
    CFileFoundPage* page = w.host.FileFoundPage();
    page->SetPrevPage(w.host.SelectPartitionPage());
    page->SetResultRoot(root);
    page->RefreshFileList();
    w.host.ShowPage(CPagePlus::kFileFound);
    page->OnEnterPage();
    for (CFileTreeCtrl* tree : page->findChildren<CFileTreeCtrl*>()) tree->Tree()->expandAll();
    w.cleanups.push_back([page] {
        page->ResetPage();
        CThumbnailWorker::JoinStoppedWorkers();
    });
}

const Case kCases[] = {
    {"scan_mode", Page([](Window& w) { w.host.ShowPage(CPagePlus::kScanMode); })},
    {"scan_mode_new_version",
     Page([](Window& w) {
         CDataBase::GetInstance()->m_bNewVersionAvailable = 1;
         w.host.ShowPage(CPagePlus::kScanMode);
     })},
    {"device_list_lost_files",
     Page([](Window& w) {
         ShowDeviceList(w, 0, {DeviceListRow(3, kLongVolume, "1045.50 GB", "ST2000DM008-2FR102 (/dev/sdb)"),
                               DeviceListRow(6, "(FAT32)CANON_DC (/media/user/CANON_DC) ", "59.48 GB", "Generic STORAGE DEVICE (/dev/sdc)"),
                               DeviceListRow(4, "(Unallocated1)", "1023.99 MB", "ST2000DM008-2FR102 (/dev/sdb)")});
     })},
    {"device_list_lost_partitions",
     Page([](Window& w) {
         ShowDeviceList(w, 1, {DeviceListRow(1, "ST2000DM008-2FR102 (/dev/sdb)", "1863.02 GB", ""),
                               DeviceListRow(6, "Generic STORAGE DEVICE (/dev/sdc)", "59.48 GB", "")});
     })},
    {"device_list_saved_scans",
     Page([](Window& w) {
         ShowDeviceList(w, 2, {DeviceListRow(5, kLongVolume, "Lost File Recovery", kLongDate, 0),
                               DeviceListRow(5, "ST2000DM008-2FR102 (/dev/sdb)(1863.02 GB)", "Lost Partition Recovery",
                                   "2026-12-8:9:5", 1),
                               DeviceListRow(5, "(FAT32)CANON_DC(59.48 GB)", "Partition Recovery", kLongDate, 0)});
     })},
    {"scan_panel_calculating", Page([](Window& w) { ShowScanPanel(w, 0, 0); })},
    {"scan_panel_less_than_a_minute", Page([](Window& w) { ShowScanPanel(w, 30000, 500); })},
    {"scan_panel_about_59_minutes", Page([](Window& w) { ShowScanPanel(w, 3570000, 500); })},
    {"scan_panel_more_than_10_hours", Page([](Window& w) { ShowScanPanel(w, 4000000, 100); })},
    {"select_partition", Page([](Window& w) { ShowSelectPartitionPage(w, false); })},
    {"select_partition_paused", Page([](Window& w) { ShowSelectPartitionPage(w, true); })},
    {"found_files_list", Page([](Window& w) { ShowFoundFiles(w, true); })},
    {"found_files_thumbnails", Page([](Window& w) { ShowFoundFiles(w, false); })},
    {"device_strip",
     Page([](Window& w) {
         w.host.ShowPage(CPagePlus::kScanMode);
         w.host.DeviceStrip()->show();
         w.host.DeviceStrip()->raise();
         w.cleanups.push_back([&w] { w.host.DeviceStrip()->hide(); });
     })},
    {"loading_panel",
     Page([](Window& w) {
         ShowDeviceList(w, 2, {DeviceListRow(5, kLongVolume, "Lost File Recovery", kLongDate, 0)});
         CDeviceListPage* page = w.host.DeviceListPage();
         auto* panel = new CSaveResultDlg(page);
         panel->setGeometry(0, 10, page->width(), 100);
         panel->show();
         w.cleanups.push_back([panel] { delete panel; });
     })},
    {"waiting_panel",
     Page([](Window& w) {
         ShowSelectPartitionPage(w, false);
         CSelectPartitionPage* page = w.host.SelectPartitionPage();
         CDataBase::GetInstance()->m_nSearchDlgLayout = CSearchDlg::kLostPartitionListing;
         page->RepositionControls();
         auto* panel = new CWaittingDlg(page);
         panel->SetInfoText(QStringLiteral("It may take a few minutes to end the scanning, please wait..."));
         panel->setGeometry(0, 1, page->width(), 60);
         panel->show();
         panel->raise();
         w.cleanups.push_back([panel] { delete panel; });
     })},
    {"preview_text",
     [](Window& w, const Look& look) {
         ShowFoundFiles(w, true);
         const std::string path = std::string(OPR_UI_OUTPUT_DIR) + "/text_fit_notes.txt";
         std::ofstream(path) << "line one\nline two\n";
         CFilePreViewDlg dialog(&w.frame);
         dialog.SetFile(path, "IMG_20261228_235859_HDR_PANORAMA_0001.JPG");
         dialog.show();
         QApplication::processEvents();
         look(dialog);
     }},
    {"folder_picker",
     [](Window& w, const Look& look) {
         ShowFoundFiles(w, true);
         // The picker lists its folder on a thread of its own: looked at once that is done.
         LookAtModal(w, look, 1000, [] { ui::PickFolder("Select a folder for the recovered files"); },
                     FolderListFitted);
     }},
    {"message_box_recovery_into_scanned_disk",
     MessageBoxOver([](Window& w) { ShowFoundFiles(w, true); },
                    "The selected folder is on the disk being scanned. Recovering files there may overwrite the "
                    "files you want to recover.\nDo you want to recover into this folder anyway?",
                    ui::kMbYesNo | ui::kMbIconExclamation)},
    {"message_box_recovery_failed",
     MessageBoxOver([](Window& w) { ShowFoundFiles(w, true); },
                    "3 of the selected files could not be written into \"/media/user/RECOVERED_PHOTOS_2026/"
                    "Found Files(1)/DCIM/100CANON\".",
                    ui::kMbOk | ui::kMbIconExclamation)},
    {"message_box_cancel_scan",
     MessageBoxOver([](Window& w) { ShowScanPanel(w, 30000, 500); },
                    "Do you want to cancel the scanning and return to the previous page ?",
                    ui::kMbYesNo | ui::kMbIconQuestion)},
    {"message_box_exit", MessageBoxOver([](Window& w) { w.host.ShowPage(CPagePlus::kScanMode); },
                                        "Did you want to exit?", ui::kMbYesNo | ui::kMbIconQuestion)},
    {"found_files_search", Page(ShowSearchedFiles)},
    {"found_files_long_folders", Page(ShowLongFolderTree)},
    {"message_box_unreadable_files",
     MessageBoxOver([](Window& w) { ShowFoundFiles(w, true); },
                    "Parts of 7 recovered files could not be read from the disk:\n"
                    "All RAW Files/Damaged/IMG_20261228_235859_HDR_PANORAMA_0001.JPG\nAll RAW Files/Damaged/p2.jpg\n"
                    "and 5 more\nThey were written with zeros where the disk could not be read. The full list is in "
                    "\"/media/user/RECOVERED_PHOTOS_2026/Recovered Files/Unreadable Files.txt\".",
                    ui::kMbOk | ui::kMbIconExclamation)},
};

class WindowTextFitTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ResetWindowState();
        ResetScanState();
        QApplication::setFont(ui::DialogFont());
        ui::Hooks().tickCount = [this] { return clock.load(); };
    }
    void TearDown() override {
        ui::ResetUiHooks();
        QApplication::setFont(QFont());
        ResetScanState();
        ResetWindowState();
    }

    std::atomic<uint32_t> clock{5000};
};

TEST_P(WindowTextFitTest, EveryTextShowsWhole) {
    const Case& c = GetParam();
    for (const Size& size : kSizes) {
        ResetWindowState();
        const std::string shot = std::string(c.name) + "_" + std::to_string(size.width) + "x" +
                                 std::to_string(size.height);
        SCOPED_TRACE(shot);
        {
            CMainFrame frame;
            frame.resize(size.width, size.height);
            frame.show();
            QApplication::processEvents();
            Window w{frame, *frame.View()->PageHost(), clock, {}};
            c.run(w, [&shot](QWidget& window) {
                const std::vector<std::string> problems = TextFitProblems(window);
                SaveScreenshot(window, "text_fit_" + shot);
                EXPECT_TRUE(problems.empty()) << JoinProblems(problems);
            });
            for (auto it = w.cleanups.rbegin(); it != w.cleanups.rend(); ++it) (*it)();
            ScriptedMessageBoxes yes({ui::kIdYes});
            frame.close();
        }
        QApplication::processEvents();
    }
}

// "scan_panel_calculating" runs as ScanPanelCalculating.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p != 0; ++p) {
        if (*p == '_') {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, WindowTextFitTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
