#include "ui/pages/CSelectPartitionPage.h"

#include "ui/pages/Cpage.h"

CSelectPartitionPage::CSelectPartitionPage(QWidget* parent) : CPagePlus(parent) {}

void CSelectPartitionPage::OnBack() {
    ResetPage();
    GetPageHost()->ShowPage(kDeviceList);
}

void CSelectPartitionPage::ShowOwnPage() { GetPageHost()->ShowPage(kSelectPartition); }
