/*
 * Drawing helpers shared by the report lists: a cell's background by selection, focus and stripe,
 * blank striped bands below the last row, the check-image cell for a tick state, and a test for
 * focus within a widget.
 */
#include "ui/controls/ListRowPainting.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>

void PaintListCellBackground(QPainter& painter, const QRect& rect, bool selected, bool focused, bool evenRow,
                             bool lastColumn) {
    if (rect.isEmpty()) return;
    // Saved and restored so the frame pen set below does not carry over into the caller's text
    // drawing.
    painter.save();
    if (selected && focused) {
        painter.fillRect(rect, QColor(209, 232, 255));
        painter.setPen(QColor(102, 167, 232));
        painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
        painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        if (lastColumn) painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    } else if (selected) {
        painter.fillRect(rect, QColor(206, 206, 206));
    } else {
        painter.fillRect(rect, evenRow ? QColor(Qt::white) : QColor(243, 243, 243));
    }
    painter.restore();
}

void PaintListEmptyBands(QPainter& painter, const QTreeView& view, const QRect& area, int bandHeight) {
    const QAbstractItemModel* model = view.model();
    const int count = model != nullptr ? model->rowCount() : 0;
    int top = area.top();
    // Bands start just under the last top-level row, or at the area's top when there is no model
    // or it has no rows.
    if (count > 0) top = view.visualRect(model->index(count - 1, 0)).bottom() + 1;
    if (top > area.bottom()) return;
    const QHeaderView* header = view.header();
    // Bands go on until one would start below the area; cells of header sections wholly outside
    // the area horizontally are skipped.
    for (int band = 0; top + band * bandHeight <= area.bottom(); ++band) {
        const int y = top + band * bandHeight;
        for (int section = 0; section < header->count(); ++section) {
            const QRect cell(header->sectionViewportPosition(section), y, header->sectionSize(section), bandHeight);
            if (cell.right() < area.left() || cell.left() > area.right()) continue;
            // A band continues the stripes as if it were row count plus band. With 3 rows, band 0
            // gets the parity of row 3 and is grey, and band 1 is white.
            PaintListCellBackground(painter, cell, false, false, (count + band) % 2 == 0);
        }
    }
}

// Any state other than 1 or 2 gives the empty cell 1.
int CheckImageCell(uint8_t state) { return state == 2 ? 3 : state == 1 ? 2 : 1; }

bool HasFocusWithin(const QWidget& widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == &widget || widget.isAncestorOf(focus));
}
