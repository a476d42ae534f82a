/*
 * Keeps one of two panes at a stored size while the other takes whatever room is left.
 * SetFixedPane records the mode, pane, limits and ideal size, sets the stretch factors and applies
 * the size. ApplyFixedSize splits the extent, less the bar, between that size and the rest, and
 * runs again on each show and resize. The custom handle tracks a left-button drag and turns the
 * pointer into a bar position in splitter coordinates. DragBarTo clamps that position into the
 * fixed pane's limits, or hands it to QSplitter's own moveSplitter when nothing is fixed.
 */
#include "ui/controls/CExSplitterWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
// Colour of the line that the handle paints over its white background.
const QColor kBarLine(197, 197, 197);
}

CExSplitterWnd::CExSplitterWnd(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    // kLineOffset and kLineWidth are placed within a bar this wide, so the three constants must
    // agree.
    setHandleWidth(kBarWidth);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
}

void CExSplitterWnd::SetFixedPane(Mode mode, int pane, int ideal, int minimum, int maximum) {
    m_nMode = mode;
    // Any pane value other than 0 counts as 1, so indexing the two-entry size list in
    // ApplyFixedSize stays in range.
    m_nFixedPane = pane == 0 ? 0 : 1;
    m_nIdeal = ideal;
    m_nMinimum = minimum;
    m_nMaximum = maximum;
    // kFixedRow stacks the panes so the fixed extent is a height; with kNoFixedPane the
    // orientation is left unchanged.
    if (mode != kNoFixedPane) setOrientation(mode == kFixedRow ? Qt::Vertical : Qt::Horizontal);
    // The fixed pane keeps its size when the splitter is resized; the other takes the change.
    for (int i = 0; i < count(); ++i) setStretchFactor(i, i == m_nFixedPane ? 0 : 1);
    // The ideal size is not clamped here, so it holds even when it lies outside [minimum,
    // maximum].
    m_nFixedSize = ideal;
    ApplyFixedSize();
}

int CExSplitterWnd::ClampFixedSize(int size) const {
    if (m_nMode == kNoFixedPane) return size;
    // std::clamp expects minimum not to exceed maximum.
    return std::clamp(size, m_nMinimum, m_nMaximum);
}

void CExSplitterWnd::ApplyFixedSize() {
    if (m_nMode == kNoFixedPane || count() < 2) return;
    // For example, a width of 500 with a bar of 6 leaves 494 to share.
    const int total = (orientation() == Qt::Horizontal ? width() : height()) - handleWidth();
    // A splitter given no room (a hidden tab's window) keeps the size for later.
    if (total <= 0) return;
    QList<int> sizes = {0, 0};
    sizes[m_nFixedPane] = m_nFixedSize;
    // With pane 1 fixed at 150 out of 494, the sizes are {344, 150}; a fixed size larger than the
    // total leaves the other pane 0.
    sizes[1 - m_nFixedPane] = std::max(0, total - m_nFixedSize);
    setSizes(sizes);
}

void CExSplitterWnd::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    ApplyFixedSize();
}

void CExSplitterWnd::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    // Whatever the splitter's own share-out, the fixed pane keeps its size.
    ApplyFixedSize();
}

void CExSplitterWnd::DragBarTo(int position) {
    if (m_nMode == kNoFixedPane || count() < 2) {
        // Handle 1 is the bar between pane 0 and pane 1.
        moveSplitter(position, 1);
        return;
    }
    const int extent = orientation() == Qt::Horizontal ? width() : height();
    // The bar's position is the first pane's size; with the second pane fixed, the bar lies
    // that pane's size (and the bar's) from the far end.
    if (m_nFixedPane == 0) {
        m_nFixedSize = ClampFixedSize(position);
    } else {
        // For example, an extent of 500, a bar of 6 and a position of 300 give 194 before
        // clamping.
        m_nFixedSize = ClampFixedSize(extent - handleWidth() - position);
    }
    ApplyFixedSize();
}

QSplitterHandle* CExSplitterWnd::createHandle() { return new CExSplitterHandle(orientation(), this); }

CExSplitterHandle::CExSplitterHandle(Qt::Orientation orientation, CExSplitterWnd* parent)
    : QSplitterHandle(orientation, parent), m_pSplitter(parent) {}

void CExSplitterHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (orientation() == Qt::Horizontal) {
        painter.fillRect(QRect(CExSplitterWnd::kLineOffset, 0, CExSplitterWnd::kLineWidth, height()), kBarLine);
    } else {
        painter.fillRect(QRect(0, CExSplitterWnd::kLineOffset, width(), CExSplitterWnd::kLineWidth), kBarLine);
    }
}

void CExSplitterHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_bDragging = true;
    // The press offset within the bar is subtracted on each move, so the bar does not jump under
    // the pointer.
    m_nGrab = orientation() == Qt::Horizontal ? event->position().toPoint().x() : event->position().toPoint().y();
}

void CExSplitterHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bDragging || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint inSplitter = mapTo(m_pSplitter, event->position().toPoint());
    const int position = (orientation() == Qt::Horizontal ? inSplitter.x() : inSplitter.y()) - m_nGrab;
    m_pSplitter->DragBarTo(position);
}

void CExSplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_bDragging) {
        const QPoint inSplitter = mapTo(m_pSplitter, event->position().toPoint());
        const int position = (orientation() == Qt::Horizontal ? inSplitter.x() : inSplitter.y()) - m_nGrab;
        m_pSplitter->DragBarTo(position);
    }
    // Cleared on the release of any button.
    m_bDragging = false;
}
