/*
 * Maps scroll bar positions and wheel turns to the virtual SetScrollX and SetScrollY, which
 * receive absolute bar values. Bar policies follow the content extent set by SetContentSize,
 * compared with the viewport size.
 */
#include "ui/preview/CScrollWnd.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

CScrollWnd::CScrollWnd(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
}

void CScrollWnd::Create(const QRect& rect, QWidget* parent) {
    m_pOwner = parent;
    setParent(parent);
    setGeometry(rect);
    show();
    // Runs after setGeometry so that the policies compare against the viewport's new size.
    UpdateScrollBars();
}

void CScrollWnd::UpdateScrollBars() {
    const QSize client = viewport()->size();
    // A bar turns off when its content extent is nonzero and narrower than the viewport, so -1
    // hides it and 0 keeps it on.
    const bool hideX = m_nContentWidth != 0 && m_nContentWidth < client.width();
    const bool hideY = m_nContentHeight != 0 && m_nContentHeight < client.height();
    setHorizontalScrollBarPolicy(hideX ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(hideY ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

void CScrollWnd::SetContentSize(int width, int height) {
    m_nContentWidth = width;
    m_nContentHeight = height;
}

namespace {
void SetRange(QScrollBar* bar, int n, int page) {
    bar->setPageStep(std::max(1, page));
    // For example, n 100 with page 10 gives range 0..90; n 5 gives 0..0 and a disabled bar.
    bar->setRange(0, std::max(0, n - page));
    bar->setEnabled(n > page);
}
}  // namespace

void CScrollWnd::SetScrollRangeX(int n) { SetRange(horizontalScrollBar(), n, m_nPageX); }
void CScrollWnd::SetScrollRangeY(int n) { SetRange(verticalScrollBar(), n, m_nPageY); }

void CScrollWnd::scrollContentsBy(int, int) {
    // Both bar positions go out whatever the deltas were.
    SetScrollX(horizontalScrollBar()->value());
    SetScrollY(verticalScrollBar()->value());
}

void CScrollWnd::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() > bar->minimum()) {
        // The raw angle delta is subtracted: value 300 with a notch of 120 moves to 180, clamped
        // to the range.
        const int position = std::clamp(bar->value() - event->angleDelta().y(), bar->minimum(), bar->maximum());
        bar->setValue(position);
    }
    event->accept();
}

void CScrollWnd::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_ClientRect = viewport()->rect();
    UpdateScrollBars();
}
