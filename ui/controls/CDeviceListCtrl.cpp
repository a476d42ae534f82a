/*
 * Shows a hand-drawn list of devices or volumes. Rows live in m_rows, each holding cells whose
 * widths are copied from a CListHeader. Rows are stacked: each row's top is the previous row's
 * bottom. AddDevice and DeleteRow keep that true, and paintEvent's binary search depends on it.
 * Selection is each row's selected flag, changed by SelectRow, mouse presses and arrow keys, and
 * reported through the rowSelected and rowDoubleClicked signals. Adding a row registers the header
 * in the shared CDataBase; while that pointer is null, painting gives only white.
 */
#include "ui/controls/CDeviceListCtrl.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <array>

#include "disk/CDataBase.h"
#include "ui/app/Resources.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/DrawnText.h"

namespace {
// The fill and frame colours of a selected row's cells.
const QColor kSelectedFill(204, 232, 255);
const QColor kSelectedFrame(153, 209, 255);
// No row is shorter than this, whatever its text.
constexpr int kMinRowHeight = 60;
constexpr int kIconX = 5;
constexpr int kIconWidth = 54;
constexpr int kIconHeight = 32;
// An icon cell's text starts this far right of its usual indent, past the 54 px icon drawn at x =
// 5.
constexpr int kIconTextShift = 65;
// The gap before a cell's text. CellTextWidth adds it on both sides.
constexpr int kTextIndent = 4;

CDataBase* Db() { return CDataBase::GetInstance(); }

// The icon of a row kind, loaded once; null for a kind without one.
const QImage* KindIcon(int kind) {
    // Indexed directly by kind 1..6, so slot 0 is unused. The loaded flag records that a load was
    // tried, so a missing file is not reloaded on every paint.
    static std::array<QImage, 7> icons;
    static std::array<bool, 7> loaded{};
    if (kind < 1 || kind > 6) return nullptr;
    if (!loaded[size_t(kind)]) {
        icons[size_t(kind)] = QImage(CDeviceListCtrl::IconPath(kind));
        loaded[size_t(kind)] = true;
    }
    return icons[size_t(kind)].isNull() ? nullptr : &icons[size_t(kind)];
}

// Newlines plus one, so an empty text counts as one line.
int LineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')) + 1; }
}  // namespace

// The sum of the row's own cell widths, taken from the cells and not from the header.
int DeviceListRowRecord::Width() const {
    int width = 0;
    for (const DeviceListCellRecord& cell : cells) width += cell.width;
    return width;
}

