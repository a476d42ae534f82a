#include "ui/controls/CTreeCtrlPlus.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/app/Resources.h"
#include "ui/controls/CFileTreeCtrl.h"
#include "ui/controls/FileTreeModel.h"

namespace {

constexpr int kCheckImagesBitmap = 204;

// Draws the item's check box in front of the usual icon and text.
class CheckBoxDelegate : public QStyledItemDelegate {
public:
    explicit CheckBoxDelegate(CTreeCtrlPlus* tree) : QStyledItemDelegate(tree), m_pTree(tree) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The item's band (the selection's colour when selected) runs behind its box too.
        QStyleOptionViewItem band(option);
        initStyleOption(&band, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &band, painter, widget);
        if (m_pTree->HasStateImages()) {
            const int image = CTreeCtrlPlus::StateImageOf(index.data(FileTreeModel::kCheckStateRole).toInt());
            const int top = option.rect.top() + (option.rect.height() - CTreeCtrlPlus::kStateImageHeight) / 2;
            painter->drawPixmap(option.rect.left(), top, m_pTree->StateImage(image));
        }
        QStyleOptionViewItem rest(option);
        rest.rect.setLeft(option.rect.left() + CTreeCtrlPlus::kStateImageWidth + 2);
        QStyledItemDelegate::paint(painter, rest, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += CTreeCtrlPlus::kStateImageWidth + 2;
        size.setHeight(CTreeCtrlPlus::kStateImageHeight);
        return size;
    }

private:
    CTreeCtrlPlus* m_pTree;
};

}  // namespace

CTreeCtrlPlus::CTreeCtrlPlus(CFileTreeCtrl* owner) : QTreeView(owner), m_pOwner(owner) {
    setUniformRowHeights(true);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    setIconSize(QSize(16, 16));
    setItemDelegate(new CheckBoxDelegate(this));
    // Names are shown whole: the one column is as wide as its widest item, and the tree
    // scrolls sideways when that is wider than the tree.
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
}

int CTreeCtrlPlus::ColumnWidth() const { return std::max(viewport()->width(), sizeHintForColumn(0)); }

void CTreeCtrlPlus::updateGeometries() {
    // Items shown, hidden, added or the tree resized: the column follows its widest item
    // (of the rows on show and some around them), at least the width of the tree.
    if (header()->count() > 0) {
        const int width = ColumnWidth();
        if (header()->sectionSize(0) != width) header()->resizeSection(0, width);
    }
    QTreeView::updateGeometries();
}

void CTreeCtrlPlus::InitStateImages() {
    const QImage strip = ui::LoadBitmapResource(kCheckImagesBitmap);
    if (strip.isNull()) return;
    for (int i = 0; i < 4; ++i) {
        QPixmap cell = QPixmap::fromImage(strip.copy(i * kStateImageWidth, 0, kStateImageWidth, kStateImageHeight));
        cell.setMask(cell.createMaskFromColor(QColor(255, 0, 0), Qt::MaskInColor));
        m_stateImages[size_t(i)] = cell;
    }
    viewport()->update();
}

int CTreeCtrlPlus::StateImageOf(int checkState) {
    if (checkState == 1) return 2;
    if (checkState == 2) return 3;
    return 1;
}

QRect CTreeCtrlPlus::CheckBoxRect(const QModelIndex& index) const {
    const QRect item = visualRect(index);
    if (!item.isValid()) return QRect();
    return QRect(item.left(), item.top(), kStateImageWidth, item.height());
}

QModelIndex CTreeCtrlPlus::CheckBoxAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || !CheckBoxRect(index).contains(point)) return QModelIndex();
    return index;
}

void CTreeCtrlPlus::mousePressEvent(QMouseEvent* event) {
    const QModelIndex box = event->button() == Qt::LeftButton ? CheckBoxAt(event->position().toPoint()) : QModelIndex();
    if (box.isValid()) {
        // A click on the box toggles it and leaves the selection where it is.
        m_pOwner->ToggleItemCheck(box);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void CTreeCtrlPlus::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex box = event->button() == Qt::LeftButton ? CheckBoxAt(event->position().toPoint()) : QModelIndex();
    if (box.isValid()) {
        m_pOwner->ToggleItemCheck(box);
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void CTreeCtrlPlus::keyPressEvent(QKeyEvent* event) {
    // Space toggles when it is let go, once however long it is held.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CTreeCtrlPlus::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        if (!event->isAutoRepeat() && currentIndex().isValid()) m_pOwner->ToggleItemCheck(currentIndex());
        event->accept();
        return;
    }
    QTreeView::keyReleaseEvent(event);
}
