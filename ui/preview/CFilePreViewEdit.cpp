#include "ui/preview/CFilePreViewEdit.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "disk/CDataBase.h"
#include "ui/app/Resources.h"

namespace {

// Bytes as the Western Windows code page shows them (0x80..0x9F are its punctuation).
QString Cp1252(const std::string& bytes) {
    static const char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        text += byte >= 0x80 && byte < 0xA0 ? QChar(kHigh[byte - 0x80]) : QChar(byte);
    }
    return text;
}

// True when `bytes` are UTF-8, a character cut by a line break at either end allowed.
bool LooksLikeUtf8(const std::string& bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n && i < 3 && (static_cast<uint8_t>(bytes[i]) & 0xC0) == 0x80) ++i;
    while (i < n) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        size_t more = 0;
        if (lead < 0x80) more = 0;
        else if (lead >= 0xC2 && lead < 0xE0) more = 1;
        else if (lead >= 0xE0 && lead < 0xF0) more = 2;
        else if (lead >= 0xF0 && lead < 0xF5) more = 3;
        else return false;
        for (size_t k = 1; k <= more; ++k) {
            if (i + k >= n) return true;  // cut at the end of the line
            if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

}  // namespace

CFilePreViewEdit::CFilePreViewEdit(std::unique_ptr<CPreviewPages> pages, QWidget* parent)
    : QPlainTextEdit(parent), m_pPages(std::move(pages)) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setContextMenuPolicy(Qt::NoContextMenu);
    setTabChangesFocus(true);
    setFont(ui::MakeFont(QStringLiteral("Arial"), 15, 200));
    document()->setDocumentMargin(kMargin);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
}

bool CFilePreViewEdit::Open(const std::string& path) {
    if (m_pPages->Open(path)) return true;
    // Nothing of the file shown before may stay in the view.
    clear();
    return false;
}

QString CFilePreViewEdit::FormatPage(int first) {
    const std::string page = m_pPages->FormatPage(first, m_nLinesPerPage);
    QString text;
    size_t from = 0;
    while (from < page.size()) {
        size_t end = page.find("\r\n", from);
        if (end == std::string::npos) end = page.size();
        if (!text.isEmpty() || from > 0) text += QLatin1Char('\n');
        text += DecodeLine(page.substr(from, end - from));
        from = end + 2;
    }
    return text;
}

void CFilePreViewEdit::ShowFromLine(int line) {
    if (GetLineCount() <= 0) {
        clear();
        return;
    }
    setPlainText(FormatPage(line));
}

int CFilePreViewEdit::GetLinesPerPage() {
    const int spacing = LineSpacing();
    const int lines = (viewport()->height() - 2 * kMargin) / spacing - HeaderLines();
    m_nLinesPerPage = std::max(1, lines);
    return m_nLinesPerPage;
}

// The font's line spacing, or the height the edit gives a line when that is more (it rounds
// the ascent and descent up one by one).
int CFilePreViewEdit::LineSpacing() const {
    const QFontMetricsF metrics(font());
    const int laidOut = static_cast<int>(std::ceil(metrics.ascent()) + std::ceil(metrics.descent()));
    return std::max({1, QFontMetrics(font()).lineSpacing(), laidOut});
}

void CFilePreViewEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    GetLinesPerPage();
}

void CFilePreViewEdit::keyPressEvent(QKeyEvent* event) {
    // Escape still closes the dialog; no other key reaches the edit.
    if (event->key() == Qt::Key_Escape) event->ignore();
    else event->accept();
}

void CFilePreViewEdit::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

void CFilePreViewEdit::wheelEvent(QWheelEvent* event) {
    if (m_pScrollWindow)
        m_pScrollWindow->triggerAction(event->angleDelta().y() <= 0 ? QAbstractSlider::SliderSingleStepAdd
                                                                    : QAbstractSlider::SliderSingleStepSub);
    event->accept();
}

void CFilePreViewEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

// ---- hex ----

CHexFilePreViewEdit::CHexFilePreViewEdit(QWidget* parent)
    : CFilePreViewEdit(std::make_unique<CHexPreviewPages>(), parent) {
    SetTabStops();
}

