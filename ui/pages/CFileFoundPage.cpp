/*
 * Shows a scan's found files in up to three tabs (by path, by type, search results), each a tree
 * with a file pane, lets the user preview one file through a temporary copy, and recovers the
 * ticked files into a folder the user picks. The page owns the result root in m_pRoot:
 * SetResultRoot and ReleaseRoot swap it, and a release first waits for the background state save
 * that walks the tree. RefreshFileList fills the views from the root after a scan or a load,
 * OnNext runs the recovery panel, and OnBack returns to the page the scan came from. The current
 * pane, view and flags live in the shared CDataBase instance, where other pages read them.
 */
#include "ui/pages/CFileFoundPage.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPainter>
#include <algorithm>

#include "disk/CDataBase.h"
#include "engine/model/NodeTree.h"
#include "engine/model/CRootNode.h"
#include "engine/model/DisplayText.h"
#include "engine/model/iFileInformation.h"
#include "engine/model/root_node_info.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/state/NodeTreeSection.h"
#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CEditPlus.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileSelectCtrlContainer.h"
#include "ui/controls/CFileTreeCtrl.h"
#include "ui/controls/CTabCtrlPlus.h"
#include "ui/controls/CTempPathNameSignle.h"
#include "ui/controls/CTreeCtrlPlus.h"
#include "ui/pages/CLoadFileDlg.h"
#include "ui/preview/CFilePreViewDlg.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CRecoveringDlg.h"
#include "ui/pages/CSearchDlg.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

namespace {

constexpr const char* kCaption = "Orvane Photo Recovery";
// Shown whenever a preview or a recovery meets a disk that no longer answers.
constexpr const char* kDiskStoppedText =
    "The disk stopped responding. Check that it is still connected, then try again.";
// Files with unreadable sectors named in the message; the rest are counted.
constexpr size_t kUnreadableFilesNamed = 5;

// The shared instance holds the current device, the current pane and trees, and the flags that
// this page and the others read and set.
CDataBase* Db() { return CDataBase::GetInstance(); }

// For example 12 files of 3 MB give "Total " plus FormatSize's text for 3 MB plus " in 12 files";
// the count is cast to int for the format.
QString TotalText(const RootStatistics& statistics) {
    return QString::asprintf("Total %s in %d files", FormatSize(statistics.nTotalBytes).c_str(),
                             int(statistics.nFileCount));
}

// What the user is told of the files a recovery wrote with zeros where the disk could not
// be read: how many, the first few by their paths in the "Recovered Files" folder, and where
// the list of all of them is. Empty when there are none.
std::string UnreadableFilesText(const RecoverFolderResult& outcome) {
    // The list comes from the recovery's outcome, in the order the job gave it.
    const std::vector<RecoverFolderResult::UnreadableFile>& files = outcome.unreadableFiles;
    if (files.empty()) return std::string();
    const size_t count = files.size();
    // For one file the text reads in the singular, and for several it reads in the plural with the
    // count.
    std::string text = count == 1 ? std::string("Part of 1 recovered file")
                                  : "Parts of " + std::to_string(count) + " recovered files";
    text += " could not be read from the disk:";
    // Only the first kUnreadableFilesNamed paths are named. With 7 files, 5 paths are listed and
    // the next line reads "and 2 more".
    for (size_t i = 0; i < std::min(count, kUnreadableFilesNamed); ++i) text += "\n" + files[i].path;
    if (count > kUnreadableFilesNamed) text += "\nand " + std::to_string(count - kUnreadableFilesNamed) + " more";
    text += count == 1 ? "\nIt was" : "\nThey were";
    text += " written with zeros where the disk could not be read.";
    // The path of the full list is added only when the job wrote one.
    if (!outcome.unreadableListPath.empty()) text += " The full list is in \"" + outcome.unreadableListPath + "\".";
    return text;
}

void ShowDiskStopped() { ui::MessageBox(kDiskStoppedText, kCaption, ui::kMbOk | ui::kMbIconExclamation); }

}  // namespace

// The views are built once, here, and stay for the page's life; only their contents change with
// each result.
CFileFoundPage::CFileFoundPage(QWidget* parent) : CPagePlus(parent) { CreateResultViews(); }

// ReleaseRoot comes first so that a running save ends before the tree is freed, and the preview
// copy is then deleted from the temporary folder.
CFileFoundPage::~CFileFoundPage() {
    ReleaseRoot();
    RemovePreviewCopy();
}

