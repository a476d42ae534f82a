#pragma once
#include <QEvent>
#include <QScrollBar>

// The scrolling a CVscrollwnd forwards to its parent.
class VScrollEvent : public QEvent {
public:
    static QEvent::Type EventType();
    explicit VScrollEvent(int position) : QEvent(EventType()), m_nPosition(position) {}
    int Position() const { return m_nPosition; }

private:
    int m_nPosition;
};

// A bare vertical scroll bar that posts every scrolling it gets on to its parent.
class CVscrollwnd : public QScrollBar {
public:
    explicit CVscrollwnd(QWidget* parent = nullptr);
    int LastPosition() const { return m_nLastPosition; }

private:
    int m_nLastPosition = 0;
};
