#include "ui/pages/CSelectPartitionPage.h"

#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

CSelectPartitionPage::CSelectPartitionPage(QWidget* parent) : CPagePlus(parent) {}

void CSelectPartitionPage::OnBack() {
    WaitForStateSave();
    ResetPage();
    GetPageHost()->ShowPage(kDeviceList);
}

void CSelectPartitionPage::ShowOwnPage() { GetPageHost()->ShowPage(kSelectPartition); }
