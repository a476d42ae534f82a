#include "ui/pages/CFileFoundPage.h"

#include <string>

#include "engine/model/CRootNode.h"
#include "engine/model/root_node_info.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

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
    if (root == m_pRoot.get()) return;
    WaitForStateSave();
    m_pRoot.reset(root);
}

void CFileFoundPage::ResetPage() {
    WaitForStateSave();
    m_pRoot.reset();
}

void CFileFoundPage::OnBack() {
    WaitForStateSave();
    ResetPage();
    CPagePlus* previous = GetPrevPage();
    GetPageHost()->ShowPage(previous ? previous->GetPageKind() : kDeviceList);
}

void CFileFoundPage::ShowOwnPage() { GetPageHost()->ShowPage(kFileFound); }
