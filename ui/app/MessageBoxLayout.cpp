/*
 * Builds the program's message boxes from a plain text, a caption and a flags word. MessageBoxText
 * splits the text on newlines and, when any line holds a path, turns every line into an HTML div:
 * paths go into divs that never wrap, and the rest into ordinary divs. MakeMessageBox picks rich
 * or plain format with HoldsPath, so both must use the same path tests that LineHtml uses. It also
 * adds a spacer row sized by CaptionRoom, so the box is at least as wide as its title bar needs.
 */
#include "ui/app/MessageBoxLayout.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStringList>
#include <vector>

#include "ui/app/UiHooks.h"

namespace ui {
namespace {

// A title font as large as the window managers' usual ones, and the room of the window
// icon and the minimise, maximise and close buttons beside the caption.
constexpr int kTitleFontPixels = 15;
// Pixels added to the caption's measured width. This is a fixed allowance, not a measured one.
constexpr int kTitleBarButtons = 130;

// The quoted parts of a line that hold a path: [first, last] positions of the quotes.
struct QuotedPath {
    // Index of the opening quote, so the slice from open to close includes both quote characters.
    qsizetype open;
    qsizetype close;
};

// Pairs quotes from left to right: each quote opens, the next one closes, and the scan resumes
// after the close. A quote with no partner ends the search. Only pairs whose inner text has a "/"
// are kept. Example: for `Save to "a/b" or "c"` it returns only the pair around a/b.
std::vector<QuotedPath> QuotedPaths(const QString& line) {
    std::vector<QuotedPath> paths;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = line.indexOf(QLatin1Char('"'), from);
        if (open < 0) break;
        const qsizetype close = line.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0) break;
        if (line.mid(open + 1, close - open - 1).contains(QLatin1Char('/'))) paths.push_back({open, close});
        from = close + 1;
    }
    return paths;
}

// A line with no quotes at all is a path line if it has a slash anywhere. A line with quotes is
// judged only by its quoted parts.
bool IsPathLine(const QString& line) {
    return !line.contains(QLatin1Char('"')) && line.contains(QLatin1Char('/'));
}

// An empty line becomes a non-breaking space, so its div still takes a line's height. Text is
// HTML-escaped, so "<" and "&" in a message show as written.
QString Line(const QString& text) {
    return QStringLiteral("<div>") + (text.isEmpty() ? QStringLiteral("&nbsp;") : text.toHtmlEscaped()) +
           QStringLiteral("</div>");
}

// white-space:pre keeps the piece on one line with its spaces intact. The piece is escaped like
// any other.
QString WholeLine(const QString& text) {
    return QStringLiteral("<div style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</div>");
}

// Punctuation that stays with the path before it.
bool EndsSentence(QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char(';'); }

// Cuts a quoted-path line into pieces: the trimmed text before each path (dropped when empty), the
// path with its quotes plus any run of . , ; right after it, and the trimmed rest. Example: `Saved
// to "/x/y". Done` gives the divs `Saved to`, `"/x/y".` and `Done`.
QString LineHtml(const QString& line) {
    if (IsPathLine(line)) return WholeLine(line);
    const std::vector<QuotedPath> paths = QuotedPaths(line);
    if (paths.empty()) return Line(line);
    QString html;
    qsizetype from = 0;
    for (const QuotedPath& path : paths) {
        const QString before = line.mid(from, path.open - from).trimmed();
        if (!before.isEmpty()) html += Line(before);
        qsizetype end = path.close + 1;
        while (end < line.size() && EndsSentence(line.at(end))) ++end;
        html += WholeLine(line.mid(path.open, end - path.open));
        // The next piece starts after the trailing punctuation, so that punctuation is not shown
        // twice.
        from = end;
    }
    const QString after = line.mid(from).trimmed();
    if (!after.isEmpty()) html += Line(after);
    return html;
}

}  // namespace

// Returns true at the first line that LineHtml would treat as a path. So rich text is chosen
// exactly when MessageBoxText rewrites the text.
bool HoldsPath(const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (IsPathLine(line) || !QuotedPaths(line).empty()) return true;
    return false;
}

// Once any line holds a path, every line, including path-free ones, becomes a div. The divs then
// supply the line breaks that the newlines gave.
QString MessageBoxText(const QString& text) {
    if (!HoldsPath(text)) return text;
    QString html;
    for (const QString& line : text.split(QLatin1Char('\n'))) html += LineHtml(line);
    return html;
}

// Measures with the application font set to a fixed pixel size and bold, so the result does not
// follow the dialog's own font size.
int CaptionRoom(const QString& caption) {
    QFont font = QApplication::font();
    font.setPixelSize(kTitleFontPixels);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarButtons;
}

// The parent is whichever window is active, possibly none. The low four bits of flags choose the
// buttons and the next four choose the icon. The box is returned unshown.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption, int flags) {
    auto box = std::make_unique<QMessageBox>(QApplication::activeWindow());
    const QString title = QString::fromStdString(caption);
    const QString body = QString::fromStdString(text);
    box->setWindowTitle(title);
    // The format has to match what MessageBoxText returns; otherwise the div markup would show up
    // as literal text.
    box->setTextFormat(HoldsPath(body) ? Qt::RichText : Qt::PlainText);
    box->setText(MessageBoxText(body));
    // Only 0x20, 0x30 and 0x40 set an icon. Any other icon value, 0 included, leaves the box
    // without one.
    switch (flags & 0xF0) {
        case kMbIconQuestion: box->setIcon(QMessageBox::Question); break;
        case kMbIconExclamation: box->setIcon(QMessageBox::Warning); break;
        case kMbIconInformation: box->setIcon(QMessageBox::Information); break;
        default: break;
    }
    // Only kMbYesNo gives two buttons. Every other button value, kMbOk included, gives a single
    // OK.
    box->setStandardButtons((flags & 0x0F) == kMbYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    // A row across the box as wide as the caption needs: the box sizes itself to its layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(CaptionRoom(title), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

}  // namespace ui