// Tab stops that put every byte under its heading: the header's "Offset" is narrower than
// an offset, so its first tab stops short of the byte columns where an offset's goes
// straight there; after the last byte the header's "F" likewise needs one tab more than a
// byte pair to reach the characters. The columns sit between the two grid lines.
void CHexFilePreViewEdit::SetTabStops() {
    const QFontMetricsF metrics(font());
    const qreal offsetWidth = metrics.horizontalAdvance(QStringLiteral("00000000"));
    const qreal headerWidth = metrics.horizontalAdvance(QStringLiteral("   Offset  "));
    const qreal firstColumn = std::max<qreal>(kOffsetRuleX + 4 - kMargin, std::ceil(offsetWidth) + 4);
    qreal cell = 0;
    qreal narrowPair = 1e9;
    for (const char* pair : {"00", "11", "88", "AA", "BB", "CC", "DD", "EE", "FF"}) {
        cell = std::max(cell, metrics.horizontalAdvance(QLatin1String(pair)));
        narrowPair = std::min(narrowPair, metrics.horizontalAdvance(QLatin1String(pair)));
    }
    cell = std::ceil(cell) + 3;
    const qreal lastColumn = firstColumn + 15 * cell;
    const qreal characters = std::max<qreal>(kCharacterRuleX + 6 - kMargin, lastColumn + cell + 16);
    const qreal afterHeading = lastColumn + (metrics.horizontalAdvance(QLatin1Char('F')) + narrowPair) / 2;

    QList<QTextOption::Tab> tabs;
    tabs.append(QTextOption::Tab((headerWidth + offsetWidth) / 2, QTextOption::LeftTab));
    for (int column = 0; column < 16; ++column)
        tabs.append(QTextOption::Tab(firstColumn + column * cell, QTextOption::LeftTab));
    tabs.append(QTextOption::Tab(afterHeading, QTextOption::LeftTab));
    tabs.append(QTextOption::Tab((afterHeading + characters) / 2, QTextOption::LeftTab));
    tabs.append(QTextOption::Tab(characters, QTextOption::LeftTab));
    QTextOption option = document()->defaultTextOption();
    option.setTabs(tabs);
    option.setWrapMode(QTextOption::NoWrap);
    document()->setDefaultTextOption(option);
}

// A row's blank cells (past the end of the file) take the width of a byte pair, so that
// the characters after them stand where those of full rows stand.
QString CHexFilePreViewEdit::DecodeLine(const std::string& bytes) const {
    QString line = Cp1252(bytes);
    if (line.size() < 8 || line.startsWith(QLatin1Char(' '))) return line;
    const QString blank = QStringLiteral("\t ");
    const QString pairWide = QStringLiteral("\t\u2007\u2007");
    qsizetype at = 8;
    for (int cell = 0; cell < 16 && at < line.size(); ++cell) {
        if (line.mid(at, 2) == blank && (at + 2 == line.size() || line[at + 2] == QLatin1Char('\t'))) {
            line.replace(at, 2, pairWide);
            at += pairWide.size();
        } else {
            at = line.indexOf(QLatin1Char('\t'), at + 1);
            if (at < 0) break;
        }
    }
    return line;
}

int CHexFilePreViewEdit::HeaderRuleY() const {
    return kMargin + LineSpacing() - 1;
}

void CHexFilePreViewEdit::focusInEvent(QFocusEvent* event) {
    CFilePreViewEdit::focusInEvent(event);
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
}

void CHexFilePreViewEdit::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (CDataBase::GetInstance()->m_bHexPreview != 1) return;
    QPainter painter(viewport());
    painter.setPen(QPen(QColor(191, 191, 191), 1));
    const int w = viewport()->width();
    const int h = viewport()->height();
    const int y = HeaderRuleY();
    painter.drawLine(0, y, w, y);
    painter.drawLine(kOffsetRuleX, 0, kOffsetRuleX, h);
    painter.drawLine(kCharacterRuleX, 0, kCharacterRuleX, h);
}

// ---- text ----

CTextFilePreViewEdit::CTextFilePreViewEdit(QWidget* parent)
    : CFilePreViewEdit(std::make_unique<CTextPreviewPages>(), parent) {}

QString CTextFilePreViewEdit::DecodeLine(const std::string& bytes) const {
    return LooksLikeUtf8(bytes) ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                                : Cp1252(bytes);
}
