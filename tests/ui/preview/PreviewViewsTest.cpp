// The hex and text views as widgets: how many lines a page holds, that the last page of a
// file shows in full, the hex columns and grid lines, and that a file that cannot be shown
// leaves nothing of the file before.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTextBlock>
#include <QTextCursor>

#include "ui/preview/PreviewTestFiles.h"
#include "ui/UiTestSupport.h"
#include "ui/preview/CFilePreViewEdit.h"

namespace {

std::string NumberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// The x of the character at `position` of the view's text.
int XAt(CFilePreViewEdit& view, int position) {
    // The cursor rectangle is in viewport coordinates, the same ones the grid lines are drawn in,
    // so the x values can be compared with kOffsetRuleX and kCharacterRuleX.
    QTextCursor cursor(view.document());
    cursor.setPosition(position);
    return view.cursorRect(cursor).x();
}

// NumberedLines ends each line with a bare line feed, which the view shows as a space followed by
// the closing tab. That is why the blocks read "line N \t".
TEST(PreviewViews, PageHoldsWhatTheLineSpacingAllowsAndTheLastPageShowsInFull) {
    PreviewFiles files;
    CTextFilePreViewEdit view;
    view.resize(703, 530);
    view.show();
    ASSERT_TRUE(view.Open(files.Write("1000", NumberedLines(1000))));
    EXPECT_EQ(view.GetLineCount(), 1000);
    const int spacing = view.LineSpacing();
    EXPECT_GE(spacing, QFontMetrics(view.font()).lineSpacing());
    const int lines = view.GetLinesPerPage();
    // The page holds as many whole lines as fit in the viewport less 4 pixels. For example, a
    // viewport 526 high with a spacing of 17 holds (526 - 4) / 17 = 30 lines.
    EXPECT_EQ(lines, (view.viewport()->height() - 4) / spacing);
    EXPECT_GT(lines, 20);

    view.ShowFromLine(view.GetLineCount());  // asked past the end: the last full page
    EXPECT_EQ(view.document()->blockCount(), lines);
    EXPECT_EQ(view.document()->lastBlock().text(), QStringLiteral("line 999 \t"));
    // The cursor is moved to the end to check that the bottom of the last line is inside the
    // viewport and not cut off.
    view.moveCursor(QTextCursor::End);
    EXPECT_LE(view.cursorRect().bottom(), view.viewport()->height());
    EXPECT_EQ(view.document()->firstBlock().text(),
              QStringLiteral("line %1 \t").arg(1000 - lines));
    SaveScreenshot(view, "preview_text_view_last_page");
}

TEST(PreviewViews, HexBytesStandUnderTheirHeadingsBetweenTheGridLines) {
    PreviewFiles files;
    std::string bytes;
    // Every third byte, i = 0, 3, 6 and so on, is 0xDD and the rest are letters. The 53 bytes give
    // full rows at 0x00, 0x10 and 0x20 and a five-byte row at 0x30.
    for (int i = 0; i < 16 * 3 + 5; ++i) bytes += static_cast<char>(i % 3 ? 'A' + i % 26 : 0xDD);
    // The hex mode is a flag in the shared application state, so it is switched off again at the
    // end for the tests that follow.
    CDataBase::GetInstance()->m_bHexPreview = 1;
    CHexFilePreViewEdit view;
    view.resize(703, 530);
    view.show();
    ASSERT_TRUE(view.Open(files.Write("hex", bytes)));
    view.GetLinesPerPage();
    view.ShowFromLine(0);
    const QTextBlock header = view.document()->firstBlock();
    const QTextBlock full = header.next();
    const QTextBlock last = view.document()->lastBlock();
    ASSERT_EQ(last.text().left(8), QStringLiteral("00000030"));
    // Column 0 and column F of the header, of a full row and of the last, partial row.
    const int header0 = header.position() + header.text().indexOf(QLatin1String("\t0\t")) + 1;
    const int headerF = header.position() + header.text().indexOf(QLatin1String("\tF\t")) + 1;
    const int headerChars = header.position() + header.text().indexOf(QLatin1String("ANSI"));
    // A row starts with 8 offset digits and a tab, so its first cell is at 9. Each cell is two
    // digits and a tab, so column F is at 9 + 15 * 3 = 54.
    const int full0 = full.position() + 9;
    const int fullF = full.position() + 9 + 15 * 3;
    // A double tab separates the last hex cell from the characters, for full and partial rows
    // alike.
    const int fullChars = full.position() + full.text().indexOf(QLatin1String("\t\t")) + 2;
    const int last0 = last.position() + 9;
    const int lastChars = last.position() + last.text().indexOf(QLatin1String("\t\t")) + 2;
    EXPECT_EQ(XAt(view, full0), XAt(view, header0));
    EXPECT_EQ(XAt(view, last0), XAt(view, header0));
    EXPECT_EQ(XAt(view, fullF), XAt(view, headerF));
    EXPECT_EQ(XAt(view, fullChars), XAt(view, headerChars));
    EXPECT_EQ(XAt(view, lastChars), XAt(view, headerChars));
    // full0 - 2 is the last offset digit, and fullF + 2 is the tab after column F's digits. So the
    // offset rule must fall between the offset and the first cell, and the character rule between
    // column F and the characters.
    EXPECT_GT(XAt(view, full0), CHexFilePreViewEdit::kOffsetRuleX);
    EXPECT_LT(XAt(view, full0 - 2), CHexFilePreViewEdit::kOffsetRuleX);
    EXPECT_LT(XAt(view, fullF + 2), CHexFilePreViewEdit::kCharacterRuleX);
    EXPECT_GT(XAt(view, fullChars), CHexFilePreViewEdit::kCharacterRuleX);

    const QImage shot = view.viewport()->grab().toImage();
    const QColor rule(191, 191, 191);
    EXPECT_EQ(PixelAt(shot, CHexFilePreViewEdit::kOffsetRuleX, 300), rule);
    EXPECT_EQ(PixelAt(shot, CHexFilePreViewEdit::kCharacterRuleX, 300), rule);
    // Grey 191 marks both vertical rules and the rule under the header. A point away from every
    // rule stays white.
    EXPECT_EQ(PixelAt(shot, 600, view.HeaderRuleY()), rule);
    EXPECT_EQ(PixelAt(shot, 600, 300), QColor(Qt::white));
    SaveScreenshot(view, "preview_hex_view");
    CDataBase::GetInstance()->m_bHexPreview = 0;
}

TEST(PreviewViews, AFileThatCannotBeShownLeavesNothingOfTheFileBefore) {
    PreviewFiles files;
    CTextFilePreViewEdit view;
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(view.Open(files.Write("a.txt", "text of the first file\n")));
    view.ShowFromLine(0);
    EXPECT_FALSE(view.toPlainText().isEmpty());
    // A failed Open must clear the document as well as return false. Opening an empty file and
    // showing it must also leave no text.
    EXPECT_FALSE(view.Open(files.Path("gone.txt")));
    EXPECT_TRUE(view.toPlainText().isEmpty());

    ASSERT_TRUE(view.Open(files.Write("b.txt", "again\n")));
    view.ShowFromLine(0);
    ASSERT_TRUE(view.Open(files.Write("empty.txt", "")));
    view.ShowFromLine(0);
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

TEST(PreviewViews, TextIsShownAsUtf8OrElseAsTheWesternCodePage) {
    PreviewFiles files;
    CTextFilePreViewEdit view;
    view.resize(600, 300);
    view.show();
    // Each line is decoded on its own. The first line is valid UTF-8. The second is not, so it is
    // read in the western code page, where 0xEF becomes ï and 0x80 becomes €.
    ASSERT_TRUE(view.Open(files.Write("mixed.txt", "caf\xc3\xa9 \xe2\x82\xac\nna\xefve \x80\n")));
    view.ShowFromLine(0);
    EXPECT_EQ(view.document()->firstBlock().text(), QString::fromUtf8("café € \t"));
    EXPECT_EQ(view.document()->lastBlock().text(), QString::fromUtf8("naïve € \t"));
}

TEST(PreviewViews, WheelMovesTheScrollWindowOneLine) {
    CTextFilePreViewEdit view;
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.setValue(50);
    // The view moves an outside scroll bar rather than its own. One wheel notch of -120 raises the
    // value by one, and two notches of +120 lower it by two, from 51 to 49.
    view.SetScrollWindow(&bar);
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &down);
    EXPECT_EQ(bar.value(), 51);
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &up);
    QCoreApplication::sendEvent(view.viewport(), &up);
    EXPECT_EQ(bar.value(), 49);
}

}  // namespace
