#include "ui/pages/CDeviceListPage.h"

#include "disk/CDataBase.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

CDeviceListPage::CDeviceListPage(QWidget* parent) : CPagePlus(parent) {}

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
