/*
 * Drives the page that lists the partitions a lost-partition search found. ListFoundPartitions
 * puts a raw entry in the rows, then filters and probes the application's found partitions while a
 * waiting panel shows progress. OnNext opens every ticked row into a file tree under one result
 * root and hands that root to the found-files page. The list control holds raw pointers into
 * m_ListedCandidates, so rows are always cleared before the candidates they point to. The scan
 * strip and the waiting panel are guarded pointers created and destroyed on demand. The layout
 * follows the shared m_nSearchDlgLayout value, which several methods switch and restore.
 */
#include "ui/pages/CSelectPartitionPage.h"

#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "disk/DiskEntryRecord.h"
#include "disk/FileSystemKind.h"
#include "disk/IDevice.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/model/iCallback.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/state/ControllerListSection.h"
#include "engine/state/IRSData.h"
#include "engine/state/PartitionListSection.h"
#include "engine/state/RSGuid.h"
#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CDiskListCtrl.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CSearchDlg.h"
#include "ui/pages/CWaittingDlg.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/OpenWholeTree.h"
#include "ui/pages/ScanStateDriver.h"
#include "ui/controls/DrawnText.h"

namespace {

CDataBase* Db() { return CDataBase::GetInstance(); }

const char* const kCaption = "Orvane Photo Recovery";
const char* const kRawPartition = "Raw Partition";
// The range of the strip while a resumed scan's partitions are opened.
constexpr uint64_t kResumedRange = 20000;
// Height of the strip when it sits above the list. DrawPage and RepositionControls use matching
// offsets: the list starts at y 30 without the strip and at y 60 with it.
constexpr int kStripHeight = 30;

CDeviceListPage* DevicePage() {
    Cpage* host = GetPageHost();
    return host != nullptr ? host->DeviceListPage() : nullptr;
}

CSearchMachine* Machine() {
    CDeviceListPage* page = DevicePage();
    return page != nullptr ? page->SearchMachine() : nullptr;
}

// File-system types 1 to 3 and exFAT count as FAT-like here. For these, a probe must report a FAT
// file found before the candidate is listed.
bool IsFat(uint32_t type) { return (type >= 1 && type <= 3) || type == kFsExFat; }

// The sectors of the disk a lost-partition search looked at, for the raw entry's size.
uint64_t RawPartitionSectors() {
    CDataBase* db = Db();
    // Prefers the sector count the search recorded. If that is zero, it falls back to the selected
    // device's whole sector count, and to 0 when no device is selected.
    if (db->m_nScannedSectors != 0) return db->m_nScannedSectors;
    const auto* selection = static_cast<const DiskEntryRecord*>(db->m_pSelection);
    if (selection != nullptr && selection->device != nullptr) return selection->device->GetSectorCount();
    return 0;
}

}  // namespace

CSelectPartitionPage::CSelectPartitionPage(QWidget* parent)
    : CPagePlus(parent), m_fontHint(ui::MakeFont("Arial", 16, 500)), m_pPartitionList(new CDiskListCtrl(this)) {
    // The list starts with zero size; RepositionControls gives it its real place.
    m_pPartitionList->setGeometry(0, 0, 0, 0);
    m_pPartitionList->show();
    ListView()->SetItemCount(0);
    ListView()->SortRows();
}

CSelectPartitionPage::~CSelectPartitionPage() {
    // The rows point into the listed candidates: they go first.
    ListView()->Rows().clear();
    ListView()->SetItemCount(0);
}

CDiskListCtrlPlus* CSelectPartitionPage::ListView() const { return m_pPartitionList->List(); }

CRawFileInfoList* CSelectPartitionPage::GetRawFileInfoList() const {
    // Hits loaded from a scan-state file take precedence, even if SetRawFileInfoList was also
    // given the scan's hits.
    return m_pLoadedHits ? m_pLoadedHits.get() : m_pScanHits;
}

// Rows ----------------------------------------------------------------------------------------

void CSelectPartitionPage::AppendRow(const std::shared_ptr<CSearchedPartitionInfo>& candidate) {
    // The shared pointer is stored before its raw pointer goes into the list control, so each row
    // points at a candidate this page keeps alive. The item count is then brought level with the
    // row count.
    m_ListedCandidates.push_back(candidate);
    ListView()->Rows().push_back(candidate.get());
    ListView()->SetItemCount(int(ListView()->Rows().size()));
}

