/*
 * Shows the page's found-partition candidates in a tree view with no branches. A table model reads
 * the list's vector of candidate pointers, a delegate paints every cell, and a frame widget sizes
 * the name column. The model exposes only the first count_ entries, so the page fills Rows() and
 * then calls SetItemCount, which resets the model. A left click on a row's tick box flips that
 * candidate's check state in place, repaints the row through RowChanged and emits checkToggled;
 * any other click falls through to normal row selection. The frame watches the list's viewport and
 * refits the name column on each resize.
 */
#include "ui/controls/CDiskListCtrl.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstring>

#include "engine/model/DisplayText.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "ui/app/Resources.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/ListRowPainting.h"
#include "ui/controls/DrawnText.h"

namespace {

// Indexed by column; headerData returns these as the header titles, and column 0 has none because
// it holds the tick box and the icon.
const char* const kTitles[CDiskListModel::kColumnCount] = {"", "Partiton", "System Type", "Partition Size",
                                                           "Start LBA"};
// The widths the columns start at; the name column takes what the others leave of the
// list's width, never less than its own.
constexpr int kColumnWidths[CDiskListModel::kColumnCount] = {50, 150, 150, 150, 150};
// The column FitColumns stretches; its starting width in kColumnWidths is also its minimum.
constexpr int kNameColumn = 1;
constexpr int kListId = 1314;
constexpr int kPartitionIcon = 202;
// Side of the tick box square at the top-left of column 0: ToggleAt hit-tests only this square,
// and the partition icon is drawn 2 pixels to its right.
constexpr int kStateImageSize = 16;

// The partition icon with its transparent background.
QPixmap PartitionIcon() {
    // Loaded and scaled once, on the first call, then shared by every paint; a resource that fails
    // to load leaves a null pixmap for the rest of the run.
    static const QPixmap icon = [] {
        const QImage image = ui::LoadBitmapResource(kPartitionIcon);
        return image.isNull() ? QPixmap() : QPixmap::fromImage(image.scaled(16, 16));
    }();
    return icon;
}

// Draws the cells of the found-partition list.
class CDiskListDelegate : public QStyledItemDelegate {
public:
    explicit CDiskListDelegate(CDiskListCtrlPlus* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Every row is kBandHeight tall whatever its text, which matches setUniformRowHeights and
        // the empty bands painted below the last row.
        return QSize(50, CDiskListCtrlPlus::kBandHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        painter->save();
        // The background (stripe by row parity, selection and focus) is painted first, also for a
        // row whose candidate is gone.
        PaintListCellBackground(*painter, option.rect, selected, list_->ListHasFocus(), row % 2 == 0);
        const CSearchedPartitionInfo* candidate = list_->Model()->CandidateAt(row);
        if (candidate != nullptr) {
            if (index.column() == 0) {
                // Before InitImageLists finds the tick images, column 0 shows only its background.
                if (list_->ImagesReady()) {
                    painter->drawPixmap(option.rect.left(), option.rect.top(),
                                        CListCtrlPlus::CheckImage(CheckImageCell(candidate->m_nCheckState)));
                    painter->drawPixmap(option.rect.left() + kStateImageSize + 2, option.rect.top() + 2, PartitionIcon());
                }
            } else {
                static const QFont font = ui::MakeFont(QStringLiteral("Arial"), 16, 400);
                painter->setFont(font);
                painter->setPen(Qt::black);
                // The text starts 2 pixels below the cell top and is cut with "..." on the right
                // when the column is too narrow.
                const QRect text = option.rect.adjusted(0, 2, 0, 0);
                const QString full = CDiskListCtrlPlus::GetPartitionColumnText(*candidate, index.column());
                ui::PaintText(*painter, list_->viewport(), text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              full, Qt::ElideRight);
            }
        }
        // Pairs with save() so the font and pen set here do not carry into the next cell.
        painter->restore();
    }

private:
    CDiskListCtrlPlus* list_;
};

}  // namespace

// The model ------------------------------------------------------------------------------------

CDiskListModel::CDiskListModel(const std::vector<CSearchedPartitionInfo*>* rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows) {}

void CDiskListModel::SetItemCount(int count) {
    // A reset makes the views drop every row and query again, which is needed because the count
    // may shrink.
    beginResetModel();
    // Clamped to 0..size: asking for 10 rows over a 4-element vector shows 4, and -3 shows none.
    count_ = std::max(0, std::min<int>(count, int(rows_->size())));
    endResetModel();
}

CSearchedPartitionInfo* CDiskListModel::CandidateAt(int row) const {
    // Both bounds are checked because the page can change the vector without calling SetItemCount
    // again.
    if (row < 0 || row >= count_ || size_t(row) >= rows_->size()) return nullptr;
    return (*rows_)[size_t(row)];
}

void CDiskListModel::RowChanged(int row) {
    // Rows outside the count are ignored; the range spans all five columns so every cell of the
    // row repaints.
    if (row >= 0 && row < count_) emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

// A flat table: any valid parent has no children, so the view never shows child rows.
int CDiskListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int CDiskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant CDiskListModel::data(const QModelIndex& index, int role) const {
    const CSearchedPartitionInfo* candidate = CandidateAt(index.row());
    if (candidate == nullptr) return {};
    if (role == Qt::DisplayRole) return CDiskListCtrlPlus::GetPartitionColumnText(*candidate, index.column());
    // The raw m_nCheckState is returned as an int, only for column 0.
    if (role == Qt::CheckStateRole && index.column() == 0) return int(candidate->m_nCheckState);
    return {};
}

QVariant CDiskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display titles within the five columns; everything else is empty.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
    return QString::fromLatin1(kTitles[section]);
}

// The list ---------------------------------------------------------------------------------------

CDiskListCtrlPlus::CDiskListCtrlPlus(QWidget* parent)
    : QTreeView(parent), m_pModel(new CDiskListModel(&m_Rows, this)), m_pHeader(new CListHeader(this)) {
    // The list id becomes part of the object name, giving "DiskList1314".
    setObjectName(QStringLiteral("DiskList%1").arg(kListId));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // The cells draw the whole selection themselves: no focus frame over them.
    setAllColumnsShowFocus(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One whole row at a time, which SelectedRow relies on when it reads selectedRows().
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSortingEnabled(false);
    setItemDelegate(new CDiskListDelegate(this));
    m_pHeader->SetPageKind(2);
    setHeader(m_pHeader);
    setModel(m_pModel);
    m_pHeader->setSectionsMovable(false);
    // Sizes are applied after setModel, since the header has no sections to resize until the model
    // gives it columns.
    for (int column = 0; column < CDiskListModel::kColumnCount; ++column)
        m_pHeader->resizeSection(column, kColumnWidths[column]);
}

void CDiskListCtrlPlus::SetItemCount(int count) { m_pModel->SetItemCount(count); }

int CDiskListCtrlPlus::GetItemCount() const { return m_pModel->ItemCount(); }

void CDiskListCtrlPlus::InitImageLists() {
    // Readiness rests on tick image 1 alone; the paints then draw both the tick images and the
    // icon.
    m_bImagesReady = !CListCtrlPlus::CheckImage(1).isNull();
    viewport()->update();
}

void CDiskListCtrlPlus::SortRows() {
    // Flips between 0 and 1; only the header and a repaint follow, and the row order is untouched.
    m_nSortDirection = m_nSortDirection == 0 ? 1 : 0;
    InitPartitionHeader();
    viewport()->update();
}

void CDiskListCtrlPlus::InitPartitionHeader() {
    // Runs its body once: later calls return here, so the header's tick is reset to unchecked only
    // the first time.
    if (m_bHeaderInitialised) return;
    m_pHeader->SetCheckState(CListHeader::kUnchecked);
    m_bHeaderInitialised = 1;
    m_pHeader->viewport()->update();
}

QString CDiskListCtrlPlus::GetPartitionColumnText(const CSearchedPartitionInfo& candidate, int column) {
    switch (column) {
        // The name is a fixed char array; strnlen stops at its size even when no terminator is
        // present.
        case 1: return QString::fromLatin1(candidate.m_szName, int(strnlen(candidate.m_szName, sizeof candidate.m_szName)));
        case 2: return QString::fromLatin1(GetFileSystemName(int(candidate.m_nFileSystemType)));
        // Sizes and first sectors are whole 64-bit numbers: disks above 2 TiB have both.
        case 3: return QString::fromStdString(FormatSectorSize(candidate.m_nSize));
        // Converted through qulonglong so the full 64-bit sector number is printed.
        case 4: return QString::number(qulonglong(candidate.m_nFirstSector));
        default: return {};
    }
}

QRect CDiskListCtrlPlus::StateIconRect(int row) const {
    // visualRect is invalid for a row that is not laid out, giving an empty rect that no click can
    // hit.
    const QRect cell = visualRect(m_pModel->index(row, 0));
    if (!cell.isValid()) return {};
    return QRect(cell.left(), cell.top(), kStateImageSize, kStateImageSize);
}

bool CDiskListCtrlPlus::ListHasFocus() const { return HasFocusWithin(*this); }

int CDiskListCtrlPlus::SelectedRow() const {
    // -1 both without a selection model and when nothing is selected.
    if (selectionModel() == nullptr) return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

bool CDiskListCtrlPlus::ToggleAt(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    // A click that misses the 16-by-16 box returns false so the caller hands it on for normal
    // selection.
    if (!index.isValid() || !StateIconRect(index.row()).contains(pos)) return false;
    CSearchedPartitionInfo* candidate = m_pModel->CandidateAt(index.row());
    if (candidate == nullptr) return false;
    // 2 becomes 0, while 0 and any other value (such as 1) become 2.
    candidate->m_nCheckState = candidate->m_nCheckState == 2 ? 0 : 2;
    m_pModel->RowChanged(index.row());
    emit checkToggled(index.row());
    return true;
}

void CDiskListCtrlPlus::mousePressEvent(QMouseEvent* event) {
    // A consumed toggle never reaches QTreeView, so clicking a box does not change the selection.
    if (event->button() == Qt::LeftButton && ToggleAt(event->position().toPoint())) return;
    QTreeView::mousePressEvent(event);
}

void CDiskListCtrlPlus::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on a box toggles it a second time.
    if (event->button() == Qt::LeftButton && ToggleAt(event->position().toPoint())) return;
    QTreeView::mouseDoubleClickEvent(event);
    // Sent after the base handling has updated the selection, only for the left button and only
    // when a row is then selected.
    if (event->button() == Qt::LeftButton && SelectedRow() >= 0) emit openRequested();
}

void CDiskListCtrlPlus::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    // The header is told only on sideways scrolling, the only kind that moves its sections.
    if (dx != 0) m_pHeader->OffsetChanged();
}

void CDiskListCtrlPlus::paintEvent(QPaintEvent* event) {
    // The base paints the rows first; the empty bands are then drawn over the space below the last
    // row.
    QTreeView::paintEvent(event);
    QPainter painter(viewport());
    PaintListEmptyBands(painter, *this, event->rect(), kBandHeight);
}

void CDiskListCtrlPlus::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    // The cell background depends on ListHasFocus, so every row must repaint when focus arrives or
    // leaves.
    viewport()->update();
}

