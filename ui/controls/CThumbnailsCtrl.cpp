/*
 * Draws the pane's rows as a grid of one-size cells, with a delegate that paints each cell's
 * frame, its check box, its thumbnail (or its type icon while there is none) and its name.
 * Thumbnails come from the source callback the pane sets, and the view asks the pane for them
 * through needThumbnails. A zero-interval single-shot timer, restarted by a model reset, a resize,
 * a show or a scroll, turns a burst of such events into one request. Requests go out only once
 * SetThumbnailMode has set mode_ to 4, and only while the view is visible. A left click on a check
 * box emits checkBoxClicked and still selects the cell; a double click on a box does not open the
 * row.
 */
#include "ui/controls/CThumbnailsCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "engine/model/CNode.h"
#include "ui/app/Resources.h"
#include "ui/controls/CFileNodeModel.h"
#include "ui/controls/CFileTypeIcons.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/DrawnText.h"

namespace {

// The shadow images, read from the program's "res" folder.
QPixmap ShadowImage(const QString& name) { return QPixmap(ui::ProgramFilePath(QStringLiteral("res/") + name)); }

}  // namespace

// Draws one cell of the thumbnail view.
class CThumbnailDelegate : public QStyledItemDelegate {
public:
    explicit CThumbnailDelegate(CThumbnailsCtrl* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(CThumbnailsCtrl::kItemWidth, CThumbnailsCtrl::kItemHeight);
    }

    // A row with no node or no record draws nothing, not even its frame.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        CNode* node = view_->NodeAt(index.row());
        iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
        if (record == nullptr) return;
        painter->save();
        const QRect item = option.rect;
        // Same geometry as CellRect, and the check image at +3,+3 matches CheckBoxRect's 16 x 16
        // box, so clicks land where the box is drawn.
        const QRect cell(item.left() + (item.width() - CThumbnailsCtrl::kCellSide) / 2, item.top() + 4,
                         CThumbnailsCtrl::kCellSide, CThumbnailsCtrl::kCellSide);
        DrawCellFrame(*painter, cell, index == view_->currentIndex());
        // A partly checked folder shows the empty box here.
        painter->drawPixmap(cell.left() + 3, cell.top() + 3, CListCtrlPlus::CheckImage(record->GetCheckState() == 2 ? 3 : 1));
        // With no source set, or a null pixmap, the type icon is drawn instead; the pointer is
        // used only during this paint.
        const QPixmap* thumbnail = view_->source_ ? view_->source_(node) : nullptr;
        const QString name = QString::fromUtf8(record->GetName() != nullptr ? record->GetName() : "");
        if (thumbnail != nullptr && !thumbnail->isNull()) {
            CThumbnailsCtrl::DrawThumbnail(*painter, cell, *thumbnail);
        } else {
            const bool folder = (record->GetAttributes() & iFileInformation::kAttrFolder) != 0;
            painter->drawPixmap(cell.left() + (cell.width() - 30) / 2, cell.top() + (cell.height() - 30) / 2,
                                CFileTypeIcons::IconFor(name, folder, 32));
        }
        // The name below the cell, on the selection colour when selected.
        static const QFont font = ui::MakeFont(QStringLiteral("Arial"), 13, 400);
        painter->setFont(font);
        // The label fills the item below the cell: with a 120 cell at top+4, cell.bottom() is
        // top+123, so in a 132 x 160 item the label starts at top+127 and is 128 wide and 32 high.
        const QRect label(item.left() + 2, cell.bottom() + 4, item.width() - 4, item.bottom() - cell.bottom() - 4);
        // This elided text only sizes the selection band; the name itself is elided and drawn
        // again by PaintText.
        const QString text = painter->fontMetrics().elidedText(name, Qt::ElideMiddle, label.width() - 4);
        QRect textRect = painter->fontMetrics().boundingRect(label, Qt::AlignHCenter | Qt::AlignTop, text);
        if ((option.state & QStyle::State_Selected) != 0) {
            const bool focused = view_->hasFocus();
            // The band is blue while the view has focus and grey otherwise, so the selection of an
            // inactive pane still shows.
            painter->fillRect(textRect.adjusted(-2, 0, 2, 0), focused ? QColor(51, 153, 255) : QColor(206, 206, 206));
            painter->setPen(focused ? Qt::white : Qt::black);
        } else {
            painter->setPen(Qt::black);
        }
        ui::PaintText(*painter, view_->viewport(), label.adjusted(2, 0, -2, 0),
                      Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, name, Qt::ElideMiddle, true);
        painter->restore();
    }

    // The current cell gets a top-to-bottom gradient and a blue frame, the others only a grey
    // frame; the frame is inset by 1 px and shrunk by 1 more so that the pen's outline stays
    // inside the cell.
    static void DrawCellFrame(QPainter& painter, const QRect& cell, bool focused) {
        const QRect frame(cell.left() + 1, cell.top() + 1, cell.width() - 2, cell.height() - 2);
        if (focused) {
            QLinearGradient gradient(cell.topLeft(), cell.bottomLeft());
            gradient.setColorAt(0, QColor(236, 245, 255));
            gradient.setColorAt(1, QColor(208, 229, 255));
            painter.fillRect(cell, gradient);
            painter.setPen(QColor(102, 167, 232));
        } else {
            painter.setPen(QColor(228, 228, 228));
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }

private:
    CThumbnailsCtrl* view_;
};