// Each index of m_containers is one view (path, type, search), holding its own tree and file pane.
// The tab control takes every container at once, but a tab is added later for each view as it gets
// content.
void CFileFoundPage::CreateResultViews() {
    m_pTab = new CTabCtrlPlus(this);
    for (size_t i = 0; i < m_containers.size(); ++i) {
        m_containers[i] = new CFileSelectCtrlContainer;
        m_pTab->AddWindow(m_containers[i]);
        m_trees[i] = m_containers[i]->GetTree();
        m_panes[i] = m_containers[i]->GetFileList();
        m_trees[i]->Tree()->InitStateImages();
    }
    for (CFileTreeCtrl* tree : m_trees) {
        // Every tree is told of all three view trees, whichever view it shows itself.
        tree->SetViewTrees(m_trees[kPathTab], m_trees[kTypeTab], m_trees[kSearchTab]);
        // Ticking in any tree or pane changes the checked totals, so the status text is rebuilt
        // each time.
        connect(tree, &CFileTreeCtrl::filesChecked, this, [this] { UpdateStatusText(); });
    }
    for (CFileNodeList* pane : m_panes) {
        connect(pane, &CFileNodeList::filesChecked, this, [this] { UpdateStatusText(); });
        connect(pane, &CFileNodeList::openItemRequested, this, [this] { OnOpenItem(); });
    }
    // The links are taken as values, so they are taken again after any tree is rebuilt (as
    // RefreshFileList and SearchFiles do).
    LinkPanesToTrees();
    connect(m_pTab, &CTabCtrlPlus::viewTabChanged, this, [this] { OnSwitchView(); });
    connect(m_pTab, &CTabCtrlPlus::searchRequested, this, [this](const QString& text) { SearchFiles(text); });
    connect(m_pTab, &CTabCtrlPlus::previewRequested, this, [this] { PreviewFocusedFile(); });
    // Other code reaches the path and type trees and the current pane through these shared
    // pointers, so they must follow every change of m_pFileList.
    Db()->m_pPathTree = m_trees[kPathTab];
    Db()->m_pTypeTree = m_trees[kTypeTab];
    Db()->m_pFileList = m_panes[kPathTab];
    m_pFileList = m_panes[kPathTab];
    // Only the Path tab exists at first; RefreshFileList adds Type and SearchFiles adds Search.
    m_pTab->AddTab(QStringLiteral("Path"), kPathTab);
    m_pTab->SelectTab(0);
}

void CFileFoundPage::LinkPanesToTrees() {
    const CFileNodeList::TreeLink path = m_trees[kPathTab]->Link();
    const CFileNodeList::TreeLink type = m_trees[kTypeTab]->Link();
    const CFileNodeList::TreeLink search = m_trees[kSearchTab]->Link();
    for (CFileNodeList* pane : m_panes) pane->SetTrees(path, type, search);
}

// Returns null when no root could be allocated. With a null name, the root is named after the
// host's current device, and deviceName keeps that text alive until the record is made.
CRootNode* CFileFoundPage::CreateRootNode(const char* name) {
    CRootNode* root = AllocateRootNode();
    if (root == nullptr) return nullptr;
    std::string deviceName;
    if (name == nullptr) {
        if (Cpage* host = GetPageHost()) deviceName = host->GetCurrentDeviceName();
        name = deviceName.c_str();
    }
    root->SetRecord(std::make_unique<root_node_info>(name));
    return root;
}

void CFileFoundPage::SetResultRoot(CRootNode* root) {
    // A different root first empties every view of the old one and frees it.
    if (root != m_pRoot.get()) ReleaseRoot();
    m_pRoot.reset(root);
}

void CFileFoundPage::ReleaseRoot() {
    if (!m_pRoot) return;
    // The background save walks the tree: it ends first. The thumbnail workers let go of
    // the rows and the device at once (a copy they are making works on copies of its node
    // and its own share of the device), and the trees drop the view nodes the files link to.
    WaitForStateSave();
    // Each pane gives up the tree it shows and its device; the device of the next result is set in
    // RefreshFileList and SearchFiles.
    for (CFileNodeList* pane : m_panes) {
        pane->ReleaseTree();
        pane->SetSourceDevice(nullptr);  // the next result brings its own
    }
    for (CFileTreeCtrl* tree : m_trees) tree->ClearTree();
    // The current node and row point into the tree about to be freed, so they are cleared with it.
    m_pCurrentNode = nullptr;
    m_nCurrentIndex = -1;
    m_pRoot.reset();
}