void CSelectPartitionPage::EmptyRows() {
    // Rows go before the candidates they point to, in the same order the destructor uses.
    ListView()->Rows().clear();
    ListView()->SetItemCount(0);
    m_ListedCandidates.clear();
}

void CSelectPartitionPage::ClearPartitionRows() { EmptyRows(); }

// Page operations ----------------------------------------------------------------------------

void CSelectPartitionPage::ShowButtons(bool scan, bool back, bool home) {
    Cpage* host = GetPageHost();
    if (host == nullptr) return;
    host->ShowHostButton(Cpage::kScan, scan);
    host->ShowHostButton(Cpage::kBack, back);
    host->ShowHostButton(Cpage::kHome, home);
}

void CSelectPartitionPage::OnEnterPage() {
    CDataBase* db = Db();
    // Entering the page always restores the strip layout. ListFoundPartitions and
    // OpenTickedCandidates switch it only for the duration of their work.
    db->m_nSearchDlgLayout = CSearchDlg::kStrip;
    m_strHint = kHint;
    Cpage* host = GetPageHost();
    if (host != nullptr) host->ShowHostButton(Cpage::kSupport, true);
    // While candidates are probed the page must stay: Back and Home come with the list's end.
    ShowButtons(true, !m_bListing, !m_bListing);
    m_pPartitionList->show();
    // Image lists are built once, on the first entry that finds them missing.
    if (!ListView()->ImagesReady()) ListView()->InitImageLists();
    ListView()->SetItemCount(int(ListView()->Rows().size()));
    // Every tick is cleared on entry, so a Scan after returning to the page needs fresh ticks.
    // OnNext counts only check state 2 as ticked.
    for (CSearchedPartitionInfo* candidate : ListView()->Rows()) candidate->m_nCheckState = 0;
    // A paused search gets a strip built from the shared database: range, resume block, device
    // sectors and the device page's paused notice. The strip is built only when none exists, so an
    // existing one is reused as it is.
    if (db->m_bScanSuspended && !m_pSearchDlg) {
        m_pSearchDlg = new CSearchDlg(this);
        m_pSearchDlg->ShowCounters(false);
        m_pSearchDlg->SetRange(0, db->m_nProgressRange);
        m_pSearchDlg->UpdateProgress(db->m_nResumeBlock, 1);
        m_pSearchDlg->SetTotal(db->m_nDeviceSectors);
        m_pSearchDlg->setGeometry(0, 0, width(), kStripHeight);
        const CDeviceListPage* scanPage = DevicePage();
        m_pSearchDlg->SetStripNotice(scanPage != nullptr ? scanPage->PausedScanNotice() : std::string());
        m_pSearchDlg->OnSize();
        m_pSearchDlg->show();
    }
    if (host != nullptr) host->update();
}

void CSelectPartitionPage::DrawPage(QPainter& dc) {
    const int layout = Db()->m_nSearchDlgLayout;
    // The line under the waiting panel, or under the hint.
    if (layout == CSearchDlg::kLostPartitionListing || layout == CSearchDlg::kStrip) {
        dc.setPen(QPen(QColor(171, 183, 211), 1));
        // Y 61 falls just below the 60-pixel waiting panel placed at y 1. Y 30 falls below the
        // hint band, or below the 30-pixel strip.
        const int y = layout == CSearchDlg::kLostPartitionListing ? 61 : 30;
        dc.drawLine(0, y, width(), y);
    }
    dc.setFont(m_fontHint);
    // While the waiting panel stands above the list, the hint is not drawn at all.
    if (layout == CSearchDlg::kLostPartitionListing) return;
    dc.setPen(Qt::black);
    const QString hint = QString::fromStdString(m_strHint);
    // The hint's rectangle ends at x 700, a few pixels short of what the hint needs: it
    // reaches as far as the text does.
    const int right = std::max(700, 10 + dc.fontMetrics().horizontalAdvance(hint));
    // A paused search moves the hint down to y 38, below the strip at the top of the page.
    ui::PaintText(dc, this, QRect(10, Db()->m_bScanSuspended ? 38 : 8, right - 10, 17), 0, hint);
}

