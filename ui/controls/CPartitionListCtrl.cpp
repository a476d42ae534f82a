#include "ui/controls/CPartitionListCtrl.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <algorithm>

#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CListHeader.h"

namespace {
constexpr int kHeaderHeight = 30;
// The widths the columns start at; the first takes more of a wide list, the second as much
// as its longest text needs.
constexpr int kColumnWidths[3] = {300, 150, 376};
}

CPartitionListCtrl::CPartitionListCtrl(QWidget* parent)
    : QWidget(parent), m_pHeader(new CListHeader(this)), m_pView(new CDeviceListCtrl(m_pHeader, this)) {
    m_pHeader->SetColumns({" Device", " Size", " Information"},
                          {kColumnWidths[0], kColumnWidths[1], kColumnWidths[2]});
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
    FitColumns();
}

void CPartitionListCtrl::AddDevice(const DeviceListItemInfo& item) {
    m_pView->AddDevice(item);
    FitColumns();
}

void CPartitionListCtrl::FitColumns() {
    // The second column holds sizes and recovery modes, which must show whole; the first,
    // names of any length, takes what the other two leave of the list's width.
    const int title = QFontMetrics(m_pHeader->font()).horizontalAdvance(m_pHeader->ItemText(1)) + 8;
    const int second = std::max({kColumnWidths[1], title, m_pView->CellTextWidth(1)});
    if (m_pHeader->sectionSize(1) != second) m_pHeader->resizeSection(1, second);
    const int first = std::max(kColumnWidths[0], m_pView->viewport()->width() - second - m_pHeader->sectionSize(2));
    if (m_pHeader->sectionSize(0) != first) m_pHeader->resizeSection(0, first);
}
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
    FitColumns();
    AlignHeader();
}

void CPartitionListCtrl::AlignHeader() {
    // The header widget stays in place; its columns are offset by the list's scroll.
    const int offset = m_pView->horizontalScrollBar()->value();
    if (m_pHeader->offset() == offset) return;
    m_pHeader->setOffset(offset);
    m_pHeader->OffsetChanged();
}
