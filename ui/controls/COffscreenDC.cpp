#include "ui/controls/COffscreenDC.h"

#include <QPaintDevice>
#include <algorithm>
#include <cmath>

namespace {
// The target's device pixel ratio (2 on a typical high-density screen), so the buffer
// has as many pixels as the target and nothing is scaled up when it is copied.
qreal TargetPixelRatio(const QPainter& target) {
    const QPaintDevice* device = target.device();
    return device ? std::max<qreal>(1.0, device->devicePixelRatioF()) : 1.0;
}

QImage MakeBuffer(const QPainter& target, int cx, int cy) {
    const qreal ratio = TargetPixelRatio(target);
    QImage buffer(int(std::ceil(std::max(cx, 1) * ratio)), int(std::ceil(std::max(cy, 1) * ratio)),
                  QImage::Format_RGB32);
    buffer.setDevicePixelRatio(ratio);
    return buffer;
}
}  // namespace

COffscreenDC::COffscreenDC(QPainter& target, int cx, int cy) : m_target(target), m_buffer(MakeBuffer(target, cx, cy)) {
    m_buffer.fill(Qt::white);
    m_painter.begin(&m_buffer);
    m_painter.setFont(target.font());
}

COffscreenDC::~COffscreenDC() {
    m_painter.end();
    m_target.drawImage(QPointF(0, 0), m_buffer);
}