// m_font is used only to measure row heights; cells are drawn in the larger m_cellFont.
CDeviceListCtrl::CDeviceListCtrl(CListHeader* header, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_pHeader(header),
      m_font(ui::MakeFont("Arial", 15, 400)),
      m_cellFont(ui::MakeFont("Arial", 20, 400)) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // Declared opaque because paintEvent fills every dirty rectangle with white itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Clears the shared pointer only while it still names this control's header.
CDeviceListCtrl::~CDeviceListCtrl() {
    if (Db()->m_pDeviceListView == m_pHeader) Db()->m_pDeviceListView = nullptr;
}

// Kinds 1 to 3 share one icon. Any other kind gives an empty path.
QString CDeviceListCtrl::IconPath(int kind) {
    switch (kind) {
        case 1:
        case 2:
        case 3: return QStringLiteral(":/res/disk.png");
        case 4: return QStringLiteral(":/res/lostDisk.png");
        case 5: return QStringLiteral(":/res/RDisk.png");
        case 6: return QStringLiteral(":/res/Udisk.png");
        default: return {};
    }
}

// Returns 0 when there is no header or the column is past its count.
int CDeviceListCtrl::ColumnWidth(int column) const {
    if (!m_pHeader || column >= m_pHeader->count()) return 0;
    return m_pHeader->sectionSize(column);
}

// Example: four lines at 18 px need 72 px and get 72; three lines need 54 px and get the 60 px
// minimum.
int CDeviceListCtrl::MeasureRowHeight(const std::vector<DeviceListCellRecord>& cells) const {
    const int lineHeight = QFontMetrics(m_font).height();
    int height = kMinRowHeight;
    for (const DeviceListCellRecord& cell : cells) height = std::max(height, LineCount(cell.text) * lineHeight);
    return height;
}

// Registers this list's header in the shared database, then builds the cells from the header's
// current widths. The first cell is the icon cell with the name, the second is column2, and the
// third depends on m_nScanSource: 1 gives a fixed text by kind, 0 the details, 2 altColumn3 plus
// savedKind as the row's kind. Any other source gives a row of two cells.
void CDeviceListCtrl::AddDevice(const DeviceListItemInfo& item) {
    Db()->m_pDeviceListView = m_pHeader;
    DeviceListRowRecord row;
    row.item = item;
    row.cells.push_back({1, item.kind, item.name, ColumnWidth(0)});
    row.cells.push_back({0, item.kind, item.column2, ColumnWidth(1)});
    switch (Db()->m_nScanSource) {
        case 1:
            row.cells.push_back({0, item.kind, item.kind == DeviceListItemInfo::kUsb ? "USB DEVICE" : "HARD DISK",
                                 ColumnWidth(2)});
            break;
        case 0: row.cells.push_back({0, item.kind, item.details, ColumnWidth(2)}); break;
        case 2:
            row.cells.push_back({0, item.kind, item.altColumn3, ColumnWidth(2)});
            row.kind = item.savedKind;
            break;
        default: break;
    }
    // Stacks the new row under the last one, so tops stay contiguous.
    row.top = m_rows.empty() ? 0 : m_rows.back().Bottom();
    row.height = MeasureRowHeight(row.cells);
    m_rows.push_back(std::move(row));
    UpdateScrollSizes();
}

// Returns the first selected row, or -1 when none is selected.
int CDeviceListCtrl::GetSelectedIndex() const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].selected) return int(i);
    return -1;
}

const DeviceListRowRecord* CDeviceListCtrl::Row(int i) const {
    return i >= 0 && i < RowCount() ? &m_rows[size_t(i)] : nullptr;
}

std::string CDeviceListCtrl::RowName(int i) const {
    const DeviceListRowRecord* row = Row(i);
    return row ? row->Name() : std::string();
}

// An index out of range gives kind 3.
int CDeviceListCtrl::RowKind(int i) const {
    const DeviceListRowRecord* row = Row(i);
    return row ? row->kind : 3;
}

// An index out of range is ignored. Only the first other selected row found is cleared and
// repainted; then the chosen row is selected, repainted and scrolled into view.
void CDeviceListCtrl::SelectRow(int i) {
    if (i < 0 || i >= RowCount()) return;
    for (DeviceListRowRecord& row : m_rows) {
        if (&row == &m_rows[size_t(i)] || !row.selected) continue;
        row.selected = 0;
        RepaintRow(row);
        break;
    }
    DeviceListRowRecord& row = m_rows[size_t(i)];
    row.selected = 1;
    RepaintRow(row);
    ScrollIntoView(row);
}

// After the erase, tops are rebuilt from zero so the rows stay stacked. The other rows keep their
// selection flags.
void CDeviceListCtrl::DeleteRow(int i) {
    if (i < 0 || i >= RowCount()) return;
    m_rows.erase(m_rows.begin() + i);
    int top = 0;
    for (DeviceListRowRecord& row : m_rows) {
        row.top = top;
        top += row.height;
    }
    UpdateScrollSizes();
}

void CDeviceListCtrl::DeleteAllRows() {
    m_rows.clear();
    viewport()->update();
}

// Rows without that column are left as they are. The total width adds the header's section sizes,
// using `width` for the changed column.
void CDeviceListCtrl::ResizeColumn(int column, int width) {
    if (column < 0) return;
    for (DeviceListRowRecord& row : m_rows)
        if (size_t(column) < row.cells.size()) row.cells[size_t(column)].width = width;
    int total = 0;
    for (int c = 0; m_pHeader && c < m_pHeader->count(); ++c) total += c == column ? width : m_pHeader->sectionSize(c);
    viewport()->update();
    SetScrollSizes(total, m_rows.empty() ? 0 : m_rows.back().Bottom());
}