void CSelectPartitionPage::RepositionControls() {
    const int w = width();
    const int h = height();
    switch (Db()->m_nSearchDlgLayout) {
        case CSearchDlg::kStrip:
            // With a paused search and a strip, the strip goes at the top and the list starts at y
            // 60. Otherwise any strip is hidden and the list starts at y 30. Heights are clamped
            // to 0 for very small pages.
            if (Db()->m_bScanSuspended && m_pSearchDlg) {
                m_pPartitionList->setGeometry(0, 60, w, std::max(0, h - 61));
                m_pSearchDlg->setGeometry(0, 0, w, kStripHeight);
                m_pSearchDlg->update();
            } else {
                if (m_pSearchDlg) m_pSearchDlg->hide();
                m_pPartitionList->setGeometry(0, 30, w, std::max(0, h - 31));
            }
            break;
        case CSearchDlg::kQuickScan:
            PlaceScanStrip();
            break;
        case CSearchDlg::kLostPartitionListing:
            // The list sits below the 60-pixel waiting panel, which is placed at y 1 when present.
            m_pPartitionList->setGeometry(0, 60, w, std::max(0, h - 31));
            if (m_pWaitDlg) {
                m_pWaitDlg->setGeometry(0, 1, w, 60);
                m_pWaitDlg->update();
            }
            break;
        default: break;
    }
    update();
}

void CSelectPartitionPage::PlaceScanStrip() {
    if (!m_pSearchDlg) return;
    // The quick-scan strip covers the page from y 40 down, in place of the hidden list.
    m_pSearchDlg->setGeometry(0, 40, width(), height());
    m_pSearchDlg->update();
}

void CSelectPartitionPage::ShowOwnPage() {
    // Candidates a scan-state file gave back reach the rows here, on the window's thread.
    if (m_bRestored) {
        m_bRestored = false;
        // Restored candidates replace whatever rows were shown. The restored list is then emptied,
        // so a later show does not add them twice.
        EmptyRows();
        for (const auto& candidate : m_RestoredCandidates) AppendRow(candidate);
        m_RestoredCandidates.clear();
    }
    if (Cpage* host = GetPageHost()) host->ShowPage(kSelectPartition);
}

void CSelectPartitionPage::StopWork() {
    // Only sets the flag ProbeCandidates checks before each candidate, and asks the strip to
    // cancel. Nothing waits here for the work to stop.
    m_bStopRequested = true;
    if (m_pSearchDlg) m_pSearchDlg->RequestCancel();
}

// Listing ------------------------------------------------------------------------------------------

void CSelectPartitionPage::ShowWaitingDialog() {
    // Any earlier panel is closed first, so at most one waiting panel exists.
    CloseWaitingDialog();
    m_pWaitDlg = new CWaittingDlg(this);
    m_pWaitDlg->SetInfoText(QString::fromLatin1(kWaitingText));
    m_pWaitDlg->setGeometry(0, 1, width(), 60);
    m_pWaitDlg->setCursor(Qt::BusyCursor);
    m_pWaitDlg->Bar()->SetPos(0);
    m_pWaitDlg->show();
    m_pWaitDlg->raise();
}

void CSelectPartitionPage::CloseWaitingDialog() {
    if (!m_pWaitDlg) return;
    // The bar is filled to 100 before the panel hides. deleteLater defers the destruction to the
    // event loop, while the guarded pointer is cleared at once so no later call reaches the panel.
    m_pWaitDlg->Bar()->SetPos(100);
    m_pWaitDlg->unsetCursor();
    m_pWaitDlg->hide();
    m_pWaitDlg->deleteLater();
    m_pWaitDlg = nullptr;
}

bool CSelectPartitionPage::IsDuplicatePartition(const CSearchedPartitionInfo* candidate) {
    // Walks the found list in order and stops when it reaches the candidate itself, so only
    // entries before it count. Example: with entries A, B, C where A and C match on hits, size and
    // type, A and B give false and C gives true. A candidate that is not in the list is compared
    // with every entry.
    for (const auto& earlier : Db()->m_FoundPartitions) {
        if (earlier.get() == candidate) return false;
        if (earlier && earlier->m_nDirectoryHits == candidate->m_nDirectoryHits &&
            earlier->m_nSize == candidate->m_nSize && earlier->m_nFileSystemType == candidate->m_nFileSystemType)
            return true;
    }
    return false;
}

