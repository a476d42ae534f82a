#include "ui/pages/CScanModeSelectPage.h"

#include "ui/pages/Cpage.h"

CScanModeSelectPage::CScanModeSelectPage(QWidget* parent) : CPagePlus(parent) {}

void CScanModeSelectPage::DrawPage(QPainter& dc) { DrawPageExtras(dc); }

void CScanModeSelectPage::DrawPageExtras(QPainter&) {}

void CScanModeSelectPage::OnNext() {
    Cpage* host = GetPageHost();
    host->Page(kDeviceList)->SetPrevPage(this);
    host->ShowPage(kDeviceList);
}

void CScanModeSelectPage::ListLostFileDevices() { GetPageHost()->CurrentPagePointer()->OnNext(); }

void CScanModeSelectPage::ListLostPartitionDevices() { GetPageHost()->CurrentPagePointer()->OnNext(); }
