/*
 * Vertical scroll bar that records each new value and posts it to its parent as a VScrollEvent, so
 * the parent handles scrolling from its own event loop.
 */
#include "ui/controls/CVscrollwnd.h"

#include <QCoreApplication>

QEvent::Type VScrollEvent::EventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

CVscrollwnd::CVscrollwnd(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    connect(this, &QScrollBar::valueChanged, this, [this](int position) {
        QWidget* owner = parentWidget();
        if (!owner) return;
        m_nLastPosition = position;
        QCoreApplication::postEvent(owner, new VScrollEvent(position));
    });
}
