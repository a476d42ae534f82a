#include "ui/pages/CFileFoundPage.h"

#include <QPainter>

#include "disk/CDataBase.h"
#include "engine/model/CRootNode.h"
#include "engine/model/DisplayText.h"
#include "engine/model/iFileInformation.h"
#include "engine/model/root_node_info.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/state/NodeTreeSection.h"
#include "ui/app/UiHooks.h"
#include "ui/pages/CRecoveringDlg.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

namespace {

constexpr const char* kCaption = "Orvane Photo Recovery";

CDataBase* Db() { return CDataBase::GetInstance(); }

QString TotalText(const RootStatistics& statistics) {
    return QString::asprintf("Total %s in %d files", FormatSize(statistics.nTotalBytes).c_str(),
                             int(statistics.nFileCount));
}

}  // namespace

CFileFoundPage::CFileFoundPage(QWidget* parent) : CPagePlus(parent) {}

CFileFoundPage::~CFileFoundPage() {
    // A background save may still be writing this tree.
    WaitForStateSave();
}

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
    if (root != m_pRoot.get()) ReleaseRoot();
    m_pRoot.reset(root);
}

void CFileFoundPage::ReleaseRoot() {
    if (!m_pRoot) return;
    // The background save walks the tree: it ends first.
    WaitForStateSave();
    m_pRoot.reset();
}

void CFileFoundPage::RefreshFileList() {
    Db()->m_nSearchDlgLayout = 2;
    Db()->m_bThumbnailView = 1;
    if (!m_pRoot) return;
    if (Db()->m_nScanSource == 0) StartSaveStates(this);
    RootStatistics statistics;
    m_pRoot->GetStatistics(&statistics);
    m_strSelected = QString::asprintf("Selected %s in %s files", "0", "0");
    m_strStatus = TotalText(statistics) + QStringLiteral(",  ") + m_strSelected;
    m_nSelectedBytes = 0;
    Db()->m_nResultView = 0;
}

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
    if (m_nSelectedBytes == 0) {
        ui::MessageBox("Please select files you want to save.", kCaption, ui::kMbOk | ui::kMbIconInformation);
        return;
    }
    bool allowScannedDisk = false;
    const std::string target = AskTargetFolder(allowScannedDisk);
    if (target.empty()) return;
    RunRecovery(target, allowScannedDisk);
}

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

void CFileFoundPage::RunRecovery(const std::string& target, bool allowScannedDisk) {
    Db()->m_bRecovering = 1;
    m_pRecovering = new CRecoveringDlg(this);
    PlaceRecoveryPanel();
    m_pRecovering->show();
    m_pRecovering->SetRecoveryJob(m_pRoot.get(), Db()->m_pCurrentDevice, target, allowScannedDisk);
    Cpage* host = GetPageHost();
    if (host) {
        host->ShowHostButton(Cpage::kHome, false);
        host->update();
    }
    m_pRecovering->StartRecovery();
    const int result = m_pRecovering->JobResult();
    if (host) host->ShowHostButton(Cpage::kHome, true);
    Db()->m_bRecovering = 0;
    delete m_pRecovering;
    m_pRecovering = nullptr;
    if (host) host->update();
    if (result != 1 && result != -1) ShowRecoveryFailure(result);
}

void CFileFoundPage::ShowRecoveryFailure(int) {
    ui::MessageBox("The selected files could not be recovered into this folder.", kCaption,
                   ui::kMbOk | ui::kMbIconExclamation);
}

void CFileFoundPage::PlaceRecoveryPanel() {
    if (m_pRecovering) m_pRecovering->setGeometry(5, 30, width() - 10, 120);
}

void CFileFoundPage::RepositionControls() {
    PlaceRecoveryPanel();
    update();
}

void CFileFoundPage::OnBack() {
    if (ui::MessageBox("Are you sure of abandoning these searched files?", kCaption,
                       ui::kMbYesNo | ui::kMbIconQuestion) != ui::kIdYes)
        return;
    ResetPage();
    Db()->m_bSaveStateAfterListing = 0;
    Cpage* host = GetPageHost();
    switch (Db()->m_nScanSource) {
        case 0:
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

void CFileFoundPage::OnEnterPage() {}

void CFileFoundPage::ResetPage() {
    m_pCurrentNode = nullptr;
    m_nCurrentIndex = -1;
    ReleaseRoot();
}

bool CFileFoundPage::SavePageState(IRSData& stream, iCallback* callback) {
    return SaveNodeTree(m_pRoot.get(), stream, callback) == 1;
}

bool CFileFoundPage::LoadPageState(IRSData& stream, iCallback* callback) {
    CRootNode* loaded = LoadNodeTree(stream, callback);
    if (loaded == nullptr) return false;
    // The loaded root's own record is replaced by a folder named after the saved device.
    loaded->SetRecord(std::make_unique<root_node_info>(loaded->GetSavedDeviceName()));
    SetResultRoot(loaded);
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
    if (Db()->m_bRecovering || !Db()->m_bScanSuspended) return;
    dc.setPen(QPen(QColor(171, 183, 211), 1));
    dc.drawLine(0, 30, width(), 30);
}
