#pragma once
#include <QAbstractButton>

#include "ui/controls/Cbitmap.h"

// A push button drawn from up to four bitmaps (normal, hover, pressed, disabled), exactly as
// large as its normal bitmap. A state without a bitmap shows the normal one.
class CButtonEx : public QAbstractButton {
public:
    CButtonEx(int normalId, int hoverId, int pressedId, int disabledId = 0, QWidget* parent = nullptr);

    // The command id the button sends to its owner.
    void SetCommandId(int id) { m_nCommandId = id; }
    int GetCommandId() const { return m_nCommandId; }
    bool IsHovered() const { return m_bHover; }
    // The bitmap the button shows in its present state.
    const Cbitmap& CurrentBitmap() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Cbitmap m_normal;
    Cbitmap m_hover;
    Cbitmap m_pressed;
    Cbitmap m_disabled;
    bool m_bHover = false;
    int m_nCommandId = 0;
};
