/*
 * Keeps one frame and paints it unscaled at the top-left; a null frame paints nothing.
 */
#include "ui/controls/CPictureEx.h"

#include <QPainter>

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) {}

void CPictureEx::SetFrame(const QImage& frame) {
    m_frame = frame;
    update();
}

void CPictureEx::paintEvent(QPaintEvent*) {
    if (m_frame.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_frame);
}
