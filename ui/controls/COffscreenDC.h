#pragma once
#include <QImage>
#include <QPainter>

// An off-screen drawing buffer of a given size: draw into Dc(); the buffer is copied to
// the target at (0, 0) in one step when the object ends. The buffer has the target's
// device pixel ratio, so pages stay sharp on a high-density screen.
class COffscreenDC {
public:
    COffscreenDC(QPainter& target, int cx, int cy);
    ~COffscreenDC();
    COffscreenDC(const COffscreenDC&) = delete;
    COffscreenDC& operator=(const COffscreenDC&) = delete;

    QPainter& Dc() { return m_painter; }

private:
    QPainter& m_target;
    QImage m_buffer;
    QPainter m_painter;
};
