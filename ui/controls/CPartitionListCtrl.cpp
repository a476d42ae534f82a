#include "ui/controls/CPartitionListCtrl.h"

#include "ui/controls/CDeviceListCtrl.h"
#include <QScrollBar>
#include <algorithm>

#include "ui/controls/CListHeader.h"

namespace {
constexpr int kHeaderHeight = 30;
}

CPartitionListCtrl::CPartitionListCtrl(QWidget* parent)
    : QWidget(parent), m_pHeader(new CListHeader(this)), m_pView(new CDeviceListCtrl(m_pHeader, this)) {
    m_pHeader->SetColumns({" Device", " Size", " Information"}, {300, 150, 376});
    connect(m_pView, &CDeviceListCtrl::scrolledHorizontally, this, [this](int) { AlignHeader(); });
    connect(m_pHeader, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        m_pView->ResizeColumn(column, width);
        AlignHeader();
    });
}

void CPartitionListCtrl::SetColumnTexts(const char* first, const char* second, const char* third) {
    m_pHeader->SetItemText(0, QString::fromLatin1(first));
    m_pHeader->SetItemText(1, QString::fromLatin1(second));
    m_pHeader->SetItemText(2, QString::fromLatin1(third));
}

void CPartitionListCtrl::AddDevice(const DeviceListItemInfo& item) { m_pView->AddDevice(item); }
void CPartitionListCtrl::DeleteAllRows() { m_pView->DeleteAllRows(); }
void CPartitionListCtrl::DeleteRow(int i) { m_pView->DeleteRow(i); }
void CPartitionListCtrl::SelectRow(int i) { m_pView->SelectRow(i); }
int CPartitionListCtrl::GetRowCount() const { return m_pView->RowCount(); }
int CPartitionListCtrl::GetSelectedIndex() const { return m_pView->GetSelectedIndex(); }

const DeviceListRowRecord* CPartitionListCtrl::SelectedRow() const { return m_pView->Row(GetSelectedIndex()); }

const DeviceListItemInfo* CPartitionListCtrl::SelectedItem() const {
    const DeviceListRowRecord* row = SelectedRow();
    return row ? &row->item : nullptr;
}

uint64_t CPartitionListCtrl::GetRowFirstSector(int i) const {
    const DeviceListRowRecord* row = m_pView->Row(i);
    return row ? row->item.firstSector : 0;
}

uint64_t CPartitionListCtrl::GetRowSectorCount(int i) const {
    const DeviceListRowRecord* row = m_pView->Row(i);
    return row ? row->item.sectorCount : 0;
}

std::string CPartitionListCtrl::GetRowPath(int i) const {
    const DeviceListRowRecord* row = m_pView->Row(i);
    return row ? row->item.path : std::string();
}

void CPartitionListCtrl::resizeEvent(QResizeEvent*) {
    const int cx = width();
    const int cy = height();
    if (m_pHeader->width() < cx) m_pHeader->setGeometry(0, 0, cx, kHeaderHeight);
    m_pView->setGeometry(0, kHeaderHeight, cx, std::max(0, cy - kHeaderHeight));
    AlignHeader();
}

void CPartitionListCtrl::AlignHeader() {
    // The header widget stays in place; its columns are offset by the list's scroll.
    m_pHeader->setOffset(m_pView->horizontalScrollBar()->value());
}