// True only when a name was already saved for this result and the scan page reports a paused
// scan's notice; RefreshFileList then starts no new save over the earlier one.
bool CFileFoundPage::KeepsTheEarlierSave() const {
    // Listed while the disk does not answer (it stopped, or another disk is in its place), the
    // result lacks the partitions that could not be opened: a save made while it answered is
    // kept as it is.
    const Cpage* host = GetPageHost();
    const CDeviceListPage* scanPage = host != nullptr ? host->DeviceListPage() : nullptr;
    return StateStatusBlock().nameSaved && scanPage != nullptr && !scanPage->PausedScanNotice().empty();
}

std::shared_ptr<IDevice> CFileFoundPage::ShareCurrentDevice() const {
    Cpage* host = GetPageHost();
    if (host != nullptr && host->DeviceListPage() != nullptr) return host->DeviceListPage()->ShareCurrentDevice();
    // Without the scan page, the share uses the aliasing constructor with an empty owner: it
    // points at the current device but keeps nothing alive.
    return std::shared_ptr<IDevice>(std::shared_ptr<IDevice>(), Db()->m_pCurrentDevice);
}

void CFileFoundPage::RemovePreviewCopy() {
    // The path is cleared after the delete, so a second call does nothing.
    if (m_strPreviewCopy.empty()) return;
    CTempPathNameSignle::GetInstance().DeleteTempFile(m_strPreviewCopy);
    m_strPreviewCopy.clear();
}

void CFileFoundPage::RefreshFileList() {
    // Entering the result always starts in thumbnail mode with layout 2, even when there is no
    // root to show.
    Db()->m_nSearchDlgLayout = 2;
    Db()->m_bThumbnailView = 1;
    // The strip's buttons show the mode in force: the thumbnail one is pressed.
    m_pTab->ThumbnailButton()->setEnabled(false);
    m_pTab->ListButton()->setEnabled(true);
    if (!m_pRoot) return;
    // Only results of source 0 are saved in the background, and not while the earlier save is
    // kept; ReleaseRoot waits for this save.
    if (Db()->m_nScanSource == 0 && !KeepsTheEarlierSave()) StartSaveStates(this);
    if (Db()->m_pCurrentDevice != nullptr)
        for (int tab : {kPathTab, kTypeTab}) m_panes[size_t(tab)]->SetSourceDevice(ShareCurrentDevice());
    m_trees[kPathTab]->SetRootNode(m_pRoot.get());
    m_trees[kTypeTab]->BuildTypeTree(m_pRoot.get());
    LinkPanesToTrees();
    RootStatistics statistics;
    m_pRoot->GetStatistics(&statistics);
    // Nothing is ticked in a newly shown result, so the selected part starts at zero.
    m_strSelected = QString::asprintf("Selected %s in %s files", "0", "0");
    m_strStatus = TotalText(statistics) + QStringLiteral(",  ") + m_strSelected;
    m_nSelectedBytes = 0;
    // The Type tab is added only once; a later refresh finds two tabs and adds none.
    if (m_pTab->TabCount() == 1) m_pTab->AddTab(QStringLiteral("Type"), kTypeTab);
    m_pTab->SelectTab(0);
    Db()->m_nResultView = 0;
    m_pFileList = m_panes[kPathTab];
    Db()->m_pFileList = m_pFileList;
}

// A tab outside the three views is ignored. Otherwise the shared view index and current pane
// follow the tab, and the pane is put in the mode in force.
void CFileFoundPage::OnSwitchView() {
    const int tab = m_pTab->GetSelectedTab();
    if (tab < 0 || tab > kSearchTab) return;
    Db()->m_nResultView = tab;
    m_pFileList = m_panes[size_t(tab)];
    Db()->m_pFileList = m_pFileList;
    if (Db()->m_bThumbnailView == 1)
        m_pFileList->ShowThumbnailView();
    else
        m_pFileList->ShowListView();
    // The type tree's check marks are brought up to date, since ticks may have changed in another
    // view.
    if (tab == kTypeTab) m_trees[kTypeTab]->UpdateItemCheckImage();
    UpdateStatusText();
}