void CSelectPartitionPage::ListFoundPartitions() {
    CDataBase* db = Db();
    // The job scope counts as a running job on the host until this method returns. Meanwhile host
    // buttons refuse presses and queued idle calls wait.
    const Cpage::JobScope job;
    // Stays set for the whole listing. OnEnterPage, OnNext and OnBack read it to keep Back and
    // Home off, and to refuse Scan and Back.
    m_bListing = true;
    m_bStopRequested = false;
    ShowButtons(true, false, false);
    if (m_pSearchDlg) m_pSearchDlg->hide();
    if (Cpage* host = GetPageHost()) host->LayOut();
    // The raw entry is appended first, so it stays the first row whatever the probes keep.
    EmptyRows();

    std::shared_ptr<CSearchedPartitionInfo> raw = CDeviceListPage::MakeRawPartitionInfo(kRawPartition);
    raw->m_nSize = RawPartitionSectors();
    AppendRow(raw);
    ListView()->viewport()->update();

    // The waiting panel stands above the list while the candidates are probed.
    db->m_nSearchDlgLayout = CSearchDlg::kLostPartitionListing;
    ShowWaitingDialog();
    RepositionControls();
    // ProbeCandidates pumps events, so the window keeps repainting and other handlers, such as a
    // Stop, can run during it.
    ProbeCandidates();
    // Stored whether probing ran to the end or was stopped.
    db->m_nResumedStateKind = 3;
    CloseWaitingDialog();
    m_bListing = false;

    // A save runs only when the database asks for one after listing; LoadPageState clears that
    // request.
    if (db->m_bSaveStateAfterListing) StartSaveStates(this);
    db->m_nSearchDlgLayout = CSearchDlg::kStrip;
    // The page may have been left meanwhile (the window closing): only its own page gets buttons.
    Cpage* host = GetPageHost();
    if (host != nullptr && host->CurrentPage() == kSelectPartition) ShowButtons(true, true, true);
    // Runs after the layout is back to the strip, so the list returns to y 30 or y 60.
    RepositionControls();
    // A paused search's strip, hidden at the start of the listing, is shown again.
    if (db->m_bScanSuspended && m_pSearchDlg) {
        m_pSearchDlg->show();
        m_pSearchDlg->update();
    }
}

void CSelectPartitionPage::ProbeCandidates() {
    CDataBase* db = Db();
    // Candidates worth probing: not found twice, with a score, ranked at least 0.2.
    std::vector<std::shared_ptr<CSearchedPartitionInfo>> probed;
    for (const auto& candidate : db->m_FoundPartitions) {
        if (!candidate) continue;
        // Every candidate's name is cleared, including those skipped below, so only listed
        // candidates end up with a name.
        candidate->m_szName[0] = '\0';
        // Duplicates, zero scores and ranks below 0.2 are skipped. Of the rest, the first
        // kMaxProbed (20) are probed, in the order of the found list.
        if (IsDuplicatePartition(candidate.get()) || candidate->m_nScore == 0 || candidate->m_dRank < 0.2) continue;
        if (int(probed.size()) == kMaxProbed) break;
        probed.push_back(candidate);
    }
    if (probed.empty()) return;
    // Each probe's share of the 0 to 100 bar, using integer division. Example: 3 candidates give
    // 33 each, so the bar ends at 99; 20 candidates give 5 each, so it ends at 100.
    const int share = 100 / int(probed.size());
    int count = 0;
    int kept = 0;
    for (const auto& candidate : probed) {
        if (m_bStopRequested) break;
        ++count;
        // The probe reports back through these database fields, so they are zeroed before each
        // candidate is opened.
        db->m_nListingMode = 0;
        db->m_nMftRecordsWalked = 0;
        db->m_nProbeResult = 0;
        db->m_bProbeTypeKnown = 0;
        db->m_bProbeNtfsFileFound = 0;
        db->m_bProbeFatFileFound = 0;
        // A probe only tells whether the partition holds files; a tree it gives back goes at once.
        CSearchMachine* machine = Machine();
        if (machine != nullptr) ReleaseResultTree(machine->OpenSearchedPartition(candidate.get(), nullptr, 0));
        // The bar advances whether or not the candidate is kept.
        if (m_pWaitDlg) m_pWaitDlg->Bar()->SetPos(count * share);
        // Pumps events for 100 ms after each probe, so the bar repaints and a Stop can arrive
        // before the next candidate.
        ui::PumpFor(std::chrono::milliseconds(100));
        // A FAT-like candidate is listed only if its probe found a FAT file. Other types are
        // listed whatever the probe reported.
        if (IsFat(candidate->m_nFileSystemType) && !db->m_bProbeFatFileFound) continue;
        // kept counts the listed candidates. The eleventh one ends probing unlisted, so at most
        // kMaxListed (10) are appended, named Partition1 to Partition10.
        if (++kept > kMaxListed) break;
        // snprintf cuts the name to fit the buffer and always ends it with a terminator.
        std::snprintf(candidate->m_szName, sizeof candidate->m_szName, "Partition%d", kept);
        candidate->m_nCheckState = 0;
        AppendRow(candidate);
    }
}

