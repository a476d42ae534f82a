/*
 * Control text goes through one function. It first reports the text, with its rectangle and clip
 * mapped by the painter's transform, to a single process-wide observer. Then it paints the text,
 * elided if asked.
 */
#include "ui/controls/DrawnText.h"

#include <QPainter>
#include <QWidget>
#include <utility>

namespace ui {

namespace {
std::function<void(const DrawnText&)>& Observer() {
    static std::function<void(const DrawnText&)> observer;
    return observer;
}
}  // namespace

void PaintText(QPainter& painter, const QWidget* widget, const QRect& rect, int flags, const QString& text,
               Qt::TextElideMode elide, bool wholeOnHover) {
    if (Observer()) {
        DrawnText drawn;
        // When no widget is given, the painter's device stands in if it is a widget; otherwise the
        // reported widget stays null.
        drawn.widget = widget != nullptr ? widget : dynamic_cast<const QWidget*>(painter.device());
        const QTransform& transform = painter.worldTransform();
        drawn.rect = transform.mapRect(rect);
        if (painter.hasClipping()) drawn.clip = transform.mapRect(painter.clipBoundingRect()).toAlignedRect();
        drawn.flags = flags;
        drawn.text = text;
        drawn.font = painter.font();
        drawn.wholeOnHover = wholeOnHover;
        Observer()(drawn);
    }
    // Elision measures against the rectangle's width only, and the observer has already seen the
    // full text.
    const QString shown = elide == Qt::ElideNone ? text : painter.fontMetrics().elidedText(text, elide, rect.width());
    painter.drawText(rect, flags, shown);
}

void SetDrawnTextObserver(std::function<void(const DrawnText&)> observer) { Observer() = std::move(observer); }

}  // namespace ui