// An empty text or a missing root does nothing. With two tabs, a Search tab is added and selected
// only when something matched. With three, a match selects it, and no match removes it and
// switches to the tab left selected.
void CFileFoundPage::SearchFiles(const QString& text) {
    if (text.isEmpty() || !m_pRoot) return;
    const bool found = m_trees[kSearchTab]->BuildSearchTree(m_pRoot.get(), text.toStdString());
    LinkPanesToTrees();
    if (m_pTab->TabCount() == 2) {
        if (!found) return;
        m_pFileList = m_panes[kSearchTab];
        Db()->m_pFileList = m_pFileList;
        Db()->m_nResultView = kSearchTab;
        m_pFileList->SetSourceDevice(ShareCurrentDevice());
        m_pTab->AddTab(QStringLiteral("Search"), kSearchTab);
        m_pTab->SelectTab(kSearchTab);
    } else if (m_pTab->TabCount() == 3) {
        if (found) {
            m_pTab->SelectTab(kSearchTab);
            Db()->m_nResultView = kSearchTab;
            m_pFileList = m_panes[kSearchTab];
            Db()->m_pFileList = m_pFileList;
        } else {
            m_pTab->RemoveTab(kSearchTab);
            OnSwitchView();
        }
    }
}

// A negative selected tab is taken as the Path tab. The lowest selected row of the current view is
// the focused one; when no row is selected, the result is null and the stored row and flags are
// kept.
CNode* CFileFoundPage::GetFocusedItem() {
    const int tab = std::max(0, m_pTab->GetSelectedTab());
    m_pFileList = m_panes[size_t(tab)];
    Db()->m_pFileList = m_pFileList;
    QAbstractItemView* view = m_pFileList->GetCurrentView();
    if (view == nullptr || view->selectionModel() == nullptr) return nullptr;
    int row = -1;
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
        if (row < 0 || index.row() < row) row = index.row();
    if (row < 0) return nullptr;
    m_nCurrentIndex = row;
    // These flags tell the preview whether it can step back or forward from this row.
    m_bHasPrevious = m_pFileList->HasPreviousFile(row) ? 1 : 0;
    m_bHasNext = m_pFileList->HasNextFile(row) ? 1 : 0;
    return m_pFileList->NodeAt(row);
}

namespace {
// Empty when the node, its record or the record's name is missing.
std::string RecordName(CNode* node) {
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    return record != nullptr && record->GetName() != nullptr ? record->GetName() : "";
}
}  // namespace

// The failure markers are picture names and are turned into full paths in the program's folder;
// any other value is already the path of the preview copy.
std::string CFileFoundPage::ShownPreviewPath() const {
    for (const char* picture : {kFailureError, kFailureEncrypted, kPreviewFailure})
        if (m_strPreviewPath == picture) return ui::ProgramFilePath(QString::fromLatin1(picture)).toStdString();
    return m_strPreviewPath;
}

// The fields the preview dialog shows for the current file; endPreview carries whether the disk
// stopped during the last copy.
PreviewFile CFileFoundPage::CurrentPreview() const {
    PreviewFile file;
    file.path = ShownPreviewPath();
    file.name = m_strPreviewName;
    file.hasPrevious = m_bHasPrevious != 0;
    file.hasNext = m_bHasNext != 0;
    file.endPreview = m_bPreviewDiskStopped;
    return file;
}

void CFileFoundPage::PreviewFocusedFile() {
    // The copies and the preview of them are one job of the host: the window closes after it.
    const Cpage::JobScope job;
    m_pCurrentNode = GetFocusedItem();
    // Folders have no preview, and neither does an empty selection.
    if (m_pCurrentNode == nullptr || IsFolderNode(m_pCurrentNode)) return;
    m_strFailureImage.clear();
    if (!CheckPreviewable(m_pCurrentNode)) {
        m_strPreviewPath = m_strFailureImage;
        m_strPreviewName = RecordName(m_pCurrentNode);
    } else {
        // Direction 2 is neither previous nor next, so the focused node itself is copied.
        PrepareFilePreview(2);
        // Nothing to show but zeros where the disk stopped: the user is told why instead.
        if (m_bPreviewDiskStopped) {
            ShowDiskStopped();
            return;
        }
    }
    CFilePreViewDlg dialog(this);
    dialog.SetFile(ShownPreviewPath(), m_strPreviewName);
    PreviewNavigator navigator;
    navigator.hasPrevious = m_bHasPrevious != 0;
    navigator.hasNext = m_bHasNext != 0;
    navigator.shownFiles = m_pFileList->CountShownFiles();
    // The dialog calls this with 0 for the previous file and 1 for the next, and shows what it
    // returns.
    navigator.prepare = [this](int direction) {
        PrepareFilePreview(direction);
        if (m_bPreviewDiskStopped) ShowDiskStopped();
        return CurrentPreview();
    };
    dialog.SetNavigator(std::move(navigator));
    // When a hook is set, it sees the dialog before it runs modally.
    if (m_previewHook) m_previewHook(dialog);
    dialog.DoModal();
    // The copy served the preview only.
    RemovePreviewCopy();
}

