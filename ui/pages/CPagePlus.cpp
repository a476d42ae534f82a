/*
 * Gives every page the same look: a white double-buffered background, a grey bottom rule, then the
 * page's own DrawPage. Resizes go to RepositionControls, and both hooks do nothing here.
 */
#include "ui/pages/CPagePlus.h"

#include <QPainter>

#include "ui/controls/COffscreenDC.h"
#include "ui/pages/Cpage.h"

CPagePlus::CPagePlus(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CPagePlus::DrawPage(QPainter&) {}

void CPagePlus::RepositionControls() {}

void CPagePlus::paintEvent(QPaintEvent*) {
    QPainter target(this);
    COffscreenDC offscreen(target, width(), height());
    QPainter& dc = offscreen.Dc();
    dc.fillRect(rect(), Qt::white);
    dc.setPen(QPen(QColor(213, 213, 213), 1));
    const Cpage* host = GetPageHost();
    // The rule is left out on the scan-mode page and whenever no page host is found.
    if (host != nullptr && host->CurrentPage() != kScanMode) dc.drawLine(0, height() - 1, width() - 1, height() - 1);
    DrawPage(dc);
}

void CPagePlus::resizeEvent(QResizeEvent*) { RepositionControls(); }
