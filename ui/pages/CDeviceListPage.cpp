#include "ui/pages/CDeviceListPage.h"

#include <algorithm>

#include "disk/CDataBase.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

CDeviceListPage::CDeviceListPage(QWidget* parent) : CPagePlus(parent) {}

void CDeviceListPage::OnEnterPage() {
    if (CPartitionListCtrl* list = GetPageHost()->PartitionList()) list->show();
    update();
}

void CDeviceListPage::RepositionControls() {
    const Cpage* host = GetPageHost();
    if (CPartitionListCtrl* list = host ? host->PartitionList() : nullptr)
        list->setGeometry(0, 30, width(), std::max(0, height() - 31));
}

void CDeviceListPage::OnBack() {
    WaitForStateSave();
    ResetPage();
    GetPageHost()->ShowPage(kScanMode);
}

void CDeviceListPage::ResumeSearch() {
    Cpage* host = GetPageHost();
    host->ShowHostButton(Cpage::kBack, false);
    host->ShowHostButton(Cpage::kScan, false);
    CDataBase::GetInstance()->m_FoundPartitions.clear();
    host->ShowPage(kDeviceList);
}

bool CDeviceListPage::GetSelectedStatePath(std::string&) const { return false; }