// Direction 0 steps to the previous file, 1 to the next, and any other value copies the current
// node. A step past the first or last file changes nothing.
void CFileFoundPage::PrepareFilePreview(int direction) {
    m_strFailureImage.clear();
    m_bPreviewDiskStopped = false;
    if (direction == 0 || direction == 1) {
        CNode* node = direction == 0 ? m_pFileList->GetPreviousFile(m_nCurrentIndex)
                                     : m_pFileList->GetNextFile(m_nCurrentIndex);
        if (node == nullptr) return;
        m_pCurrentNode = node;
        // The row is read back from the pane for the new node, so that further steps and the flags
        // start from it.
        m_nCurrentIndex = m_pFileList->RowOf(node);
        m_bHasPrevious = m_pFileList->HasPreviousFile(m_nCurrentIndex) ? 1 : 0;
        m_bHasNext = m_pFileList->HasNextFile(m_nCurrentIndex) ? 1 : 0;
        // A file that cannot be previewed gets its failure picture and its name, and no copy is
        // made.
        if (!CheckPreviewable(node)) {
            m_strPreviewPath = m_strFailureImage;
            m_strPreviewName = RecordName(node);
            return;
        }
    }
    if (m_pCurrentNode == nullptr) return;
    // One copy at a time, in the program's private temporary folder under a name made safe
    // from the found file's own name (which a damaged disk may have filled with anything).
    RemovePreviewCopy();
    const std::string name = RecordName(m_pCurrentNode);
    m_strPreviewName = name;
    m_strPreviewCopy = CTempPathNameSignle::GetInstance().MakeTempFileNameFor(name);
    // An empty name means no temporary file could be named, and the generic failure picture is
    // shown instead.
    if (m_strPreviewCopy.empty()) {
        m_strPreviewPath = kFailureError;
        return;
    }
    // The dialog copies the file from the current device into the temporary path and returns how
    // the copy ended.
    CLoadFileDlg loader(Db()->m_pCurrentDevice, m_pCurrentNode, m_strPreviewCopy, this);
    const int copied = loader.DoModal();
    if (copied != CLoadFileDlg::kCopied) {
        // Nothing of this file could be read: its name over the failure image, never the
        // content of a file shown before, nor a copy cut where the disk stopped responding.
        RemovePreviewCopy();
        m_strPreviewPath = kFailureError;
        // Only the disk-stopped outcome sets this flag; the callers then warn the user.
        m_bPreviewDiskStopped = copied == CLoadFileDlg::kDiskStopped;
        return;
    }
    m_strPreviewPath = m_strPreviewCopy;
}

// A file is previewed. A folder opens in the pane in the path and search views, and in every view
// the tree is expanded to it.
void CFileFoundPage::OnOpenItem() {
    CNode* node = GetFocusedItem();
    if (node == nullptr) return;
    if (!IsFolderNode(node)) {
        PreviewFocusedFile();
        return;
    }
    m_pCurrentNode = node;
    if (Db()->m_nResultView == kPathTab)
        m_pFileList->ShowFolder(node);
    else if (Db()->m_nResultView == kSearchTab)
        m_pFileList->ShowSearchPage(m_pRoot.get(), node, 0);
    ExpandToNode(node);
}

