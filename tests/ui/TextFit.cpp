/*
 * Finds texts in a window that lack room, are cut by their surroundings or overlap one another.
 * Run first grabs the window with an observer installed, which collects each text the program's
 * controls draw; then it walks every visible child widget and measures labels, buttons, headers
 * and item views against the room they have. Each check appends problems to problems_ and the
 * boxes its texts occupy, in window coordinates, to shown_. The caption check and the pairwise
 * overlap check run last, because the overlap check needs shown_ complete. TextFitProblems returns
 * the problem lines and JoinProblems formats them into one string.
 */
#include "TextFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>
#include <climits>
#include <set>
#include <tuple>

#include "ui/controls/DrawnText.h"

namespace {

// Room a window manager takes from a caption: the icon and the three buttons.
constexpr int kCaptionFrame = 110;

// One text as the window shows it, in the window's coordinates.
struct ShownText {
    const QWidget* widget = nullptr;
    QString text;
    QRect box;  // where its pixels go (a button or an edit box: the whole widget)
    // The Describe path of the widget, used to name the text in messages.
    std::string who;
};

// The widget's own class, also when it declares no meta-object of its own.
std::string ClassName(const QWidget* widget) {
    // __cxa_demangle allocates the name with malloc, so it is freed with std::free; when
    // demangling fails, the meta-object's class name is used instead.
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name != nullptr ? name : widget->metaObject()->className();
    std::free(name);
    return out;
}

// Builds class names from the widget upward, adding object names that do not start with "qt_", and
// stops below the window or at the first class whose name starts with 'C'. For example, a QLabel
// named "title" inside a CPanel gives "CPanel/QLabel#title".
std::string Describe(const QWidget* widget) {
    std::string path;
    for (const QWidget* w = widget; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        std::string part = ClassName(w);
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            part += "#" + w->objectName().toStdString();
        path = path.empty() ? part : part + "/" + path;
        if (part[0] == 'C') break;  // a control of the program names it well enough
    }
    return path;
}

// Newlines are written as \n so that each problem stays on one line.
std::string Quote(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return "\"" + shown.toStdString() + "\"";
}

std::string Size(const QSize& size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

bool ShownIn(const QWidget* widget, const QWidget& window) {
    return widget != nullptr && widget->isVisible() && (widget == &window || window.isAncestorOf(widget));
}

// The part of a widget its ancestors up to the window leave visible, in the widget's coordinates.
QRect VisiblePart(const QWidget* widget, const QWidget& window) {
    // Adds up the offset from the widget to each ancestor and intersects with that ancestor's
    // parent rect moved into the widget's coordinates. For example, a widget at x 50 in a parent
    // 60 wide keeps only columns 0 to 9. The walk stops at the window or at a widget that has no
    // parent.
    QRect visible = widget->rect();
    QPoint offset(0, 0);
    for (const QWidget* w = widget; w != &window && w->parentWidget() != nullptr; w = w->parentWidget()) {
        offset += w->pos();
        visible &= w->parentWidget()->rect().translated(-offset);
    }
    return visible;
}

// The viewport of a scroll area, and whether it can scroll across and down.
const QAbstractScrollArea* ScrollAreaOf(const QWidget* widget, bool* across, bool* down) {
    // Only a widget that is its parent area's viewport counts; otherwise nullptr is returned and
    // across and down are left untouched. A scroll bar whose maximum is above zero can scroll.
    const auto* area = widget != nullptr ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget()) : nullptr;
    if (area == nullptr || area->viewport() != widget) return nullptr;
    *across = area->horizontalScrollBar()->maximum() > 0;
    *down = area->verticalScrollBar()->maximum() > 0;
    // A list's header scrolls across with the list.
    if (const auto* header = qobject_cast<const QHeaderView*>(area))
        if (const auto* list = qobject_cast<const QAbstractScrollArea*>(header->parentWidget()))
            *across = *across || (header->orientation() == Qt::Horizontal && list->horizontalScrollBar()->maximum() > 0);
    return area;
}

// Size the text needs in `font`, laid out in `room` with `flags`.
QSize Needed(const QFont& font, const QRect& room, int flags, const QString& text) {
    // One line applies when single line is forced, or when the text has no newline and does not
    // wrap; its width is measured with newlines as spaces. Otherwise the text is laid out in the
    // room's width with a very tall height and no vertical alignment, so the height it gets is
    // what it needs.
    const QFontMetrics metrics(font);
    const bool oneLine = (flags & Qt::TextSingleLine) != 0 || (!text.contains(QLatin1Char('\n')) &&
                                                               (flags & Qt::TextWordWrap) == 0);
    if (oneLine) return QSize(metrics.horizontalAdvance(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))),
                              metrics.height());
    return metrics.boundingRect(QRect(0, 0, room.width(), INT_MAX / 4), flags & ~Qt::AlignVertical_Mask, text).size();
}