// Scan ------------------------------------------------------------------------------------------

void CSelectPartitionPage::OnNext() {
    CDataBase* db = Db();
    // Candidates still being probed: the machine is busy with them.
    if (db->m_nSearchDlgLayout == CSearchDlg::kLostPartitionListing || m_bListing) {
        ui::MessageBox(kWaitForSearch, kCaption, ui::kMbOk | ui::kMbIconExclamation);
        return;
    }
    int ticked = 0;
    // Only rows with check state 2 count as ticked; the raw entry counts like any other row.
    for (const CSearchedPartitionInfo* candidate : ListView()->Rows())
        if (candidate->m_nCheckState == 2) ++ticked;
    if (ticked == 0) {
        ui::MessageBox("Please select a partition at first!", kCaption, ui::kMbOk | ui::kMbIconExclamation);
        return;
    }
    const Cpage::JobScope job;
    // A background save still reads the controllers the opening is about to use.
    WaitForStateSave();

    CRootNode* root = OpenTickedCandidates(ticked);
    Cpage* host = GetPageHost();
    CFileFoundPage* found = host != nullptr ? host->FileFoundPage() : nullptr;
    // The found-files page takes the root only if at least one tree was attached to it. Otherwise
    // the root is released and the page is entered again for a new choice.
    if (root != nullptr && root->GetFirstChild() != nullptr && found != nullptr) {
        found->SetPrevPage(this);
        found->SetResultRoot(root);
        found->RefreshFileList();
        host->ShowPage(kFileFound);
        found->OnEnterPage();
        db->m_nSearchDlgLayout = CSearchDlg::kStrip;
        // The strip goes only after the found-files page has taken over.
        DestroyScanStrip();
        return;
    }
    DestroyScanStrip();
    ReleaseResultTree(root);
    ui::MessageBox("No files found!", kCaption, ui::kMbOk | ui::kMbIconInformation);
    m_strHint = kHint;
    // Entering again clears every tick and restores the strip layout.
    OnEnterPage();
    update();
    RepositionControls();
}