// The tree of the selected tab is used, the Path tab when none is selected. The shared flag is set
// back to 1 only when the node is found in that tree.
void CFileFoundPage::ExpandToNode(CNode* node) {
    const int tab = std::max(0, m_pTab->GetSelectedTab());
    CFileTreeCtrl* tree = m_trees[size_t(tab)];
    Db()->m_bTreeItemSelected = 0;
    const QModelIndex index = tree->IndexOf(node);
    if (!index.isValid()) return;
    tree->Tree()->expand(index);
    tree->Tree()->setCurrentIndex(index);
    Db()->m_bTreeItemSelected = 1;
}

// Does nothing without a root. The checked bytes kept here are what OnNext tests, so the status
// must be rebuilt on each tick.
void CFileFoundPage::UpdateStatusText() {
    if (!m_pRoot) return;
    RootStatistics statistics;
    m_pRoot->GetStatistics(&statistics);
    m_strSelected = QString::asprintf("Selected %s in %d files", FormatSize(statistics.nCheckedBytes).c_str(),
                                      int(statistics.nCheckedFileCount));
    m_strStatus = TotalText(statistics) + QStringLiteral(",  ") + m_strSelected;
    m_nSelectedBytes = statistics.nCheckedBytes;
    if (Cpage* host = GetPageHost()) host->update();
}

// A missing record fails with the error picture. A record that reports no attributes, or no size,
// counts as previewable. An encrypted file fails with its own picture, and a file larger than
// kPreviewSizeLimit fails with the preview-failure picture.
bool CFileFoundPage::CheckPreviewable(CNode* node) {
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    if (record == nullptr) {
        m_strFailureImage = kFailureError;
        return false;
    }
    const uint32_t fields = record->GetAvailableFields();
    if ((fields & iFileInformation::kFieldAttributes) == 0) return true;
    if ((record->GetAttributes() & iFileInformation::kAttrEncrypted) != 0) {
        m_strFailureImage = kFailureEncrypted;
        return false;
    }
    if ((fields & iFileInformation::kFieldSize) == 0) return true;
    if (record->GetSize() <= kPreviewSizeLimit) return true;
    m_strFailureImage = kPreviewFailure;
    return false;
}

void CFileFoundPage::OnNext() {
    // Zero checked bytes means nothing is ticked to recover.
    if (m_nSelectedBytes == 0) {
        ui::MessageBox("Please select files you want to save.", kCaption, ui::kMbOk | ui::kMbIconInformation);
        return;
    }
    bool allowScannedDisk = false;
    // The out value is set only when the user picked a folder.
    const std::string target = AskTargetFolder(allowScannedDisk);
    if (target.empty()) return;
    RunRecovery(target, allowScannedDisk);
}

// Returns empty when the user cancels the picker or declines a folder on the scanned disk;
// otherwise allowScannedDisk tells whether the folder is on the scanned disk and the user accepted
// it.
std::string CFileFoundPage::AskTargetFolder(bool& allowScannedDisk) {
    const std::string target = ui::PickFolder("Select a folder to store the selected files");
    if (target.empty()) return target;
    allowScannedDisk = TargetOnScannedDisk(Db()->m_pCurrentDevice, target);
    // Files written there could overwrite the very files being recovered.
    if (allowScannedDisk &&
        ui::MessageBox("The selected folder is on the disk being scanned. Recovering files there may overwrite "
                       "the files you want to recover.\nDo you want to recover into this folder anyway?",
                       kCaption, ui::kMbYesNo | ui::kMbIconExclamation) != ui::kIdYes)
        return std::string();
    return target;
}

// The tabs, the search strip and the Home button are hidden while the panel runs, and they come
// back after StartRecovery returns.
void CFileFoundPage::RunRecovery(const std::string& target, bool allowScannedDisk) {
    const Cpage::JobScope job;
    Db()->m_bRecovering = 1;
    m_pRecovering = new CRecoveringDlg(this);
    PlaceRecoveryPanel();
    m_pRecovering->show();
    m_pRecovering->SetRecoveryJob(m_pRoot.get(), Db()->m_pCurrentDevice, target, allowScannedDisk);
    Cpage* host = GetPageHost();
    m_pTab->hide();
    if (m_pSearchStrip) m_pSearchStrip->hide();
    if (host) {
        host->ShowHostButton(Cpage::kHome, false);
        host->update();
    }
    m_pRecovering->StartRecovery();
    const bool ran = m_pRecovering->JobRan();
    // The outcome is copied before the panel that holds it is deleted.
    const RecoverFolderResult outcome = m_pRecovering->Outcome();
    if (m_pSearchStrip) {
        m_pSearchStrip->show();
        m_pSearchStrip->update();
    }
    if (host) host->ShowHostButton(Cpage::kHome, true);
    m_pTab->show();
    Db()->m_bRecovering = 0;
    delete m_pRecovering;
    m_pRecovering = nullptr;
    if (host) host->update();
    // The result is reported only when the job ran.
    if (ran) ShowRecoveryFailure(outcome);
}