class Checker {
public:
    explicit Checker(QWidget& window) : window_(window) {}

    std::vector<std::string> Run() {
        // The observer is set only for the duration of the grab, so only texts painted by that
        // grab are collected.
        std::vector<ui::DrawnText> drawn;
        ui::SetDrawnTextObserver([&drawn](const ui::DrawnText& text) { drawn.push_back(text); });
        window_.grab();
        ui::SetDrawnTextObserver(nullptr);
        std::set<const QWidget*> painters;
        // seen drops a text drawn more than once in the same widget, at the same rect, with the
        // same words; painters records the widgets that drew through the observer, so that a
        // header or view whose viewport already drew is not measured a second time through its
        // model.
        std::set<std::tuple<const QWidget*, int, int, int, int, QString>> seen;
        for (const ui::DrawnText& text : drawn) {
            if (!ShownIn(text.widget, window_) || text.text.isEmpty()) continue;
            if (!seen.insert({text.widget, text.rect.x(), text.rect.y(), text.rect.width(), text.rect.height(),
                              text.text}).second)
                continue;
            painters.insert(text.widget);
            CheckDrawn(text);
        }
        for (QWidget* widget : window_.findChildren<QWidget*>()) {
            // A widget whose ancestors leave nothing of it to see (a page given no room) shows nothing.
            if (!ShownIn(widget, window_) || VisiblePart(widget, window_).isEmpty()) continue;
            // QHeaderView derives from QAbstractItemView, so it is tested before the general view
            // branch. Edit boxes are not measured; they only take part in the overlap check, as
            // the whole widget.
            if (auto* label = qobject_cast<QLabel*>(widget)) CheckLabel(*label);
            else if (auto* button = qobject_cast<QAbstractButton*>(widget)) CheckButton(*button);
            else if (auto* edit = qobject_cast<QLineEdit*>(widget)) AddWhole(*edit, edit->text());
            else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
                if (painters.count(header->viewport()) == 0) CheckHeader(*header);
            } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
                if (painters.count(view->viewport()) == 0) CheckItemView(*view);
            }
        }
        CheckCaption();
        CheckOverlaps();
        return problems_;
    }

