#include "ui/controls/COffscreenDC.h"

#include <algorithm>

COffscreenDC::COffscreenDC(QPainter& target, int cx, int cy)
    : m_target(target), m_buffer(std::max(cx, 1), std::max(cy, 1), QImage::Format_RGB32) {
    m_buffer.fill(Qt::white);
    m_painter.begin(&m_buffer);
    m_painter.setFont(target.font());
}

COffscreenDC::~COffscreenDC() {
    m_painter.end();
    m_target.drawImage(0, 0, m_buffer);
}