CRootNode* CSelectPartitionPage::OpenTickedCandidates(int ticked) {
    CDataBase* db = Db();
    Cpage* host = GetPageHost();
    // Host buttons and the list are hidden while trees are built; the strip takes the page from y
    // 60 down.
    ShowButtons(false, false, false);
    m_pPartitionList->hide();
    db->m_nSearchDlgLayout = CSearchDlg::kQuickScan;
    // An existing strip, such as a paused search's, is reused. Its Cancel, Pause and Resume
    // buttons are hidden for the opening.
    if (!m_pSearchDlg) m_pSearchDlg = new CSearchDlg(this);
    m_pSearchDlg->CancelButton()->hide();
    m_pSearchDlg->PauseButton()->hide();
    m_pSearchDlg->ResumeButton()->hide();

    CRootNode* root = CFileFoundPage::CreateRootNode(nullptr);
    m_pSearchDlg->UpdateProgress(0, 1);
    m_pSearchDlg->ShowCounters(false);
    m_pSearchDlg->OnSize();
    m_pSearchDlg->setGeometry(0, 60, width(), height());
    m_pSearchDlg->show();
    m_pSearchDlg->raise();
    if (host != nullptr) host->update();
    m_pSearchDlg->update();

    // Scan source 2 (a resumed scan) attaches the controllers and uses a fixed range of 20000.
    // Other sources keep the range the search left in the database.
    if (db->m_nScanSource == 2) {
        AttachControllersToMachine();
        m_pSearchDlg->SetRange(0, kResumedRange);
        db->m_nProgressRange = kResumedRange;
    } else {
        m_pSearchDlg->SetRange(0, db->m_nProgressRange);
    }
    // Each ticked candidate moves the progress by an equal step. OnNext guarantees ticked is at
    // least 1. Example: range 20000 with 3 ticked gives a step of 6666, reaching 19998.
    const uint64_t step = db->m_nProgressRange / uint64_t(ticked);
    db->m_nScanBlocks = 0;
    m_strHint.clear();
    update();

    // The rows are copied: the strip pumps the window while each tree is built.
    const std::vector<CSearchedPartitionInfo*> rows = ListView()->Rows();
    for (CSearchedPartitionInfo* candidate : rows) {
        if (candidate->m_nCheckState != 2) continue;
        if (m_pSearchDlg) m_pSearchDlg->SetInfoText(kPanelText);
        CSearchMachine* machine = Machine();
        // A tree is opened only when there is a machine and a live strip. Otherwise the candidate
        // yields no tree, though its step is still counted.
        CRootNode* tree = machine != nullptr && m_pSearchDlg
                              ? OpenWholeTree(*machine, candidate, m_pSearchDlg, step)
                              : nullptr;
        db->m_nScanBlocks = db->m_nScanBlocks + step;
        if (m_pSearchDlg) m_pSearchDlg->UpdateProgress(db->m_nScanBlocks, 1);
        if (tree == nullptr) continue;
        // When CreateRootNode gave no root, each tree is released instead of kept.
        if (root == nullptr) {
            ReleaseResultTree(tree);
            continue;
        }
        // The tree's record takes the candidate's name. strnlen bounds it by the buffer, so a name
        // that fills the buffer without a terminator is cut at the buffer's end.
        if (iFileInformation* record = tree->GetRecord())
            record->SetName(std::string(candidate->m_szName, strnlen(candidate->m_szName, sizeof candidate->m_szName))
                                .c_str());
        root->AddChild(tree);
    }
    if (m_pSearchDlg) m_pSearchDlg->UpdateProgress(db->m_nScanBlocks, 1);
    ui::PumpFor(std::chrono::milliseconds(100));
    ShowButtons(true, true, true);
    if (root != nullptr) {
        // Statistics are reset and then recounted over the whole root, once all trees are
        // attached.
        root->Statistics() = RootStatistics{};
        root->CountSubtreeFiles(root);
    }
    db->m_nSearchDlgLayout = CSearchDlg::kStrip;
    return root;
}

void CSelectPartitionPage::AttachControllersToMachine() {
    CSearchMachine* machine = Machine();
    // Without a device page or machine, nothing is attached.
    if (machine == nullptr) return;
    machine->SetDevice(Db()->m_pCurrentDevice);
    machine->SetRawFileInfoList(GetRawFileInfoList());
    // Scan again after Back: the machine has its controllers already.
    if (!machine->Controllers().empty()) return;
    // Controllers from a scan-state file take precedence over the device page's.
    // m_LoadedControllers keeps owning them; the machine receives raw pointers.
    if (!m_LoadedControllers.empty()) {
        for (const auto& controller : m_LoadedControllers) machine->AddController(controller.get());
    } else if (CDeviceListPage* page = DevicePage()) {
        for (IFileSystemSearchController* controller : page->Controllers()) machine->AddController(controller);
    }
}

