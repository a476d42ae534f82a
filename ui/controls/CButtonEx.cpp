/*
 * Paints a fixed-size button with the bitmap that CurrentBitmap picks for its present state. Hover
 * is tracked in m_bHover through the enter, leave and focus-out events, each of which repaints.
 */
#include "ui/controls/CButtonEx.h"

#include <QPainter>

// WA_Hover makes enter and leave events arrive. TabFocus means clicks do not give focus.
CButtonEx::CButtonEx(int normalId, int hoverId, int pressedId, int disabledId, QWidget* parent)
    : QAbstractButton(parent), m_normal(normalId), m_hover(hoverId), m_pressed(pressedId), m_disabled(disabledId) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(m_normal.Width(), m_normal.Height());
}

QSize CButtonEx::sizeHint() const { return QSize(m_normal.Width(), m_normal.Height()); }

// Checks pressed first, then disabled, then hover. An empty bitmap falls through to the next
// check, ending at the normal one.
const Cbitmap& CButtonEx::CurrentBitmap() const {
    if (isDown() && !m_pressed.IsEmpty()) return m_pressed;
    if (!isEnabled() && !m_disabled.IsEmpty()) return m_disabled;
    if (m_bHover && !m_hover.IsEmpty()) return m_hover;
    return m_normal;
}

void CButtonEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CurrentBitmap().Draw(painter);
}

void CButtonEx::enterEvent(QEnterEvent* event) {
    m_bHover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CButtonEx::leaveEvent(QEvent* event) {
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Losing focus also clears hover, even while the cursor stays over the button.
void CButtonEx::focusOutEvent(QFocusEvent* event) {
    m_bHover = false;
    update();
    QAbstractButton::focusOutEvent(event);
}
