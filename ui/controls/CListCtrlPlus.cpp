/*
 * A flat report list of found files built on QTreeView, whose rows come from a CFileNodeModel over
 * a vector of CNode pointers given by SetItems. CReportDelegate paints each cell: in column 0 a
 * check image and the file's type icon, in the other columns the model's text in one shared font.
 * Clicking a CListHeader column reaches SortByColumn. It snapshots each row's sort field into
 * SortEntry values, sorts a copy, writes the new order back under the optional guard_ and then
 * reselects the same node. Clicks on a row's check box are caught in the mouse handlers before the
 * tree view sees them.
 */
#include "ui/controls/CListCtrlPlus.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <string>

#include "engine/model/CNode.h"
#include "engine/model/FileTypeHelpers.h"
#include "ui/app/Resources.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CFileNodeModel.h"
#include "ui/controls/CFileTypeIcons.h"
#include "ui/controls/ListRowPainting.h"
#include "ui/controls/DrawnText.h"

namespace {

// Byte-wise comparison that ignores the case of ASCII letters.
int FoldCase(char c) {
    // The byte goes through unsigned char so that bytes above 127, as in UTF-8, stay positive and
    // unchanged; only A to Z are folded, e.g. 'Q' (81) becomes 113.
    const int u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

// Returns the difference of the first folded bytes that differ, so "abc" against "ABD" gives 99 -
// 100 = -1. A prefix sorts first: "ab" against "abc" gives 0 - 99.
int CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = FoldCase(*a), cb = FoldCase(*b);
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// The type key is what SplitExtension writes into its second argument for the record's name.
std::string TypeText(iFileInformation* record) {
    std::string extension;
    SplitExtension(record->GetName(), extension);
    return extension;
}

// Only kSortCreated reads the creation time; every other key reads the last write time, and 0
// stands when the getter writes nothing.
uint64_t TimeOf(iFileInformation* record, int key) {
    uint64_t time = 0;
    if (key == CListCtrlPlus::kSortCreated) record->GetCreationTime(&time);
    else record->GetLastWriteTime(&time);
    return time;
}

// Maps a sort key to the availability bit that must be set before the field is read; the type key
// and unknown keys use the name bit, since the type comes from the name.
uint32_t FieldOf(int key) {
    switch (key) {
        case CListCtrlPlus::kSortSize: return iFileInformation::kFieldSize;
        case CListCtrlPlus::kSortCreated: return iFileInformation::kFieldCreationTime;
        case CListCtrlPlus::kSortModified: return iFileInformation::kFieldLastWriteTime;
        default: return iFileInformation::kFieldName;
    }
}

// Inset on each side of the cell text; CellTextWidth adds it twice so that measured widths match
// painted ones.
constexpr int kCellMargin = 2;

// Built on first use and shared by painting and CellTextWidth, so both measure with one font.
const QFont& CellFont() {
    static const QFont font = ui::MakeFont(QStringLiteral("Arial"), 16, 400);
    return font;
}

// Draws the cells of the report list.
class CReportDelegate : public QStyledItemDelegate {
public:
    explicit CReportDelegate(CListCtrlPlus* list) : QStyledItemDelegate(list), list_(list) {}

    // Every row has the same height, which setUniformRowHeights relies on and which the empty
    // bands below the rows repeat.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(50, CListCtrlPlus::kBandHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const int column = index.column();
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        // Saved and restored so that the font and pen set for one cell do not carry over to the
        // next.
        painter->save();
        PaintListCellBackground(*painter, option.rect, selected, list_->ListHasFocus(), row % 2 == 0, column == 5);
        CNode* node = list_->NodeAt(row);
        iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
        // The check image sits at the cell's top-left, where CheckBoxRect tests clicks; the
        // 16-pixel icon is drawn 20 pixels to its right.
        if (column == 0 && record != nullptr) {
            painter->drawPixmap(option.rect.left(), option.rect.top(),
                                CListCtrlPlus::CheckImage(CheckImageCell(record->GetCheckState())));
            const bool folder = (record->GetAttributes() & iFileInformation::kAttrFolder) != 0;
            painter->drawPixmap(option.rect.left() + 20, option.rect.top() + 2,
                                CFileTypeIcons::IconFor(QString::fromUtf8(record->GetName()), folder, 16));
        } else if (column > 0) {
            painter->setFont(CellFont());
            painter->setPen(Qt::black);
            QRect text = option.rect.adjusted(kCellMargin, 2, -kCellMargin, 0);
            const QString full = CFileNodeModel::CellText(node, column);
            ui::PaintText(*painter, list_->viewport(), text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, full,
                          Qt::ElideRight, column == CFileNodeModel::kColumnName);
        }
        painter->restore();
    }

private:
    CListCtrlPlus* list_;
};

// The style of the lists, without the focus rectangle.
class CNoFocusFrameStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Returning without drawing drops the focus rectangle; every other element goes to the
        // base style.
        if (element == PE_FrameFocusRect) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

}  // namespace