// The content is as wide as the first row and as tall as the last row's bottom; zero by zero when
// there are no rows.
void CDeviceListCtrl::UpdateScrollSizes() {
    viewport()->update();
    SetScrollSizes(m_rows.empty() ? 0 : m_rows.front().Width(), m_rows.empty() ? 0 : m_rows.back().Bottom());
}

// Scrolling can reach content minus page, never below 0, with steps of a tenth of a page. Example:
// 800 px of content in a 300 px viewport gives the range 0..500, a page of 300 and a step of 30.
void CDeviceListCtrl::SetScrollSizes(int width, int height) {
    m_content = QSize(width, height);
    const QSize page = viewport()->size();
    horizontalScrollBar()->setPageStep(std::max(1, page.width()));
    horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 10));
    horizontalScrollBar()->setRange(0, std::max(0, width - page.width()));
    verticalScrollBar()->setPageStep(std::max(1, page.height()));
    verticalScrollBar()->setSingleStep(std::max(1, page.height() / 10));
    verticalScrollBar()->setRange(0, std::max(0, height - page.height()));
}

QPoint CDeviceListCtrl::ScrollPosition() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Scrolls as little as possible: a row above the view is aligned to the top, a row below to the
// bottom, and a visible row stays put.
void CDeviceListCtrl::ScrollIntoView(const DeviceListRowRecord& row) {
    const int s = verticalScrollBar()->value();
    const int visible = viewport()->height();
    if (row.top < s)
        verticalScrollBar()->setValue(row.top);
    else if (row.Bottom() > s + visible)
        verticalScrollBar()->setValue(row.Bottom() - visible);
}

// Invalidates from content x 0, mapped into the viewport. The width is at least the viewport's, so
// the whole visible width of the row repaints.
void CDeviceListCtrl::RepaintRow(const DeviceListRowRecord& row) {
    const QPoint scroll = ScrollPosition();
    viewport()->update(QRect(-scroll.x(), row.top - scroll.y(), std::max(row.Width(), viewport()->width()) + scroll.x(),
                             row.height));
}

// The page size changed, so the ranges are rebuilt from the stored content size.
void CDeviceListCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    SetScrollSizes(m_content.width(), m_content.height());
}

// Any scroll repaints the whole viewport. Only a horizontal move emits the new horizontal value.
void CDeviceListCtrl::scrollContentsBy(int dx, int) {
    viewport()->update();
    if (dx != 0) emit scrolledHorizontally(horizontalScrollBar()->value());
}

void CDeviceListCtrl::paintEvent(QPaintEvent* event) {
    QPainter dc(viewport());
    dc.fillRect(event->rect(), Qt::white);
    // Nothing but white is drawn until a row has registered this list's header.
    if (!Db()->m_pDeviceListView) return;
    const QPoint scroll = ScrollPosition();
    dc.translate(-scroll.x(), -scroll.y());
    // The dirty area's top and bottom in content coordinates.
    const int first = scroll.y() + event->rect().top();
    const int last = scroll.y() + event->rect().bottom();
    // Finds the first row whose bottom lies below the dirty area's top. This is valid only because
    // the rows are stacked in order.
    auto row = std::upper_bound(m_rows.begin(), m_rows.end(), first,
                                [](int y, const DeviceListRowRecord& r) { return y < r.Bottom(); });
    for (; row != m_rows.end() && row->top <= last; ++row) DrawRow(dc, *row);
}

bool CDeviceListCtrl::ColumnHoldsData(int column) {
    // Names (a volume label, a disk's model, a saved scan's device) and, in the lost-file
    // list, the disk a volume is on: texts of any length, shown whole on hover.
    return column == 0 || (column == 2 && Db()->m_nScanSource == 0);
}

