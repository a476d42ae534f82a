#include "ui/controls/CProgressBar.h"

#include <QPainter>
#include <algorithm>

CProgressBar::CProgressBar(QWidget* parent) : QWidget(parent) {}

// The range may be given in either order; the position is clamped between the smaller and the
// larger end.
void CProgressBar::SetRange32(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
    m_nPos = std::clamp(m_nPos, std::min(lower, upper), std::max(lower, upper));
    update();
}

void CProgressBar::GetRange(int& lower, int& upper) const {
    lower = m_nLower;
    upper = m_nUpper;
}

int CProgressBar::SetPos(int position) {
    const int previous = m_nPos;
    m_nPos = std::clamp(position, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    if (m_nPos != previous) update();
    return previous;
}

int CProgressBar::SetStep(int step) {
    const int previous = m_nStep;
    m_nStep = step;
    return previous;
}

// The sum is taken in 64 bits so that position plus step cannot overflow. With range 0..100 and
// step 10, position 95 gives 105, which wraps to 0 + 105 % 100 = 5. Position 3 with step -10 gives
// -7, which becomes 100 - 7 = 93. An empty or reversed range puts the position at the lower end.
int CProgressBar::StepIt() {
    const int previous = m_nPos;
    const int64_t span = int64_t(m_nUpper) - m_nLower;
    int64_t next = int64_t(m_nPos) + m_nStep;
    if (span > 0 && next > m_nUpper)
        next = m_nLower + (next - m_nLower) % span;
    else if (span > 0 && next < m_nLower)
        next = m_nUpper - (m_nLower - next) % span;
    else if (span <= 0)
        next = m_nLower;
    m_nPos = int(next);
    if (m_nPos != previous) update();
    return previous;
}

void CProgressBar::SetBarColor(const QColor& color) {
    m_barColor = color;
    update();
}

void CProgressBar::SetBkColor(const QColor& color) {
    m_bkColor = color;
    update();
}

void CProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_bkColor);
    const int64_t span = int64_t(m_nUpper) - m_nLower;
    if (span <= 0) return;
    // The filled part is proportional: width 200 at position 25 of 0..100 fills 50 pixels. An
    // empty or reversed range leaves only the background.
    const int filled = int(int64_t(width()) * (int64_t(m_nPos) - m_nLower) / span);
    if (filled > 0) painter.fillRect(0, 0, filled, height(), m_barColor);
}
