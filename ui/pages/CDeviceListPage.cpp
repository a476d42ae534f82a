/*
 * Lists devices, areas or saved scans by scan source and, on Next, runs the chosen job. A
 * partition or unallocated area gets a file scan whose carved files and candidate partitions
 * become a result tree for the found-files page. A disk gets a lost-partition search that leads to
 * the select-partition page. A saved scan is resumed by loading its state. The page owns the
 * search machine, its controllers and the raw file list, and shares the current device, sector
 * size and flags with the other pages through the application state. Each teardown first waits for
 * any background state save.
 */
#include "ui/pages/CDeviceListPage.h"

#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/VolumeRecord.h"
#include "engine/exfat/CExFATSearchController.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/model/CRootNode.h"
#include "engine/model/DisplayText.h"
#include "engine/model/iCallback.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/state/DeviceIdentity.h"
#include "engine/state/IRSData.h"
#include "engine/state/RSGuid.h"
#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CSaveResultDlg.h"
#include "ui/pages/CSearchDlg.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/OpenWholeTree.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"
#include "ui/controls/DrawnText.h"

namespace {

// The one application state that every page reads and writes.
CDataBase* Db() { return CDataBase::GetInstance(); }

// Indexed by the scan source: 0 partition file scan, 1 lost-partition search, 2 resume.
const char* const kHints[] = {
    "Please select the partition you want to recover, and click scan.",
    "Please select the device you want to recover, and click scan.",
    "Please select the scan result you want to resume, and click resume. ",
};
const char* const kHintAfterFailedResume = "Please select the scan result you want to recover, and click scan. ";
const char* const kResumeFailed = "Resume fail, please check the device which you want to recover.";
const char* const kEndingScan = "It may take a few minutes to end the scanning, please wait...";
const char* const kRawFilesFolder = "Raw Files Folder";
const char* const kStoppedResponding =
    "The disk stopped responding. Check that it is still connected, then press Resume.";
const char* const kDiskNotFound = "The disk was not found. Connect it, then press Resume.";
const char* const kUnreadableEnd =
    " of the disk could not be read. Files that lay there may be missing or incomplete.";
// Only the first candidates of a scan are opened into trees.
constexpr int kMaxOpenedCandidates = 10;

// Without a page host nothing is shown or hidden.
void ShowHostButtons(std::initializer_list<Cpage::HostButton> buttons, bool show) {
    Cpage* host = GetPageHost();
    if (host == nullptr) return;
    for (Cpage::HostButton button : buttons) host->ShowHostButton(button, show);
}

void LayOutHost() {
    if (Cpage* host = GetPageHost()) host->LayOut();
}

void RepaintHost() {
    if (Cpage* host = GetPageHost()) host->update();
}

std::string CurrentDeviceName() { return Db()->m_strCurrentDeviceName; }

// A count with a comma between each group of three digits.
std::string GroupedNumber(uint64_t n) {
    // Commas are inserted from the right, so earlier positions stay valid. 1234567 gets a comma at
    // 4 and then at 1, giving 1,234,567.
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// The sector size of a disk: its own when it is one of the machine's disks; for any other
// device the one the listing left in the application state, or 512.
int SectorSizeOf(IDevice* disk) {
    // A CDevice that reports 0 bytes per sector falls back like any other device.
    const auto* device = dynamic_cast<CDevice*>(disk);
    if (device != nullptr && device->GetBytesPerSector() > 0) return device->GetBytesPerSector();
    const int listed = Db()->m_nBytesPerSector;
    return listed > 0 ? listed : 512;
}

int SectorSizeOf(const DiskEntryRecord& entry) {
    // The entry's disk is preferred; its device is used only when it has no disk.
    return SectorSizeOf(entry.disk != nullptr ? static_cast<IDevice*>(entry.disk) : entry.device);
}

// Only the disk of the volume's first extent is consulted.
int SectorSizeOf(const VolumeRecord& volume) { return SectorSizeOf(volume.extents[0].disk); }

}  // namespace

CDeviceListPage::CDeviceListPage(QWidget* parent)
    : CPagePlus(parent), m_fontHint(ui::MakeFont("Arial", 16, 500)) {}

// Waits for a background save through DeleteScanObjects before the scan objects go.
CDeviceListPage::~CDeviceListPage() {
    DeleteScanObjects();
}

// The device list control ------------------------------------------------------------------

namespace {
CPartitionListCtrl* HostList() {
    const Cpage* host = GetPageHost();
    return host != nullptr ? host->PartitionList() : nullptr;
}
}  // namespace

int CDeviceListPage::SelectedRowIndex() const {
    const CPartitionListCtrl* list = HostList();
    return list != nullptr ? list->GetSelectedIndex() : -1;
}

// Copies the row's fields out of the list. It is false when there is no list or the index has no
// row. source is null for a saved scan.
bool CDeviceListPage::ReadRow(int index, DeviceRow& row) const {
    const CPartitionListCtrl* list = HostList();
    const DeviceListRowRecord* record = list != nullptr ? list->View()->Row(index) : nullptr;
    if (record == nullptr) return false;
    const DeviceListItemInfo& item = record->item;
    row.name = record->Name();
    row.kind = record->kind;
    row.source = item.Source();
    row.path = item.path;
    row.isArea = item.isArea;
    row.firstSector = item.firstSector;
    row.sectorCount = item.sectorCount;
    row.volume = item.volume;
    return true;
}

void CDeviceListPage::ShowDeviceList(bool show) {
    if (CPartitionListCtrl* list = HostList()) list->setVisible(show);
}

void CDeviceListPage::ClearDeviceList() {
    if (CPartitionListCtrl* list = HostList()) list->DeleteAllRows();
}

void CDeviceListPage::PlaceDeviceList(int x, int y, int w, int h) {
    // Height is clamped because RepositionControls passes height() - 31, which is negative on a
    // page shorter than 31 pixels.
    if (CPartitionListCtrl* list = HostList()) list->setGeometry(x, y, w, std::max(0, h));
}

void CDeviceListPage::DeleteDeviceRow(int index) {
    if (CPartitionListCtrl* list = HostList()) list->DeleteRow(index);
}

bool CDeviceListPage::GetSelectedStatePath(std::string& path) const {
    DeviceRow row;
    if (!ReadRow(SelectedRowIndex(), row)) return false;
    path = row.path;
    return true;
}

void CDeviceListPage::RemoveSelectedRow() { DeleteDeviceRow(SelectedRowIndex()); }

// Page operations ---------------------------------------------------------------------------

void CDeviceListPage::OnEnterPage() {
    // A scan source outside 0..2 leaves no hint.
    const int mode = Db()->m_nScanSource;
    m_strHint = mode >= 0 && mode <= 2 ? kHints[mode] : "";
    ShowDeviceList(true);
    update();
}

void CDeviceListPage::DrawPage(QPainter& dc) {
    // The hint is drawn only in the strip layout, when no search or load panel covers the page.
    if (Db()->m_nSearchDlgLayout != CSearchDlg::kStrip) return;
    dc.setFont(m_fontHint);
    dc.setPen(Qt::black);
    ui::PaintText(dc, this, QRect(10, 8, 490, 17), 0, QString::fromStdString(m_strHint));
}

void CDeviceListPage::RepositionControls() {
    // The search and load panels cover the page from y = 10. The list sits at y = 30, under the
    // hint line.
    if (m_pSearchDlg) m_pSearchDlg->setGeometry(0, 10, width(), height());
    PlaceDeviceList(0, 30, width(), height() - 31);
    if (m_pLoadPanel) m_pLoadPanel->setGeometry(0, 10, width(), height());
    update();
}

void CDeviceListPage::OnNext() {
    CDataBase* db = Db();
    // The scan, the search or the load, with what follows it, is one job of the host.
    const Cpage::JobScope job;
    // A background save of the last scan reads this page's selection: it ends first.
    WaitForStateSave();
    // Cleared before the row is read, so Next with nothing selected still leaves no area selected
    // and no cancellation.
    m_bAreaSelected = 0;
    db->m_bSearchCancelled = 0;
    const int row = SelectedRowIndex();
    DeviceRow selected;
    if (!ReadRow(row, selected)) return;
    m_strSelectedName.clear();
    // The select-partition page's list draws from images made once.
    m_bListImagesReady = 1;
    // A suspended scan that is being continued keeps its photo counters, so the totals carry on.
    if (!db->m_bScanSuspended) ResetFoundCounters();
    update();
    switch (db->m_nScanSource) {
        case 1: StartPartitionSearch(row); break;
        case 0: ScanSelectedPartition(row); break;
        case 2: ResumeSavedScan(row); break;
        default: break;
    }
    // Set after the job returns, over any listing mode the job set while it ran.
    db->m_nListingMode = 2;
}

void CDeviceListPage::OnBack() {
    WaitForStateSave();
    ResetPage();
    if (Cpage* host = GetPageHost()) host->ShowPage(kScanMode);
}

// Waits first, because a background save reads the selection and the volume records dropped here.
// The controller list is cleared, but the controllers stay owned until DeleteScanObjects.
void CDeviceListPage::ResetPage() {
    WaitForStateSave();
    DestroySearchPanel();
    ClearDeviceList();
    DeleteVolumeRecords(Db()->m_VolumeList);
    m_ResumeVolumes.clear();
    m_pResumedVolume = nullptr;
    m_pSelectedVolume = nullptr;
    m_SelectedVolumeHold.reset();
    Db()->m_nResumeBlock = 0;
    m_Controllers.clear();
}

void CDeviceListPage::StopWork() {
    // Keeps ReportUnreadableSectors silent for a scan the user asked to stop.
    m_bAskedToStop = true;
    if (m_pSearchDlg) m_pSearchDlg->RequestCancel();
}

void CDeviceListPage::ResetFoundCounters() {
    CDataBase* db = Db();
    db->m_nFoundPng = 0;
    db->m_nFoundJpg = 0;
    db->m_nFoundCameraRaw = 0;
    db->m_nFoundGif = 0;
    db->m_nFoundBmp = 0;
    db->m_nFoundPhotos = 0;
}

// snprintf cuts the name to fit m_szName and always terminates it; a null name gives an empty one.
std::shared_ptr<CSearchedPartitionInfo> CDeviceListPage::MakeRawPartitionInfo(const char* name) {
    auto info = std::make_shared<CSearchedPartitionInfo>();
    info->m_nFileSystemType = CSearchMachine::kRawFileSystem;
    info->m_nScore = 0;
    std::snprintf(info->m_szName, sizeof info->m_szName, "%s", name != nullptr ? name : "");
    return info;
}

// Adds to m_nCountedFiles each node whose record is not a folder. Nodes without a record are not
// counted, but their children are still walked.
void CDeviceListPage::CountFileNodes(CNode* node) {
    // Trees from damaged disks can be deep: walked with a stack of our own.
    std::vector<CNode*> stack;
    if (node != nullptr) stack.push_back(node);
    while (!stack.empty()) {
        CNode* each = stack.back();
        stack.pop_back();
        iFileInformation* record = each->GetRecord();
        if (record != nullptr && (record->GetAttributes() & iFileInformation::kAttrFolder) == 0) ++m_nCountedFiles;
        for (CNode* child = each->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            stack.push_back(child);
    }
}

// Clearing releases only this list's share; records still held elsewhere, such as m_ResumeVolumes
// or list rows, stay alive.
void CDeviceListPage::DeleteVolumeRecords(std::vector<std::shared_ptr<VolumeRecord>>& list) { list.clear(); }

// Scans ---------------------------------------------------------------------------------------

void CDeviceListPage::DeleteScanObjects() {
    // A background save may still be writing the controllers' evidence and the hits.
    WaitForStateSave();
    // The raw controller list goes first, then the machine, which was handed the controllers and
    // the raw list as plain pointers, and only then those objects.
    m_Controllers.clear();
    m_pSearchMachine.reset();
    m_pFatController.reset();
    m_pExFatController.reset();
    m_pNtfsController.reset();
    m_pRawController.reset();
    m_pRawFileInfoList.reset();
    // The select-partition page is told to drop its pointer to the raw list just freed.
    if (Cpage* host = GetPageHost())
        if (CSelectPartitionPage* select = host->SelectPartitionPage()) select->SetRawFileInfoList(nullptr);
}

void CDeviceListPage::CreateScanObjects() {
    // The last scan's objects go first, once nothing reads them; this page is their one owner.
    DeleteScanObjects();
    // FAT and exFAT controllers are made only for 512-byte sectors. The machine then gets FAT,
    // exFAT, NTFS and raw in that order, or NTFS and raw alone.
    m_pRawController = std::make_unique<CRAWSearchController>();
    m_pNtfsController = std::make_unique<CNTFSSearchController>();
    if (Db()->m_nBytesPerSector == 512) {
        m_pFatController = std::make_unique<CFATSearchController>();
        m_Controllers.push_back(m_pFatController.get());
        m_pExFatController = std::make_unique<CExFATSearchController>();
        m_Controllers.push_back(m_pExFatController.get());
    }
    m_Controllers.push_back(m_pNtfsController.get());
    m_Controllers.push_back(m_pRawController.get());
    m_pRawFileInfoList = std::make_unique<CRawFileInfoList>();
    // Every controller shares the one raw file list.
    for (IFileSystemSearchController* controller : m_Controllers)
        controller->SetRawFileInfoList(m_pRawFileInfoList.get());

    m_pSearchMachine = std::make_unique<CSearchMachine>();
    // The device is read from the application state, so callers set m_pCurrentDevice before
    // StartFileSearch.
    m_pSearchMachine->SetDevice(Db()->m_pCurrentDevice);
    m_pSearchMachine->SetRawFileInfoList(m_pRawFileInfoList.get());
    for (IFileSystemSearchController* controller : m_Controllers) m_pSearchMachine->AddController(controller);
    // The select-partition page gets the same raw list the controllers fill.
    if (Cpage* host = GetPageHost())
        if (CSelectPartitionPage* select = host->SelectPartitionPage())
            select->SetRawFileInfoList(m_pRawFileInfoList.get());
}

void CDeviceListPage::StartFileSearch() {
    CDataBase* db = Db();
    // A new or continued scan starts without the earlier stop request.
    m_bAskedToStop = false;
    // A continued scan keeps its controllers, their evidence, the machine's position and the
    // file it saves to; a new scan saves to a file of its own.
    if (!db->m_bScanSuspended || !m_pSearchMachine) {
        CreateScanObjects();
        ForgetStateFileName();
    }
    // An existing panel is reused; StartPartitionSearch only hides it.
    if (!m_pSearchDlg) m_pSearchDlg = new CSearchDlg(this);

    // An area scans its own length; otherwise the whole device. Without a device the total is 0.
    const uint64_t total = m_ScanRange.rangeMode ? m_ScanRange.sectorCount
                           : db->m_pCurrentDevice != nullptr ? db->m_pCurrentDevice->GetSectorCount()
                                                             : 0;
    m_pSearchDlg->SetTotal(total);
    db->m_nDeviceSectors = total;
    // A resumed scan shows what it had scanned and found at once: its first block may be
    // long in coming.
    m_pSearchDlg->ShowProgressMade();
    m_pSearchDlg->ShowCounters(true);
    m_pSearchDlg->SetInfoText(CurrentDeviceName());

    // The list and host buttons are hidden while the full-scan panel fills the page.
    ShowDeviceList(false);
    ShowHostButtons({Cpage::kScan, Cpage::kBack, Cpage::kHome, Cpage::kRefresh, Cpage::kResume}, false);
    db->m_nSearchDlgLayout = CSearchDlg::kFullScan;
    LayOutHost();
    m_pSearchDlg->setGeometry(0, 10, width(), height());
    RepaintHost();
    m_pSearchDlg->OnSize();
    m_pSearchDlg->show();
    m_pSearchDlg->raise();

    // Callers learn how the scan ended from the application state once this returns.
    m_pSearchMachine->StartSearch(m_pSearchDlg, m_ScanRange);
    // A disk that stopped responding paused the scan: the window goes on as after Pause.
    if (m_pSearchMachine->StoppedResponding()) m_pSearchDlg->ShowPaused();
}

// Empty unless the scan is suspended because the disk stopped responding. It then says whether the
// disk is missing or only silent.
std::string CDeviceListPage::PausedScanNotice() const {
    const bool stopped = Db()->m_bScanSuspended && m_pSearchMachine && m_pSearchMachine->StoppedResponding();
    if (!stopped) return "";
    return m_pSearchMachine->DiskNotFound() ? kDiskNotFound : kStoppedResponding;
}

void CDeviceListPage::ReportUnreadableSectors() const {
    const CDataBase* db = Db();
    // Nothing is told to a user who has agreed to leave while the scan ended.
    if (!m_pSearchMachine || db->m_bScanSuspended || db->m_bSearchCancelled || m_bAskedToStop) return;
    const uint64_t sectors = m_pSearchMachine->UnreadableSectors();
    if (sectors == 0) return;
    // One sector gives "1 sector (" and 2500 give "2,500 sectors (", each followed by the
    // formatted size.
    const std::string text = GroupedNumber(sectors) + (sectors == 1 ? " sector (" : " sectors (") +
                             FormatSectorSize(sectors) + ")" + kUnreadableEnd;
    ui::MessageBox(text, "Orvane Photo Recovery", ui::kMbOk | ui::kMbIconExclamation);
}

void CDeviceListPage::ScanSelectedPartition(int index) {
    CDataBase* db = Db();
    DeviceRow row;
    // A saved-scan row has no source and starts nothing.
    if (!ReadRow(index, row) || row.source == nullptr) return;
    m_bAreaSelected = row.isArea;
    m_strSelectedName = row.name;
    if (m_bAreaSelected) {
        // The entry is copied into the page, so the application state's selection outlives the
        // list row it came from.
        DiskEntryRecord* entry = KeepSelection(static_cast<const DiskEntryRecord*>(row.source));
        db->m_pSelection = entry;
        db->m_pCurrentDevice = entry->device;
        db->m_nBytesPerSector = SectorSizeOf(*entry);
        // The area's size is added to the shown name, after the entry was copied.
        m_ScanRange = ScanRange{true, row.firstSector, row.sectorCount};
        const std::string size = "(" + FormatSectorSize(row.sectorCount) + ")";
        m_strSelectedName += size;
        db->m_strCurrentDeviceName = m_strSelectedName;
    } else {
        auto* volume = static_cast<VolumeRecord*>(row.source);
        // The volume record is held by shared ownership, taken from the row or from the volume
        // list.
        KeepSelectedVolume(volume, row.volume);
        db->m_pCurrentDevice = volume->device;
        db->m_nBytesPerSector = SectorSizeOf(*volume);
        // A value-initialized range scans the whole device.
        m_ScanRange = ScanRange{};
        const uint64_t sectors = volume->device != nullptr ? volume->device->GetSectorCount() : 0;
        db->m_strCurrentDeviceName = row.name + "(" + FormatSectorSize(sectors) + ")";
    }

    StartFileSearch();

    // A cancelled scan returns to the list in the strip layout and builds no result.
    if (db->m_bSearchCancelled) {
        db->m_nSearchDlgLayout = CSearchDlg::kStrip;
        LayOutHost();
        DestroySearchPanel();
        ShowDeviceList(true);
        ShowHostButtons({Cpage::kScan, Cpage::kBack, Cpage::kRefresh, Cpage::kHome}, true);
        RepositionControls();
        return;
    }
    BuildScanResult();
    ReportUnreadableSectors();
}

// Resets the counter and counts the root itself when it is a file, then each child subtree through
// CountFileNodes.
uint64_t CDeviceListPage::CountTreeFiles(CNode* tree) {
    m_nCountedFiles = 0;
    if (tree == nullptr) return 0;
    iFileInformation* record = tree->GetRecord();
    if (record != nullptr && (record->GetAttributes() & iFileInformation::kAttrFolder) == 0) m_nCountedFiles = 1;
    for (CNode* child = tree->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) CountFileNodes(child);
    return m_nCountedFiles;
}

void CDeviceListPage::BuildScanResult() {
    CDataBase* db = Db();
    CSearchMachine& machine = *m_pSearchMachine;
    // The top root collects the carved files tree and each shown found tree; it is freed at the
    // end unless the found-files page takes it.
    std::unique_ptr<CRootNode> top(CFileFoundPage::CreateRootNode(nullptr));
    // The trees' progress goes on from the scan's end: after its blocks, and the return pass's
    // share of a scan that finished.
    const uint64_t blocks = db->m_nScanBlocks;
    if (!db->m_bScanSuspended) db->m_nScanBlocks = blocks + machine.PassBlocks();

    {
        std::shared_ptr<CSearchedPartitionInfo> raw = MakeRawPartitionInfo(kRawFilesFolder);
        std::unique_ptr<CRootNode> carved(machine.OpenSearchedPartition(raw.get(), m_pSearchDlg, 0));
        // A carved tree without children is not added and is freed when carved goes out of scope.
        if (carved && carved->GetFirstChild() != nullptr) top->AddChild(carved.release());
    }

    // The candidates worth opening: those with a score among the first ten.
    std::vector<CSearchedPartitionInfo*> candidates;
    int looked = 0;
    for (const auto& candidate : db->m_FoundPartitions) {
        if (!candidate) continue;
        // Only the first ten non-null candidates are examined, zero-score ones included; of these
        // only the scored ones are kept. If 4 of the first 10 score 0, just 6 are opened.
        if (looked++ == kMaxOpenedCandidates) break;
        if (candidate->m_nScore != 0) candidates.push_back(candidate.get());
    }
    const uint64_t k = candidates.size();
    if (k != 0) {
        const uint64_t resumeBlock = db->m_nResumeBlock;
        // The tree budget is a fifth of the scan blocks, split evenly. For example, 1000 blocks
        // and 3 candidates give 200 and a step of 66. A suspended scan adds the unscanned blocks
        // and the pass blocks and rewinds the counter to the resume block.
        uint64_t budget = blocks / 5;
        if (db->m_bScanSuspended) {
            budget = blocks / 5 + blocks - resumeBlock + machine.PassBlocks();
            db->m_nScanBlocks = resumeBlock;
            m_pSearchDlg->SetInfoText(kEndingScan);
        } else {
            m_pSearchDlg->SetInfoText(CurrentDeviceName());
        }
        const uint64_t step = budget / k;
        db->m_nListingMode = 1;

        // A tree with as many files as the tree opened before it is the same partition
        // found twice and is not shown. A tree that is not shown is kept only as long as the
        // next one is compared with it.
        CRootNode* previous = nullptr;
        std::unique_ptr<CRootNode> previousHeld;
        int number = 0;
        for (CSearchedPartitionInfo* candidate : candidates) {
            // Probe results are cleared so that one candidate's probe does not carry into the
            // next.
            db->m_nProbeResult = 0;
            db->m_bProbeTypeKnown = 0;
            std::unique_ptr<CRootNode> tree(OpenWholeTree(machine, candidate, m_pSearchDlg, step));
            // Progress advances by the step even when opening fails.
            db->m_nScanBlocks = db->m_nScanBlocks + step;
            // A tree that failed to open does not become the one compared with the next.
            if (!tree) continue;
            bool shown = false;
            if (tree->GetFirstChild() != nullptr) {
                const uint64_t files = CountTreeFiles(tree.get());
                // The previous tree is counted again each time; it may be shown or held only for
                // comparison.
                const uint64_t before = previous != nullptr ? CountTreeFiles(previous) : 0;
                if (files != before) {
                    char name[50];
                    // Only shown trees are numbered: Found Files(1), Found Files(2), and so on.
                    std::snprintf(name, sizeof name, "Found Files(%d)", ++number);
                    if (iFileInformation* record = tree->GetRecord()) record->SetName(name);
                    shown = true;
                }
            }
            previous = tree.get();
            // The older hidden tree goes now, once no later tree will be compared with it.
            // previous already points to the new tree.
            previousHeld.reset();
            if (shown)
                top->AddChild(tree.release());
            else
                previousHeld = std::move(tree);
        }
    }

    // The bar is set to its full range and left there for 300 ms.
    m_pSearchDlg->UpdateProgress(db->m_nProgressRange, 1);
    ui::PumpFor(std::chrono::milliseconds(300));
    m_pSearchDlg->SetInfoText("");

    // Statistics are zeroed and then counted over the whole assembled result.
    top->Statistics() = RootStatistics{};
    top->CountSubtreeFiles(top.get());

    if (Cpage* host = GetPageHost()) {
        if (CFileFoundPage* found = host->FileFoundPage()) {
            found->SetPrevPage(this);
            // Ownership of the result passes to the found-files page here.
            found->SetResultRoot(top.release());
            found->RefreshFileList();
            host->ShowPage(kFileFound);
            found->OnEnterPage();
        }
    }
    db->m_nSearchDlgLayout = CSearchDlg::kStrip;
    DestroySearchPanel();
}

void CDeviceListPage::DestroySearchPanel() {
    if (!m_pSearchDlg) return;
    // The panel may be the sender of what led here (its Resume button): it goes once that ends.
    m_pSearchDlg->hide();
    m_pSearchDlg->deleteLater();
    m_pSearchDlg = nullptr;
}

DiskEntryRecord* CDeviceListPage::KeepSelection(const DiskEntryRecord* entry) {
    // Copying is skipped when the entry is already the page's own copy, as when an earlier
    // selection is chosen again.
    if (entry != &m_SelectionEntry) m_SelectionEntry = *entry;
    return &m_SelectionEntry;
}

void CDeviceListPage::KeepSelectedVolume(VolumeRecord* record, std::shared_ptr<VolumeRecord> share) {
    m_pSelectedVolume = record;
    m_SelectedVolumeHold = std::move(share);
    // With no share from the row, the record's share is taken from the volume list. If it is not
    // there, the hold stays empty.
    if (m_SelectedVolumeHold) return;
    for (const std::shared_ptr<VolumeRecord>& listed : Db()->m_VolumeList)
        if (listed.get() == record) m_SelectedVolumeHold = listed;
}

// Each share uses the aliasing constructor: it points to the device but keeps alive the record
// that owns it. The search order is the selected volume, the resume volumes, the selection entry
// and then the resumed disk. Failing these, the result points to the device and owns nothing.
std::shared_ptr<IDevice> CDeviceListPage::ShareCurrentDevice() const {
    IDevice* device = Db()->m_pCurrentDevice;
    // A volume record keeps its devices alive, a disk entry its disk.
    auto volumeShare = [device](const std::shared_ptr<VolumeRecord>& volume) -> std::shared_ptr<IDevice> {
        return volume && volume->device == device ? std::shared_ptr<IDevice>(volume, device) : nullptr;
    };
    if (device == nullptr) return nullptr;
    if (auto share = volumeShare(m_SelectedVolumeHold)) return share;
    for (const std::shared_ptr<VolumeRecord>& volume : m_ResumeVolumes)
        if (auto share = volumeShare(volume)) return share;
    if (m_SelectionEntry.owned && m_SelectionEntry.device == device)
        return std::shared_ptr<IDevice>(m_SelectionEntry.owned, device);
    if (m_ResumedDiskHold && m_ResumedDiskHold->device == device) return std::shared_ptr<IDevice>(m_ResumedDiskHold, device);
    return std::shared_ptr<IDevice>(std::shared_ptr<IDevice>(), device);
}

void CDeviceListPage::ShowListAndButtons(bool deleteButton) {
    ShowDeviceList(true);
    // Saved-scan lists show Resume and Delete; device lists show Scan and Refresh.
    if (deleteButton)
        ShowHostButtons({Cpage::kResume, Cpage::kBack, Cpage::kDelete, Cpage::kHome}, true);
    else
        ShowHostButtons({Cpage::kScan, Cpage::kBack, Cpage::kRefresh, Cpage::kHome}, true);
}

void CDeviceListPage::StartPartitionSearch(int index) {
    CDataBase* db = Db();
    DeviceRow row;
    if (!ReadRow(index, row) || row.source == nullptr) return;
    // Flags that the state is saved once the partition listing is made.
    db->m_bSaveStateAfterListing = 1;
    Cpage* host = GetPageHost();
    CSelectPartitionPage* select = host != nullptr ? host->SelectPartitionPage() : nullptr;
    if (select) select->ClearPartitionRows();

    DiskEntryRecord* entry = KeepSelection(static_cast<const DiskEntryRecord*>(row.source));
    db->m_pSelection = entry;
    db->m_nBytesPerSector = SectorSizeOf(*entry);
    db->m_pCurrentDevice = entry->device;
    // strnlen bounds the copy to the fixed name array even when it has no terminator.
    db->m_strCurrentDeviceName = std::string(entry->name, strnlen(entry->name, sizeof entry->name));
    db->m_nScannedSectors = 0;
    m_bAreaSelected = row.isArea;
    m_ScanRange = row.isArea ? ScanRange{true, row.firstSector, row.sectorCount} : ScanRange{};

    // Candidates are cleared so the search fills the list afresh.
    db->m_FoundPartitions.clear();
    StartFileSearch();
    // The panel is only hidden; StartFileSearch reuses it next time.
    if (m_pSearchDlg) m_pSearchDlg->hide();

    if (db->m_bSearchCancelled) {
        db->m_nSearchDlgLayout = CSearchDlg::kStrip;
        LayOutHost();
        ShowListAndButtons(false);
        RepositionControls();
        return;
    }
    // The select-partition page takes over and lists the candidates the search found.
    db->m_nSearchDlgLayout = CSearchDlg::kLostPartitionListing;
    if (select) {
        select->SetPrevPage(this);
        host->ShowPage(kSelectPartition);
        select->ListFoundPartitions();
    }
    ReportUnreadableSectors();
}

void CDeviceListPage::ResumeSavedScan(int index) {
    CDataBase* db = Db();
    // A copy of the volume list is kept alive so that LoadPageState can match the saved volume
    // against it.
    m_ResumeVolumes = db->m_VolumeList;
    db->m_nListingMode = 2;
    DeviceRow row;
    const bool haveRow = ReadRow(index, row);
    const size_t unallocated = row.name.find("Unallocated");
    // Set only when "Unallocated" appears after the start of the name. For "Disk 1 Unallocated" it
    // is 1; for a name starting with it, 0.
    db->m_bResumedUnallocated = unallocated != std::string::npos && unallocated > 0 ? 1 : 0;
    // LoadPageState reads kind 1 as a disk identity and 0 as a volume identity. Without a row the
    // kind is 3, which loads no identity.
    db->m_nResumedStateKind = haveRow ? row.kind : 3;
    db->m_strCurrentDeviceName = row.name;

    auto* panel = new CSaveResultDlg(this);
    m_pLoadPanel = panel;
    panel->setGeometry(0, 10, width(), height());
    panel->setWindowTitle(QString());
    panel->show();

    // The machine of an earlier scan goes, once nothing reads it; the load fills a new one.
    DeleteScanObjects();
    // The load needs a machine to fill; LoadPageState points it at the device it matches.
    m_pSearchMachine = std::make_unique<CSearchMachine>();

    ShowHostButtons({Cpage::kScan, Cpage::kResume, Cpage::kBack, Cpage::kDelete, Cpage::kHome}, false);
    ShowDeviceList(false);
    db->m_nSearchDlgLayout = CSearchDlg::kLoading;
    RepaintHost();

    const int loaded = LoadStatesWithPump(this, row.path, panel);
    m_pLoadPanel = nullptr;
    db->m_nSearchDlgLayout = CSearchDlg::kStrip;
    if (loaded) {
        // The load ends on this page, which shows nothing of its own: the saved scan goes on
        // on the page the load linked before this one, the candidates of a lost-partition
        // search or the found files of a lost-file scan, filled now that the device is known.
        CPagePlus* restored = GetPrevPage();
        // With no previous page the kind counts as the device list, and no other page is shown.
        const int kind = restored != nullptr ? restored->GetPageKind() : kDeviceList;
        if (kind == kSelectPartition || kind == kFileFound) {
            restored->RefreshFileList();
            restored->ShowOwnPage();
        }
        return;
    }
    // A failed load brings the saved-scan list back with its Delete button and a changed hint.
    ShowListAndButtons(true);
    m_strHint = kHintAfterFailedResume;
    update();
    ui::MessageBox(kResumeFailed, "Vantor", ui::kMbOk | ui::kMbIconExclamation);
}

void CDeviceListPage::ResumeSearch() {
    ShowHostButtons({Cpage::kBack, Cpage::kScan}, false);
    // Candidates are cleared before OnNext runs the job again for the current selection.
    Db()->m_FoundPartitions.clear();
    if (Cpage* host = GetPageHost()) host->ShowPage(kDeviceList);
    OnNext();
}

// Scan-state sections ------------------------------------------------------------------------

bool CDeviceListPage::SavePageState(IRSData& stream, iCallback*) {
    CDataBase* db = Db();
    const int mode = db->m_nScanSource;
    // Only the file scan and the partition search write a section; a resume writes nothing and
    // succeeds.
    if (mode != 0 && mode != 1) return true;
    // A file scan of an area is described as a lost-partition recovery, like a partition search.
    const char* modeText = mode == 0 && !m_bAreaSelected ? "Lost File Recovery" : "Lost Partition Recovery";
    const std::tm now = ui::LocalTime();
    char description[260];
    // The text is "Recovery:" mode "Date:" y-m-d:h:min "Info:" device name, with "IsUnAllocated"
    // appended for an area. snprintf cuts it to 259 characters.
    const char* format = mode == 0 && m_bAreaSelected ? "Recovery:%sDate:%d-%d-%d:%d:%dInfo:%sIsUnAllocated"
                                                      : "Recovery:%sDate:%d-%d-%d:%d:%dInfo:%s";
    std::snprintf(description, sizeof description, format, modeText, now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min, CurrentDeviceName().c_str());
    SetStateDescription(stream, description);

    CDeviceIdentitySource source;
    const auto* selection = static_cast<const DiskEntryRecord*>(db->m_pSelection);
    // Areas and partition searches store the disk identity of the selection. A partition scan
    // stores its volume record with its member identities. With nothing selected, nothing is
    // written.
    if (mode == 0 && m_bAreaSelected) {
        if (selection) SaveDeviceIdentity(stream, *selection, source);
    } else if (mode == 0) {
        if (m_pSelectedVolume) {
            stream.BeginSection(GUID_RS_VOLUME_IDENTITY);
            uint8_t stored[kVolumeRecordBytes];
            WriteVolumeRecord(*m_pSelectedVolume, stored);
            stream.Write(stored, sizeof stored);
            SaveMemberIdentities(stream, *m_pSelectedVolume, source);
            stream.EndSection();
        }
    } else if (selection) {
        SaveDeviceIdentity(stream, *selection, source);
    }
    return true;
}

// The resumed row's kind chooses the identity section to read. Finding no present device that
// matches makes the load fail.
bool CDeviceListPage::LoadPageState(IRSData& stream, iCallback* callback) {
    CDataBase* db = Db();
    if (callback) callback->Step(40);
    CDeviceIdentitySource source;
    if (db->m_nResumedStateKind == 1) {
        stream.BeginSection(GUID_RS_DISK_IDENTITY);
        uint8_t entry[kDiskEntryRecordBytes];
        stream.Read(entry, sizeof entry);
        // The disks present: one entry per disk, as the saved-scan listing made them.
        const Cpage* host = GetPageHost();
        // The disks present are the host's entries from the saved-scan listing.
        const std::vector<std::shared_ptr<DiskEntryRecord>> entries =
            host != nullptr ? host->m_DiskEntries : std::vector<std::shared_ptr<DiskEntryRecord>>{};
        std::vector<IDevice*> disks;
        // Null entries become null devices, so the list stays aligned with the entries.
        for (const auto& present : entries) disks.push_back(present ? present->device : nullptr);
        IDevice* found = FindDeviceByIdentity(stream, disks, source);
        stream.EndSection();
        m_pResumedDisk = nullptr;
        m_ResumedDiskHold.reset();
        // The entry holding the matched device is kept alive for the resumed scan.
        for (const auto& present : entries) {
            if (found == nullptr || !present || present->device != found) continue;
            m_ResumedDiskHold = present;
            m_pResumedDisk = present.get();
            break;
        }
        if (m_pResumedDisk == nullptr) return false;
        db->m_pSelection = m_pResumedDisk;
        db->m_nBytesPerSector = SectorSizeOf(*m_pResumedDisk);
        db->m_pCurrentDevice = m_pResumedDisk->device;
        // The machine made by ResumeSavedScan is pointed at the matched disk.
        if (m_pSearchMachine) m_pSearchMachine->SetDevice(m_pResumedDisk->device);
        return true;
    }
    if (db->m_nResumedStateKind == 0) {
        m_pResumedVolume = nullptr;
        std::vector<const VolumeRecord*> present;
        for (const std::shared_ptr<VolumeRecord>& volume : m_ResumeVolumes) present.push_back(volume.get());
        const std::unique_ptr<LoadedVolumeIdentity> loaded = LoadVolumeIdentity(stream, present, source);
        // Fails unless a present volume matches the saved identity.
        if (!loaded || loaded->match == nullptr) return false;
        const VolumeRecord& match = *loaded->match;
        db->m_nBytesPerSector = SectorSizeOf(match);
        db->m_pCurrentDevice = match.device;
        if (m_pSearchMachine) m_pSearchMachine->SetDevice(match.device);
        m_pResumedVolume = loaded->match;
        return true;
    }
    // Any other kind loads no identity and succeeds.
    return true;
}
