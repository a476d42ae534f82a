#include "ui/controls/CPartitionListCtrl.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <algorithm>
#include <limits>

#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CListHeader.h"

namespace {
constexpr int kHeaderHeight = 30;
// The widths the columns start at. The second column is as wide as its longest text needs,
// never narrower; the first and the third at least as their longest text needs up to these
// widths, past which a text ends in "..." (and shows whole on hover).
constexpr int kColumnWidths[3] = {300, 150, 376};
// Room a header title needs beside its text: its 2-pixel indent and the separator.
constexpr int kTitleMargin = 8;
}  // namespace

CPartitionListCtrl::CPartitionListCtrl(QWidget* parent)
    : QWidget(parent), m_pHeader(new CListHeader(this)), m_pView(new CDeviceListCtrl(m_pHeader, this)) {
    m_pHeader->SetColumns({" Device", " Size", " Information"},
                          {kColumnWidths[0], kColumnWidths[1], kColumnWidths[2]});
    connect(m_pView, &CDeviceListCtrl::scrolledHorizontally, this, [this](int) { AlignHeader(); });
    connect(m_pHeader, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        m_pView->ResizeColumn(column, width);
        AlignHeader();
    });
    // The columns are fitted to the room the rows have, which the vertical scroll bar takes
    // from when it shows.
    m_pView->viewport()->installEventFilter(this);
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

int CPartitionListCtrl::NeededWidth(int column, int most) const {
    const int title = QFontMetrics(m_pHeader->font()).horizontalAdvance(m_pHeader->ItemText(column)) + kTitleMargin;
    return std::max(title, std::min(most, m_pView->CellTextWidth(column)));
}

void CPartitionListCtrl::FitColumns() {
    // Names take the width of the list's viewport that the other two columns leave: no
    // sideways scroll bar while the columns fit. Where the third column holds names too (the
    // disk a volume is on), it gives way, down to its title: so that the first column shows
    // its names whole, or when they cannot be, so that it keeps its least width without a
    // sideways bar.
    constexpr int kAll = std::numeric_limits<int>::max();
    const int second = std::max(kColumnWidths[1], NeededWidth(1, kAll));
    const int room = m_pView->viewport()->width() - second;
    const int thirdMost = NeededWidth(2, kColumnWidths[2]);
    const int thirdLeast = CDeviceListCtrl::ColumnHoldsData(2) ? NeededWidth(2, 0) : thirdMost;
    const int namesWhole = NeededWidth(0, kAll);
    const int namesLeast = NeededWidth(0, kColumnWidths[0]);
    const int names = room - namesWhole >= thirdLeast ? namesWhole : namesLeast;
    const int third = std::clamp(room - names, thirdLeast, thirdMost);
    const int first = std::max(namesLeast, room - third);
    const int widths[3] = {first, second, third};
    for (int column = 0; column < 3; ++column)
        if (m_pHeader->sectionSize(column) != widths[column]) m_pHeader->resizeSection(column, widths[column]);
}

bool CPartitionListCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pView->viewport() && event->type() == QEvent::Resize) FitColumns();
    return QWidget::eventFilter(watched, event);
}

void CPartitionListCtrl::DeleteAllRows() { m_pView->DeleteAllRows(); }
void CPartitionListCtrl::DeleteRow(int i) {
    m_pView->DeleteRow(i);
    FitColumns();
}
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
    const int offset = m_pView->horizontalScrollBar()->value();
    if (m_pHeader->offset() == offset) return;
    m_pHeader->setOffset(offset);
    m_pHeader->OffsetChanged();
}