private:
    void Problem(const std::string& who, const QString& text, const std::string& what) {
        problems_.push_back(who + " " + Quote(text) + ": " + what);
    }

    // A text in `room` of `widget`, which needs `needed`; `clip` is where it can be seen.
    void CheckRoom(const QWidget* widget, const std::string& who, const QString& text, const QSize& needed,
                   const QRect& room, int alignment, const QRect& clip, bool wholeOnHover) {
        // Too little room is reported unless the text shows whole on hover. The box is the needed
        // size aligned in the room, or, on hover, limited to the room. For example, needed 80x16
        // in a 100x20 room, vertically centred, gives the box (0,2,80,16); a clip 50 wide then
        // reports it cut to 50x16 of 80x16. Only the part inside the room is recorded, in window
        // coordinates.
        if (!wholeOnHover && (needed.width() > room.width() || needed.height() > room.height()))
            Problem(who, text, "needs " + Size(needed) + ", has " + Size(room.size()));
        QRect box = QStyle::alignedRect(Qt::LeftToRight, Qt::Alignment(alignment),
                                        needed.boundedTo(wholeOnHover ? room.size() : needed), room);
        // A text wholly out of sight is not shown at all (a control outside its panel, a
        // column scrolled away); one partly out of sight is cut.
        if (needed.width() <= room.width() && needed.height() <= room.height() && !clip.contains(box) &&
            clip.intersects(box)) {
            const QRect cut = box & clip;
            Problem(who, text, "is cut to " + Size(cut.size()) + " of " + Size(box.size()) + " by its surroundings");
        }
        box &= room;
        if (!box.isEmpty())
            shown_.push_back({widget, text, QRect(widget->mapTo(&window_, box.topLeft()), box.size()), who});
    }

    void CheckDrawn(const ui::DrawnText& text) {
        bool across = false, down = false;
        QRect clip = VisiblePart(text.widget, window_);
        if (ScrollAreaOf(text.widget, &across, &down) != nullptr) {
            // A list that scrolls that way shows the rest when scrolled.
            if (across) clip.setLeft(INT_MIN / 4), clip.setRight(INT_MAX / 4);
            if (down) clip.setTop(INT_MIN / 4), clip.setBottom(INT_MAX / 4);
        }
        // A null clip means the text was drawn without a clip of its own.
        if (!text.clip.isNull()) clip &= text.clip;
        const QSize needed = Needed(text.font, text.rect, text.flags, text.text);
        CheckRoom(text.widget, Describe(text.widget), text.text, needed, text.rect, text.flags & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask),
                  clip, text.wholeOnHover);
    }

    void CheckLabel(QLabel& label) {
        // Empty and rich texts are not measured; a rich text that is not empty still joins the
        // overlap check, as the whole label.
        if (label.text().isEmpty() || label.textFormat() == Qt::RichText || Qt::mightBeRichText(label.text())) {
            if (!label.text().isEmpty()) AddWhole(label, label.text());
            return;
        }
        // The room is the contents rect moved in by the margin on every side.
        QRect room = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
        const int flags = int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
        const QSize needed = Needed(label.font(), room, flags, label.text());
        CheckRoom(&label, Describe(&label), label.text(), needed, room, int(label.alignment()),
                  VisiblePart(&label, window_), false);
    }

    void CheckButton(QAbstractButton& button) {
        if (button.text().isEmpty()) return;
        QString text = button.text();
        // The '&' characters are removed before measuring, and the stripped text is what the
        // message shows.
        text.remove(QLatin1Char('&'));
        const QFontMetrics metrics(button.font());
        // A push button keeps a margin of the style's frame on each side; a check box its box.
        const int frame = button.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
        // A push button adds its style margin once; any other button adds the indicator width plus
        // 4, and an icon adds its width plus 4. Only the font height is compared against the
        // button's height.
        const int box = qobject_cast<QPushButton*>(&button) ? frame
                                                            : button.style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4;
        const int iconWidth = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
        const QSize needed(metrics.horizontalAdvance(text) + box + iconWidth, metrics.height());
        if (needed.width() > button.width() || needed.height() > button.height())
            Problem(Describe(&button), text, "needs " + Size(needed) + ", has " + Size(button.size()));
        AddWhole(button, text);
    }

    void CheckHeader(QHeaderView& header) {
        QAbstractItemModel* model = header.model();
        if (model == nullptr) return;
        const QFontMetrics metrics(header.font());
        const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        for (int i = 0; i < header.count(); ++i) {
            // Hidden sections, sections of zero size, sections with empty text and sections lying
            // wholly outside the viewport are skipped; a text needs its advance plus the margin on
            // both sides.
            if (header.isSectionHidden(i) || header.sectionSize(i) == 0) continue;
            const QString text = model->headerData(i, header.orientation(), Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            const int needed = metrics.horizontalAdvance(text) + 2 * margin;
            const int left = header.sectionViewportPosition(i);
            if (left + header.sectionSize(i) <= 0 || left >= header.viewport()->width()) continue;
            if (needed > header.sectionSize(i))
                Problem(Describe(&header) + " section " + std::to_string(i), text,
                        "needs " + std::to_string(needed) + " px, has " + std::to_string(header.sectionSize(i)));
        }
    }

    // A view whose cells the style draws: each cell's text against its column.
    void CheckItemView(QAbstractItemView& view) {
        // Walks the rows depth first with a stack, descending only into expanded tree rows, and
        // stops after 2000 cells, counting offscreen cells too. A cell whose tooltip equals its
        // text counts as shown whole on hover and is not reported.
        QAbstractItemModel* model = view.model();
        if (model == nullptr) return;
        auto* tree = qobject_cast<QTreeView*>(&view);
        const QRect area = view.viewport()->rect();
        std::vector<QModelIndex> pending = {view.rootIndex()};
        int looked = 0;
        while (!pending.empty() && looked < 2000) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < model->rowCount(parent) && looked < 2000; ++row) {
                for (int column = 0; column < model->columnCount(parent); ++column) {
                    const QModelIndex index = model->index(row, column, parent);
                    if (tree != nullptr && tree->isColumnHidden(column)) continue;
                    const QRect cell = view.visualRect(index);
                    ++looked;
                    if (!cell.isValid() || !cell.intersects(area)) continue;
                    const QString text = index.data(Qt::DisplayRole).toString();
                    if (text.isEmpty()) continue;
                    const QSize needed = view.sizeHintForIndex(index);
                    const bool hover = index.data(Qt::ToolTipRole).toString() == text;
                    if (needed.width() > cell.width() && !hover)
                        Problem(Describe(&view) + " row " + std::to_string(row) + " column " + std::to_string(column),
                                text, "needs " + std::to_string(needed.width()) + " px, has " +
                                          std::to_string(cell.width()));
                }
                const QModelIndex first = model->index(row, 0, parent);
                if (tree != nullptr && tree->isExpanded(first)) pending.push_back(first);
            }
        }
    }

    void AddWhole(QWidget& widget, const QString& text) {
        // The box is the whole widget, mapped into the window's coordinates.
        shown_.push_back({&widget, text, QRect(widget.mapTo(&window_, QPoint(0, 0)), widget.size()), Describe(&widget)});
    }

    void CheckCaption() {
        // Only a top-level window with a title is checked; the title is measured in the bold
        // application font plus kCaptionFrame, so a title 200 px wide needs a window 310 px wide.
        if (window_.windowTitle().isEmpty() || !window_.isWindow()) return;
        QFont font = QApplication::font();
        font.setBold(true);
        const int needed = QFontMetrics(font).horizontalAdvance(window_.windowTitle()) + kCaptionFrame;
        if (needed > window_.width())
            Problem("caption of " + ClassName(&window_), window_.windowTitle(),
                    "needs a window " + std::to_string(needed) + " px wide, has " + std::to_string(window_.width()));
    }

    void CheckOverlaps() {
        // Each pair is compared once, and two texts of the same widget are never compared with
        // each other.
        for (size_t i = 0; i < shown_.size(); ++i) {
            for (size_t j = i + 1; j < shown_.size(); ++j) {
                const ShownText& a = shown_[i];
                const ShownText& b = shown_[j];
                if (a.widget == b.widget || !a.box.intersects(b.box)) continue;
                const QRect both = a.box & b.box;
                problems_.push_back(a.who + " " + Quote(a.text) + " and " + b.who + " " + Quote(b.text) +
                                    " overlap by " + Size(both.size()) + " at (" + std::to_string(both.x()) + ", " +
                                    std::to_string(both.y()) + ")");
            }
        }
    }

    QWidget& window_;
    std::vector<ShownText> shown_;
    std::vector<std::string> problems_;
};

}  // namespace

// A new Checker is made for each call, so shown_ and problems_ start empty every time.
std::vector<std::string> TextFitProblems(QWidget& window) { return Checker(window).Run(); }

std::string JoinProblems(const std::vector<std::string>& problems) {
    std::string joined;
    // Each problem is indented by two spaces and ends with a newline; an empty list gives an empty
    // string.
    for (const std::string& problem : problems) joined += "  " + problem + "\n";
    return joined;
}