// For text 100 pixels wide this gives 100 + 4 + 1 = 105.
int CListCtrlPlus::CellTextWidth(const QString& text) {
    return QFontMetrics(CellFont()).horizontalAdvance(text) + 2 * kCellMargin + 1;
}

// QWidget::setStyle takes no ownership, so the style is parented to the view to be deleted with
// it.
void CListCtrlPlus::DropFocusFrames(QWidget* view) {
    auto* style = new CNoFocusFrameStyle();
    style->setParent(view);
    view->setStyle(style);
}

// A strict weak ordering for std::sort: null nodes and records lacking the key's field come first,
// and two such nodes compare equal.
bool CompareFileNodes(int key, bool descending, CNode* a, CNode* b) {
    iFileInformation* ra = a != nullptr ? a->GetRecord() : nullptr;
    iFileInformation* rb = b != nullptr ? b->GetRecord() : nullptr;
    const uint32_t field = FieldOf(key);
    const bool hasA = ra != nullptr && (ra->GetAvailableFields() & field) != 0;
    const bool hasB = rb != nullptr && (rb->GetAvailableFields() & field) != 0;
    // A missing field goes first whichever the direction.
    if (hasA != hasB) return !hasA;
    // Both lacking the field count as equal, which keeps the ordering strict.
    if (!hasA) return false;
    int order = 0;
    switch (key) {
        case CListCtrlPlus::kSortName: order = CompareNoCase(ra->GetName(), rb->GetName()); break;
        case CListCtrlPlus::kSortSize: {
            const uint64_t sa = ra->GetSize(), sb = rb->GetSize();
            order = sa < sb ? -1 : sa > sb ? 1 : 0;
            break;
        }
        case CListCtrlPlus::kSortType: order = CompareNoCase(TypeText(ra).c_str(), TypeText(rb).c_str()); break;
        case CListCtrlPlus::kSortCreated:
        case CListCtrlPlus::kSortModified: {
            const uint64_t ta = TimeOf(ra, key), tb = TimeOf(rb, key);
            order = ta < tb ? -1 : ta > tb ? 1 : 0;
            break;
        }
        // An unknown key makes all nodes equal.
        default: return false;
    }
    // Equal values give false in both directions; returning !(order < 0) for descending would make
    // equal nodes less than each other and break std::sort.
    return descending ? order > 0 : order < 0;
}

CListCtrlPlus::CListCtrlPlus(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new CReportDelegate(this));
    setFrameShape(QFrame::NoFrame);
    DropFocusFrames(this);
    // The header of the found-files page: its box ticks every row, its other columns sort.
    m_pHeader = new CListHeader(this);
    m_pHeader->SetPageKind(kFoundFilesPage);
    setHeader(m_pHeader);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
    connect(m_pHeader, &CListHeader::sortRequested, this, &CListCtrlPlus::SortByColumn);
    connect(m_pHeader, &CListHeader::checkBoxClicked, this, &CListCtrlPlus::headerCheckClicked);
    connect(m_pHeader, &CListHeader::filePageClicked, this, &CListCtrlPlus::headerClicked);
}