// Gets the column from the cell's address within the row's vector, so the cell has to belong to
// that row.
bool CDeviceListCtrl::IsDataCell(const DeviceListRowRecord& row, const DeviceListCellRecord& cell) {
    return ColumnHoldsData(int(&cell - row.cells.data()));
}

// Example: with cells 200 and 100 wide, column 1's text runs from x 204 to x 299 inclusive, or
// from 269 if column 1 were an icon cell.
QRect CDeviceListCtrl::CellTextRect(const DeviceListRowRecord& row, int column) const {
    int left = 0;
    for (int c = 0; c < column; ++c) left += row.cells[size_t(c)].width;
    const DeviceListCellRecord& cell = row.cells[size_t(column)];
    QRect text(QPoint(left + kTextIndent, row.top), QPoint(left + cell.width - 1, row.Bottom() - 1));
    if (cell.iconCell) text.setLeft(text.left() + kIconTextShift);
    return text;
}

// Example: a 100 px line in an icon cell needs 100 + 8 + 65 + 1 = 174 px. A multi-line text is
// measured by its widest line.
int CDeviceListCtrl::CellTextWidth(int column) const {
    const QFontMetrics metrics(m_cellFont);
    int widest = 0;
    for (const DeviceListRowRecord& row : m_rows) {
        if (size_t(column) >= row.cells.size()) continue;
        const DeviceListCellRecord& cell = row.cells[size_t(column)];
        int width = 0;
        for (const QString& line : QString::fromStdString(cell.text).split(QLatin1Char('\n')))
            width = std::max(width, metrics.horizontalAdvance(line));
        // As much room after the text as before it, so that it does not touch the next column.
        widest = std::max(widest, width + 2 * kTextIndent + (cell.iconCell ? kIconTextShift : 0) + 1);
    }
    return widest;
}

bool CDeviceListCtrl::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    // A text cut with "..." shows whole on hover.
    auto* help = static_cast<QHelpEvent*>(event);
    // The cursor in content coordinates, to compare with the rows' tops and cells.
    const QPoint p = help->pos() + ScrollPosition();
    for (const DeviceListRowRecord& row : m_rows) {
        if (p.y() < row.top || p.y() >= row.Bottom()) continue;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            const QRect text = CellTextRect(row, int(c));
            const QString value = QString::fromStdString(row.cells[c].text);
            // The hover area starts at the cell's indent and ends at the text rectangle's right
            // edge.
            if (p.x() < text.left() - kTextIndent || p.x() > text.right()) continue;
            if (QFontMetrics(m_cellFont).horizontalAdvance(value) > text.width()) {
                QToolTip::showText(help->globalPos(), value, viewport());
                return true;
            }
        }
    }
    // Outside any cut text, the tooltip is hidden and the event is still reported as handled.
    QToolTip::hideText();
    event->ignore();
    return true;
}

// frameCounter is shared by a selected row's cells. The first cell draws the frame's left edge,
// top and bottom; the second only top and bottom; the third the right edge, top and bottom, and
// resets the count. A fourth cell starts the pattern again.
void CDeviceListCtrl::DrawRow(QPainter& dc, const DeviceListRowRecord& row) const {
    int frameCounter = 0;
    int left = 0;
    for (const DeviceListCellRecord& cell : row.cells) {
        DrawCell(dc, row, cell, QRect(left, row.top, cell.width, row.height), frameCounter);
        left += cell.width;
    }
}