void CDiskListCtrlPlus::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

// The frame ----------------------------------------------------------------------------------------

CDiskListCtrl::CDiskListCtrl(QWidget* parent) : QWidget(parent), m_pList(new CDiskListCtrlPlus(this)) {
    // Zero size until the frame's first resize gives the list its full area.
    m_pList->setGeometry(0, 0, 0, 0);
    m_pList->show();
    // The columns are fitted to the room the rows have, which the vertical scroll bar takes
    // from when it shows.
    m_pList->viewport()->installEventFilter(this);
}

// Column fitting is not done here but from the viewport's own resize, since the scroll bar changes
// the viewport's width.
void CDiskListCtrl::resizeEvent(QResizeEvent*) { m_pList->setGeometry(0, 0, width(), height()); }

bool CDiskListCtrl::eventFilter(QObject* watched, QEvent* event) {
    // The event is always passed on; the filter only observes it.
    if (watched == m_pList->viewport() && event->type() == QEvent::Resize) FitColumns();
    return QWidget::eventFilter(watched, event);
}

void CDiskListCtrl::FitColumns() {
    // The name takes the width of the list's viewport that the other columns leave: no
    // sideways scroll bar while the columns fit.
    QHeaderView* header = m_pList->Header();
    int others = 0;
    for (int column = 0; column < CDiskListModel::kColumnCount; ++column)
        if (column != kNameColumn) others += header->sectionSize(column);
    // With the other columns at 50+150+150+150 = 500, an 800-pixel viewport gives the name 300; a
    // 600-pixel one would give 100, so it stays at 150 and a sideways scroll bar appears.
    const int name = std::max(kColumnWidths[kNameColumn], m_pList->viewport()->width() - others);
    // Resizing only on change avoids needless header relayouts on each viewport resize.
    if (header->sectionSize(kNameColumn) != name) header->resizeSection(kNameColumn, name);
}