// items_ is not owned. setModel runs only when the model differs, because setting it replaces the
// selection model and drops the selection.
void CListCtrlPlus::SetItems(std::vector<CNode*>* items, CFileNodeModel* model) {
    items_ = items;
    model_ = model;
    if (QTreeView::model() != model) setModel(model);
}

CNode* CListCtrlPlus::NodeAt(int row) const { return model_ != nullptr ? model_->NodeAt(row) : nullptr; }

namespace {

// A row with its sort field read out once, so that the sort itself makes no calls into the
// records: what CompareFileNodes compares, in the same order.
struct SortEntry {
    CNode* node = nullptr;
    bool has = false;
    uint64_t number = 0;
    const char* text = "";
    std::string extension;  // the type key (short: kept inside the string itself)
};

// Reads the record once per row. The name is kept as a pointer, with an empty string for a null
// name, while the extension is copied into the entry.
SortEntry MakeSortEntry(CNode* node, int key) {
    SortEntry entry;
    entry.node = node;
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    entry.has = record != nullptr && (record->GetAvailableFields() & FieldOf(key)) != 0;
    if (!entry.has) return entry;
    switch (key) {
        case CListCtrlPlus::kSortName: entry.text = record->GetName() != nullptr ? record->GetName() : ""; break;
        case CListCtrlPlus::kSortSize: entry.number = record->GetSize(); break;
        case CListCtrlPlus::kSortType:
            entry.extension = TypeText(record);
            break;
        default: entry.number = TimeOf(record, key); break;
    }
    return entry;
}

}  // namespace

// Sorts only the first `count` nodes, clamped to the vector's size (a count of 10 over 6 nodes
// sorts 6), and leaves the rest in place. std::sort is not stable, so equal rows may change
// places.
void SortFileNodes(std::vector<CNode*>& nodes, size_t count, int key, bool descending) {
    count = std::min(count, nodes.size());
    std::vector<SortEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) entries.push_back(MakeSortEntry(nodes[i], key));
    const bool byText = key == CListCtrlPlus::kSortName || key == CListCtrlPlus::kSortType;
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        // Same rules as CompareFileNodes, applied to the values read out beforehand.
        if (a.has != b.has) return !a.has;
        if (!a.has) return false;
        int order = 0;
        if (byText) {
            order = key == CListCtrlPlus::kSortName ? CompareNoCase(a.text, b.text)
                                                    : CompareNoCase(a.extension.c_str(), b.extension.c_str());
        } else {
            order = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        }
        return descending ? order > 0 : order < 0;
    });
    for (size_t i = 0; i < count; ++i) nodes[i] = entries[i].node;
}

// Each click on a key flips its direction. A stored 0 sorts ascending and stores 1, and the next
// click sorts descending and stores 0. Out-of-range keys are ignored.
void CListCtrlPlus::SortByColumn(int key) {
    if (key < 0 || key >= kSortKeyCount) return;
    if (items_ != nullptr && model_ != nullptr) {
        const bool descending = sortOrder_[key] != 0;
        sortOrder_[key] = descending ? 0 : 1;
        // The selection is kept by node, not by row, since rows move.
        CNode* selected = NodeAt(SelectedRow());
        // Sorted in a copy; only putting the new order in place needs the pane's guard.
        std::vector<CNode*> sorted(items_->begin(), items_->begin() + model_->rowCount());
        SortFileNodes(sorted, sorted.size(), key, descending);
        const auto reorder = [&] { std::copy(sorted.begin(), sorted.end(), items_->begin()); };
        if (guard_) guard_(reorder);
        else reorder();
        // The model is told only after items_ holds the new order, and the node is reselected
        // after that.
        model_->ItemsReordered();
        if (selected != nullptr) SelectNode(selected);
    }
    // The header mark is updated even when there are no items to sort.
    SetSortMark(key);
    viewport()->update();
}

