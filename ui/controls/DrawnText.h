#pragma once
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>

class QPainter;
class QWidget;

// The texts that controls paint themselves go through PaintText, so that the window tests can
// see each one with the room it was given.
namespace ui {

// One painted text: the whole text (before any elision), the rectangle it was given and the
// painter's clip, both in the coordinates of `widget`, the font and the drawing flags.
struct DrawnText {
    const QWidget* widget = nullptr;
    QRect rect;
    QRect clip;  // null when the painter did not clip
    int flags = 0;
    QString text;
    QFont font;
    // Data of unbounded length (a name, a label, a path) that ends in "..." when its room is
    // too narrow, the whole text being shown on hover.
    bool wholeOnHover = false;
};

// Paints `text` in `rect` with the painter's font and pen and the Qt::AlignmentFlag /
// Qt::TextFlag `flags`. With an elide mode other than Qt::ElideNone, a text wider than the
// rectangle is shortened with "..." in that place. `widget` is the widget whose coordinates
// `rect` is in, or null for the painter's own device.
void PaintText(QPainter& painter, const QWidget* widget, const QRect& rect, int flags, const QString& text,
               Qt::TextElideMode elide = Qt::ElideNone, bool wholeOnHover = false);

// Sets the one observer of painted texts (null: none); the window tests use it.
void SetDrawnTextObserver(std::function<void(const DrawnText&)> observer);

}  // namespace ui