void CSelectPartitionPage::DestroyScanStrip() {
    if (!m_pSearchDlg) return;
    // The strip may be the sender of what led here (its Resume button): it goes once that ends.
    m_pSearchDlg->hide();
    // The guarded pointer is cleared at once, while deleteLater defers the destruction to the
    // event loop.
    m_pSearchDlg->deleteLater();
    m_pSearchDlg = nullptr;
}

// Back and reset ---------------------------------------------------------------------------------

void CSelectPartitionPage::OnBack() {
    CDataBase* db = Db();
    // Back is refused until a state save has started, and while a listing runs. After that, it
    // asks before discarding the found files.
    if (db->m_bStateSaveStarted == 0 || m_bListing) {
        ui::MessageBox("Please wait for manage files", kCaption, ui::kMbOk | ui::kMbIconInformation);
        return;
    }
    if (ui::MessageBox("Are you sure of abandoning these searched files?", kCaption,
                       ui::kMbYesNo | ui::kMbIconQuestion) != ui::kIdYes)
        return;
    // The page is reset first, then the device list is shown, and only then are the suspended flag
    // and the progress range cleared.
    ResetPage();
    if (Cpage* host = GetPageHost()) host->ShowPage(kDeviceList);
    db->m_bScanSuspended = 0;
    EmptyRows();
    db->m_nProgressRange = 0;
}

void CSelectPartitionPage::ReleaseLoadedScanObjects() {
    // Loaded hits and controllers are dropped only after the device page has freed the scan's own
    // objects.
    m_pLoadedHits.reset();
    m_LoadedControllers.clear();
}

void CSelectPartitionPage::ResetPage() {
    DestroyScanStrip();
    CloseWaitingDialog();
    // The device-list page is the one owner of the scan's controllers, hits and machine:
    // they are freed there, once, after any save still reading them.
    if (CDeviceListPage* page = DevicePage()) page->DeleteScanObjects();
    ReleaseLoadedScanObjects();
    EmptyRows();
    // Clearing the found partitions makes the next listing start from an empty search.
    Db()->m_FoundPartitions.clear();
    Db()->m_nResumeBlock = 0;
}

// Scan-state sections -----------------------------------------------------------------------------

bool CSelectPartitionPage::SavePageState(IRSData& stream, iCallback*) {
    // Used when there is no device page, so a controller section is still written and the read
    // order stays the same.
    static const std::vector<IFileSystemSearchController*> kNone;
    CDeviceListPage* page = DevicePage();
    // Sections are written in the order LoadPageState reads them: controllers, listed candidates,
    // then carved hits. The hits section is written only when there are hits and the stream opens
    // the section.
    SaveControllerList(page != nullptr ? page->Controllers() : kNone, stream);
    SavePartitionList(m_ListedCandidates, stream);
    if (CRawFileInfoList* hits = GetRawFileInfoList()) {
        if (stream.BeginSection(GUID_RS_RAW_FILE_INFO)) {
            hits->Save(stream);
            stream.EndSection();
        }
    }
    return true;
}

bool CSelectPartitionPage::LoadPageState(IRSData& stream, iCallback* callback) {
    // Runs on the loading worker while the window waits: no widget is touched here.
    CDataBase* db = Db();
    db->m_FoundPartitions.clear();
    std::vector<std::unique_ptr<IFileSystemSearchController>> controllers;
    LoadControllerList(controllers, stream);
    PartitionList listed;
    LoadPartitionList(listed, stream);
    std::unique_ptr<CRawFileInfoList> hits = LoadRawFileInfoList(stream);
    // The loaded controllers and the machine get the new hits before ownership moves into the
    // page. The pointer they hold stays valid, because the unique_ptr is moved rather than reset.
    for (const auto& controller : controllers) controller->SetRawFileInfoList(hits.get());
    if (CSearchMachine* machine = Machine()) machine->SetRawFileInfoList(hits.get());
    m_LoadedControllers = std::move(controllers);
    m_pLoadedHits = std::move(hits);
    // The rows are filled later, by ShowOwnPage on the window's thread; m_bRestored tells it to do
    // so.
    m_RestoredCandidates = std::move(listed);
    m_bRestored = true;
    db->m_bSaveStateAfterListing = 0;
    // Reports a fixed 40 steps of progress to the loader.
    if (callback) callback->Step(40);
    return true;
}