void CDeviceListCtrl::DrawCell(QPainter& dc, const DeviceListRowRecord& row, const DeviceListCellRecord& cell,
                               const QRect& rect, int& frameCounter) const {
    // A zero-width cell draws nothing and does not advance the frame count.
    if (cell.width <= 0) return;
    const int left = rect.left();
    const int right = rect.left() + rect.width();  // one past the last column, as the rows count
    const int top = rect.top();
    const int bottom = rect.top() + rect.height();
    if (!row.selected) {
        dc.fillRect(rect, Qt::white);
    } else {
        ++frameCounter;
        dc.fillRect(rect, kSelectedFill);
        dc.setPen(QPen(kSelectedFrame, 1));
        if (frameCounter == 1) {
            dc.drawLine(left + 1, top, left + 1, bottom - 2);
            dc.drawLine(left + 1, top, right - 1, top);
            dc.drawLine(left + 1, bottom - 1, right - 1, bottom - 1);
        } else if (frameCounter == 2) {
            dc.drawLine(left, top, right - 1, top);
            dc.drawLine(left, bottom - 1, right - 1, bottom - 1);
        } else if (frameCounter == 3) {
            dc.drawLine(right - 1, top, right - 1, bottom - 2);
            dc.drawLine(left, top, right - 2, top);
            dc.drawLine(left, bottom - 1, right - 2, bottom - 1);
            frameCounter = 0;
        }
    }
    QRect text(QPoint(left + kTextIndent, top), QPoint(right - 1, bottom - 1));
    if (cell.iconCell) {
        if (const QImage* icon = KindIcon(cell.kind)) {
            dc.setRenderHint(QPainter::SmoothPixmapTransform);
            // The icon's x is fixed from the content's left edge, not from the cell's.
            dc.drawImage(QRect(kIconX, top + (row.height - 40) / 2, kIconWidth, kIconHeight), *icon);
        }
        text.setLeft(text.left() + kIconTextShift);
    }
    // When the icon shift pushes the text past the cell's right edge, no text is drawn.
    if (text.left() >= right) return;
    dc.setFont(m_cellFont);
    dc.setPen(Qt::black);
    const QString value = QString::fromStdString(cell.text);
    const bool data = IsDataCell(row, cell);
    if (cell.text.find('\n') != std::string::npos) {
        // Measures the wrapped block at the text width, then moves its top down by half the spare
        // height to centre it vertically.
        const QRect measured = dc.fontMetrics().boundingRect(QRect(0, 0, text.width(), 0), Qt::AlignLeft, value);
        text.setTop(text.top() + (text.height() - measured.height()) / 2);
        ui::PaintText(dc, viewport(), text, Qt::AlignLeft | Qt::AlignTop, value);
    } else {
        // A single line is centred vertically and elided with "..." on the right; `data` is passed
        // on to PaintText.
        ui::PaintText(dc, viewport(), text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, value,
                      Qt::ElideRight, data);
    }
}

// A click on the selected row changes nothing. A click on another row selects it, clears the rest,
// scrolls to it and emits rowSelected. A click below or beside the rows puts the previous
// selection back, so a selection survives such a click.
void CDeviceListCtrl::mousePressEvent(QMouseEvent* event) {
    QAbstractScrollArea::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint() + ScrollPosition();
    int newRow = -1;
    int oldRow = -1;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        DeviceListRowRecord& row = m_rows[i];
        const bool hit = p.x() >= 0 && p.x() < row.Width() && p.y() >= row.top && p.y() < row.Bottom();
        if (hit && row.selected) return;
        if (hit) {
            row.selected = 1;
            newRow = int(i);
        } else {
            if (row.selected) oldRow = int(i);
            row.selected = 0;
        }
    }
    if (newRow >= 0) {
        ScrollIntoView(m_rows[size_t(newRow)]);
        RepaintRow(m_rows[size_t(newRow)]);
        emit rowSelected();
    } else if (oldRow >= 0) {
        m_rows[size_t(oldRow)].selected = 1;
    }
    if (oldRow >= 0) RepaintRow(m_rows[size_t(oldRow)]);
    viewport()->update();
}

// Emits only when some row is selected; the press before the double click has already selected a
// hit row.
void CDeviceListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (GetSelectedIndex() >= 0) emit rowDoubleClicked();
    viewport()->update();
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

// Up and Down move the selection by one and stop at the ends. With nothing selected, they do
// nothing.
void CDeviceListCtrl::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int selected = GetSelectedIndex();
    if (selected < 0) return;
    if (key == Qt::Key_Up && selected > 0) SelectRow(selected - 1);
    if (key == Qt::Key_Down && selected + 1 < RowCount()) SelectRow(selected + 1);
}