// A successful job with no failed files, a cancelled job and a job with nothing ticked add no
// text, so those show a message only when some files were written with zeros.
void CFileFoundPage::ShowRecoveryFailure(const RecoverFolderResult& outcome) {
    using Status = RecoverFolderResult::Status;
    using Refusal = RecoverFolderResult::Refusal;
    std::string text;
    switch (outcome.status) {
        case Status::kRecovered:
            // For example 3 failed files give "3 of the selected files could not be written into"
            // followed by the quoted output path.
            if (outcome.failedFiles > 0)
                text = std::to_string(outcome.failedFiles) + " of the selected files could not be written into \"" +
                       outcome.outputPath + "\".";
            break;
        case Status::kDeviceStopped: text = kDiskStoppedText; break;
        case Status::kTargetFull:
            text = "The folder you selected ran out of room while \"" + outcome.stoppedAt +
                   "\" was being written. The recovery stopped; please select a folder on a disk with more free space.";
            break;
        case Status::kTargetRefused:
            text = outcome.refusal == Refusal::kNoPermission
                       ? "The files cannot be written into the folder you selected. Please select another folder."
                       : "The folder you selected cannot be used for the recovered files. Please select another folder.";
            break;
        case Status::kScannedDisk:
            text = "The folder you selected is on the disk being scanned. Please select a folder on another disk.";
            break;
        case Status::kNotStarted: text = "The recovery could not be started."; break;
        case Status::kCancelled:
        case Status::kNothingTicked: break;
    }
    // Files written with zeros stay whatever ended the job: they are named too.
    const std::string unreadable = UnreadableFilesText(outcome);
    // The zero-filled part follows any other text after a blank line.
    if (!unreadable.empty()) text += (text.empty() ? "" : "\n\n") + unreadable;
    if (!text.empty()) ui::MessageBox(text, kCaption, ui::kMbOk | ui::kMbIconExclamation);
}

void CFileFoundPage::PlaceRecoveryPanel() {
    // The panel sits under the 30-pixel strip area and spans the page but for a 5-pixel margin on
    // each side.
    if (m_pRecovering) m_pRecovering->setGeometry(5, 30, width() - 10, 120);
}

void CFileFoundPage::RepositionControls() {
    // During a suspended scan, the tabs start below the 30-pixel strip, which DrawPage underlines
    // at y = 30.
    if (Db()->m_bScanSuspended) {
        m_pTab->setGeometry(3, 35, width() - 6, height() - 40);
        if (m_pSearchStrip) m_pSearchStrip->setGeometry(0, 0, width(), 30);
    } else
        m_pTab->setGeometry(3, 5, width() - 6, height() - 10);
    m_pTab->update();
    PlaceRecoveryPanel();
    update();
}

// Nothing happens unless the user agrees to drop the shown files.
void CFileFoundPage::OnBack() {
    if (ui::MessageBox("Are you sure of abandoning these searched files?", kCaption,
                       ui::kMbYesNo | ui::kMbIconQuestion) != ui::kIdYes)
        return;
    // The page is reset before the host switches, so the released result is never shown again.
    ResetPage();
    Db()->m_bSaveStateAfterListing = 0;
    Cpage* host = GetPageHost();
    switch (Db()->m_nScanSource) {
        case 0:
            // The scan cannot be resumed any more: its objects go, once no save reads them.
            if (host && host->DeviceListPage()) host->DeviceListPage()->DeleteScanObjects();
            Db()->m_bScanSuspended = 0;
            Db()->m_nResumeBlock = 0;
            if (host) host->ShowPage(kDeviceList);
            break;
        case 1:
            if (host) host->ShowPage(kSelectPartition);
            break;
        case 2:
            if (host)
                host->ShowPage(Db()->m_nResumedStateKind == 1 && Db()->m_bResumedUnallocated == 0 ? kSelectPartition
                                                                                                    : kDeviceList);
            break;
        default: break;
    }
}

