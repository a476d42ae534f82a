#include "ui/pages/CFileFoundPage.h"

#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

CFileFoundPage::CFileFoundPage(QWidget* parent) : CPagePlus(parent) {}

void CFileFoundPage::OnBack() {
    WaitForStateSave();
    ResetPage();
    CPagePlus* previous = GetPrevPage();
    GetPageHost()->ShowPage(previous ? previous->GetPageKind() : kDeviceList);
}

void CFileFoundPage::ShowOwnPage() { GetPageHost()->ShowPage(kFileFound); }