void CListCtrlPlus::SetSortMark(int key) {
    // On the first sort the header's check images are set up and its sort indicator shown.
    if (!headerAttached_) {
        headerAttached_ = true;
        m_pHeader->InitCheckImages();
        header()->setSortIndicatorShown(true);
    }
    // The mark shows the direction of the sort just made.
    header()->setSortIndicator(key + 1, sortOrder_[key] != 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Searches the rows in order; returns false when the node is not listed. With single row
// selection, setCurrentIndex also selects the row.
bool CListCtrlPlus::SelectNode(CNode* node) {
    if (node == nullptr || model_ == nullptr) return false;
    const int count = model_->rowCount();
    for (int row = 0; row < count; ++row) {
        if (NodeAt(row) != node) continue;
        const QModelIndex index = model_->index(row, 0);
        setCurrentIndex(index);
        scrollTo(index, QAbstractItemView::EnsureVisible);
        return true;
    }
    return false;
}

int CListCtrlPlus::SelectedRow() const {
    if (selectionModel() == nullptr) return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// The same 16 x 16 square where the delegate draws the check image; empty without a model.
QRect CListCtrlPlus::CheckBoxRect(int row) const {
    if (model_ == nullptr) return QRect();
    const QRect cell = visualRect(model_->index(row, 0));
    return QRect(cell.left(), cell.top(), 16, 16);
}

// The strip is built once. Fully red pixels, whatever their alpha, become transparent. Its
// 16-pixel cells lie side by side, so cell 2 is cut at x = 32, and cells outside 0 to 3 give a
// null pixmap.
QPixmap CListCtrlPlus::CheckImage(int cell) {
    static const QPixmap strip = [] {
        QImage image = ui::LoadBitmapResource(142);
        if (image.isNull()) return QPixmap();
        image = image.convertToFormat(QImage::Format_ARGB32);
        // Red is the mask colour.
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == 0xFF0000) line[x] = 0;
            }
        }
        return QPixmap::fromImage(image);
    }();
    if (strip.isNull() || cell < 0 || cell > 3) return QPixmap();
    return strip.copy(cell * 16, 0, 16, 16);
}

bool CListCtrlPlus::ListHasFocus() const { return HasFocusWithin(*this); }

// A true result consumes the click. The model is told the row changed so that the new check state
// is painted.
bool CListCtrlPlus::HitCheckBox(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !CheckBoxRect(index.row()).contains(pos)) return false;
    emit checkBoxClicked(index.row());
    if (model_ != nullptr) model_->RowChanged(index.row());
    return true;
}

void CListCtrlPlus::mousePressEvent(QMouseEvent* event) {
    // A press on a check box never reaches QTreeView, so the selection does not move.
    if (event->button() == Qt::LeftButton && HitCheckBox(event->position().toPoint())) return;
    QTreeView::mousePressEvent(event);
}

void CListCtrlPlus::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click on a check box is consumed too, so it does not open the
    // file.
    if (event->button() == Qt::LeftButton && HitCheckBox(event->position().toPoint())) return;
    QTreeView::mouseDoubleClickEvent(event);
    // Opening is asked for only after the base handling and only when a row is selected.
    if (event->button() == Qt::LeftButton && SelectedRow() >= 0) emit openRequested();
}

void CListCtrlPlus::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    // The header repositions only on horizontal scrolls.
    if (dx != 0) m_pHeader->OffsetChanged();
}

void CListCtrlPlus::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    QPainter painter(viewport());
    // After the rows are painted, the space below them is filled with bands at the row height.
    PaintListEmptyBands(painter, *this, event->rect(), kBandHeight);
}

void CListCtrlPlus::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    // Repainted because cell backgrounds depend on ListHasFocus.
    viewport()->update();
}

void CListCtrlPlus::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
}