// Only a suspended scan shows the strip. It is made once and reused, shows progress up to the
// saved block, and offers only its Resume button.
void CFileFoundPage::OnEnterPage() {
    if (!Db()->m_bScanSuspended) return;
    if (m_pSearchStrip == nullptr) m_pSearchStrip = new CSearchDlg(this);
    m_pSearchStrip->setGeometry(0, 0, width(), 30);
    m_pSearchStrip->ShowCounters(false);
    m_pSearchStrip->SetRange(0, Db()->m_nProgressRange.load());
    m_pSearchStrip->UpdateProgress(Db()->m_nResumeBlock.load(), 1);
    m_pSearchStrip->SetTotal(Db()->m_nDeviceSectors);
    m_pSearchStrip->PauseButton()->hide();
    m_pSearchStrip->CancelButton()->hide();
    m_pSearchStrip->ResumeButton()->show();
    Db()->m_nSearchDlgLayout = CSearchDlg::kStrip;
    const Cpage* host = GetPageHost();
    const CDeviceListPage* scanPage = host != nullptr ? host->DeviceListPage() : nullptr;
    // The notice is empty without the scan page, as it is when the user paused the scan.
    m_pSearchStrip->SetStripNotice(scanPage != nullptr ? scanPage->PausedScanNotice() : std::string());
    m_pSearchStrip->OnSize();
    m_pSearchStrip->show();
    m_pSearchStrip->update();
    RepositionControls();
}

void CFileFoundPage::DestroyScanStrip() {
    if (!m_pSearchStrip) return;
    // The strip may be the sender of what led here (its Resume button): it goes once that ends.
    m_pSearchStrip->hide();
    m_pSearchStrip->deleteLater();
    m_pSearchStrip = nullptr;
}

// The type pane and the current pane are put back in list view before the root is released. After
// the release, every pane is reset once more with no tree left to show.
void CFileFoundPage::ResetPage() {
    DestroyScanStrip();
    m_pTab->ListButton()->setEnabled(false);
    m_pTab->ThumbnailButton()->setEnabled(true);
    m_pTab->SearchBox()->clear();
    for (CFileNodeList* pane : {m_panes[kTypeTab], m_pFileList}) {
        pane->ResetView();
        pane->ShowListView();
    }
    m_pFileList = m_panes[kPathTab];
    Db()->m_pFileList = m_pFileList;
    ReleaseRoot();
    for (CFileNodeList* pane : m_panes) pane->ResetView();
    RemovePreviewCopy();
    // A Search tab left from the last result is removed after the first tab is selected.
    if (m_pTab->TabCount() == 3) {
        m_pTab->SelectTab(0);
        m_pTab->RemoveTab(kSearchTab);
        m_pTab->LayoutTabs();
    }
    if (Cpage* host = GetPageHost())
        if (CPartitionListCtrl* list = host->PartitionList()) list->show();
}

bool CFileFoundPage::SavePageState(IRSData& stream, iCallback* callback) {
    // SaveNodeTree reports success with 1; any other value makes the save fail.
    return SaveNodeTree(m_pRoot.get(), stream, callback) == 1;
}

bool CFileFoundPage::LoadPageState(IRSData& stream, iCallback* callback) {
    CRootNode* loaded = LoadNodeTree(stream, callback);
    // A failed load leaves the result shown now in place.
    if (loaded == nullptr) return false;
    // The loaded root's own record is replaced by a folder named after the saved device.
    loaded->SetRecord(std::make_unique<root_node_info>(loaded->GetSavedDeviceName()));
    // Loads run on a worker: the views that a result shown before still fills are emptied
    // on the window thread.
    ui::SendToUi([this, loaded] { SetResultRoot(loaded); });
    return true;
}

void CFileFoundPage::ShowOwnPage() {
    if (Cpage* host = GetPageHost()) host->ShowPage(kFileFound);
}

void CFileFoundPage::StopWork() {
    // The user has agreed to leave: a running recovery stops after its current read.
    if (m_pRecovering) m_pRecovering->RequestCancel();
}

void CFileFoundPage::DrawPage(QPainter& dc) {
    // The line under the strip is drawn only for a suspended scan, and not while a recovery runs.
    if (Db()->m_bRecovering || !Db()->m_bScanSuspended) return;
    dc.setPen(QPen(QColor(171, 183, 211), 1));
    dc.drawLine(0, 30, width(), 30);
}