CThumbnailsCtrl::CThumbnailsCtrl(QWidget* parent) : QListView(parent) {
    setItemDelegate(new CThumbnailDelegate(this));
    CListCtrlPlus::DropFocusFrames(this);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hintTimer_.setSingleShot(true);
    hintTimer_.setInterval(0);
    // Several starts before the event loop runs give a single RequestThumbnails.
    connect(&hintTimer_, &QTimer::timeout, this, &CThumbnailsCtrl::RequestThumbnails);
}

void CThumbnailsCtrl::SetThumbnailMode() {
    // A grid of cells of one size, in rows that wrap at the view's width.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setGridSize(QSize(kItemWidth, kItemHeight));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(kItemHeight / 4);
    // RequestThumbnails does nothing until mode_ is 4.
    mode_ = 4;
    viewport()->update();
}

void CThumbnailsCtrl::SetModel(CFileNodeModel* model) {
    model_ = model;
    // The reset connection is made only when the model changes, so setting the same model again
    // does not add a second one.
    if (QListView::model() != model) {
        setModel(model);
        connect(model, &QAbstractItemModel::modelReset, this, [this] { hintTimer_.start(); });
    }
}

CNode* CThumbnailsCtrl::NodeAt(int row) const { return model_ != nullptr ? model_->NodeAt(row) : nullptr; }

int CThumbnailsCtrl::SelectedRow() const {
    if (selectionModel() == nullptr) return -1;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

bool CThumbnailsCtrl::SelectNode(CNode* node) {
    if (node == nullptr || model_ == nullptr) return false;
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (NodeAt(row) != node) continue;
        setCurrentIndex(model_->index(row, 0));
        scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
        return true;
    }
    return false;
}

QRect CThumbnailsCtrl::CellRect(int row) const {
    if (model_ == nullptr) return QRect();
    const QRect item = visualRect(model_->index(row, 0));
    return QRect(item.left() + (item.width() - kCellSide) / 2, item.top() + 4, kCellSide, kCellSide);
}

QRect CThumbnailsCtrl::CheckBoxRect(int row) const {
    const QRect cell = CellRect(row);
    return QRect(cell.left() + 3, cell.top() + 3, 16, 16);
}

bool CThumbnailsCtrl::RowsToShow(int* first, int* last) const {
    const int count = model_ != nullptr ? model_->rowCount() : 0;
    if (count == 0) return false;
    // Assumes the grid starts at the left edge: a 700 px viewport gives 700 / 132 = 5 columns.
    const int columns = std::max(1, viewport()->width() / kItemWidth);
    const int top = verticalOffset();
    const int firstLine = std::max(0, top / kItemHeight);
    // The lines on screen and one line after them.
    const int lastLine = (top + viewport()->height()) / kItemHeight + 1;
    *first = std::min(count - 1, firstLine * columns);
    *last = std::min(count - 1, (lastLine + 1) * columns - 1);
    return true;
}

void CThumbnailsCtrl::RequestThumbnails() {
    int first = 0, last = 0;
    if (mode_ != 4 || !isVisible() || !RowsToShow(&first, &last)) return;
    emit needThumbnails(first, last);
}

// The thumbnail keeps its own size. An 80 x 60 one in a 120 cell sits at x0 = left + 20 and y0 =
// top + 30, with its right shadow at (left + 100, top + 35, 9, 66).
void CThumbnailsCtrl::DrawThumbnail(QPainter& painter, const QRect& cell, const QPixmap& thumbnail) {
    const int w = thumbnail.width(), h = thumbnail.height();
    const int x0 = cell.left() + (cell.width() - w) / 2;
    const int y0 = cell.top() + (cell.height() - h) / 2;
    painter.drawPixmap(x0, y0, thumbnail);
    // The shadow images are loaded once, on the first draw; a missing file leaves them null, and
    // that shadow is skipped.
    static const QPixmap right = ShadowImage(QStringLiteral("2.png"));
    static const QPixmap bottom = ShadowImage(QStringLiteral("1.png"));
    if (!right.isNull()) {
        // Thumbnails under 20 px high get a right shadow moved down only 2 px and no taller than
        // the thumbnail.
        const QRect shadow = h >= 20 ? QRect(x0 + w, y0 + 5, 9, h + 6) : QRect(x0 + w, y0 + 2, 9, h);
        painter.drawPixmap(shadow, right);
    }
    if (!bottom.isNull() && w > 5) painter.drawPixmap(QRect(x0 + 5, y0 + h, w - 5, 9), bottom);
}

// True only for a hit inside a row's box; the model is told through RowChanged after the signal.
bool CThumbnailsCtrl::HitCheckBox(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !CheckBoxRect(index.row()).contains(pos)) return false;
    emit checkBoxClicked(index.row());
    if (model_ != nullptr) model_->RowChanged(index.row());
    return true;
}

void CThumbnailsCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) HitCheckBox(event->position().toPoint());
    // The click also selects the cell.
    QListView::mousePressEvent(event);
}

void CThumbnailsCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on a box is handled only as a toggle, never as an open.
    if (event->button() == Qt::LeftButton && HitCheckBox(event->position().toPoint())) return;
    QListView::mouseDoubleClickEvent(event);
    // The open is asked for only after the base class has handled the click, so the row under it
    // is selected first.
    if (event->button() == Qt::LeftButton && SelectedRow() >= 0) emit openRequested();
}

void CThumbnailsCtrl::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A resize, a show or a scroll changes the rows on screen; each restarts the timer rather than
    // asking at once.
    hintTimer_.start();
}

void CThumbnailsCtrl::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    hintTimer_.start();
}

void CThumbnailsCtrl::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    hintTimer_.start();
}
