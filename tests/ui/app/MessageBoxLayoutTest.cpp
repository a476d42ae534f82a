// The message boxes: as wide as their caption needs in a title bar, and paths in their text
// each whole on a line of its own, however the box wraps the rest.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>

#include "ui/TextFit.h"
#include "ui/UiTestSupport.h"
#include "ui/app/MessageBoxLayout.h"
#include "ui/app/UiHooks.h"

namespace {

constexpr const char* kCaption = "Orvane Photo Recovery";

std::unique_ptr<QMessageBox> Shown(const std::string& text, int flags) {
    std::unique_ptr<QMessageBox> box = ui::MakeMessageBox(text, kCaption, flags);
    box->show();
    QApplication::processEvents();
    return box;
}

QLabel* TextLabel(QMessageBox& box) { return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); }

// The lines the label shows, laid out at its width with its font.
std::vector<QString> ShownLines(QLabel& label) {
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    if (label.textFormat() == Qt::RichText)
        document.setHtml(label.text());
    else
        document.setPlainText(label.text());
    document.setTextWidth(label.contentsRect().width());
    document.documentLayout()->documentSize();  // lays the lines out
    std::vector<QString> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines.push_back(block.text().mid(line.textStart(), line.textLength()).trimmed());
        }
    }
    return lines;
}

TEST(MessageBoxLayout, BoxesAreAtLeastAsWideAsTheirCaptionNeeds) {
    const int room = ui::CaptionRoom(QString::fromLatin1(kCaption));
    // The caption in a bold title font and the title bar's buttons.
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GT(room, QFontMetrics(bold).horizontalAdvance(QString::fromLatin1(kCaption)) + 100);
    for (const auto& [text, flags] : std::vector<std::pair<std::string, int>>{
             {"Did you want to exit?", ui::kMbYesNo},
             {"No files found!", ui::kMbOk | ui::kMbIconInformation},
             {"Quit Recovering?", ui::kMbYesNo | ui::kMbIconQuestion}}) {
        std::unique_ptr<QMessageBox> box = Shown(text, flags);
        EXPECT_GE(box->width(), room) << text;
        EXPECT_EQ(TextLabel(*box)->text().toStdString(), text);
        EXPECT_EQ(JoinProblems(TextFitProblems(*box)), "") << text;
        SaveScreenshot(*box, "message_box_" + std::to_string(text.size()));
    }
}

// The paths of the recovery messages stay whole, each on its own line, with the sentence
// around them wrapped as usual.
TEST(MessageBoxLayout, PathsStayWholeOnLinesOfTheirOwn) {
    const std::string target = "/media/someone/A card with a rather long name/Recovered Files";
    struct Case {
        std::string text;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"3 of the selected files could not be written into \"" + target + "\".", {"\"" + target + "\"."}},
        {"The folder you selected ran out of room while \"" + target + "/DCIM/IMG_0001.JPG" +
             "\" was being written. The recovery stopped; please select a folder on a disk with more free space.",
         {"\"" + target + "/DCIM/IMG_0001.JPG\""}},
        {"Parts of 2 recovered files could not be read from the disk:\nAll RAW Files/Damaged/p1.jpg\n"
         "All RAW Files/Damaged/p2.jpg\nThey were written with zeros where the disk could not be read. The full "
         "list is in \"" + target + "/Unreadable Files.txt\".",
         {"All RAW Files/Damaged/p1.jpg", "All RAW Files/Damaged/p2.jpg", "\"" + target + "/Unreadable Files.txt\"."}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QMessageBox> box = Shown(c.text, ui::kMbOk | ui::kMbIconExclamation);
        QLabel* label = TextLabel(*box);
        ASSERT_NE(label, nullptr);
        const std::vector<QString> lines = ShownLines(*label);
        for (const std::string& path : c.paths) {
            const QString whole = QString::fromStdString(path);
            EXPECT_NE(std::find(lines.begin(), lines.end(), whole), lines.end()) << path;
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(whole)) << path;
        }
        // Nothing of the text is lost: the lines hold every word.
        QString joined;
        for (const QString& line : lines) joined += line + QLatin1Char(' ');
        for (const QString& word : QString::fromStdString(c.text).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                          Qt::SkipEmptyParts))
            EXPECT_TRUE(joined.contains(word)) << word.toStdString();
        EXPECT_GE(box->width(), ui::CaptionRoom(QString::fromLatin1(kCaption)));
        EXPECT_EQ(JoinProblems(TextFitProblems(*box)), "") << c.text;
        SaveScreenshot(*box, "message_box_path_" + std::to_string(&c - cases));
    }
}

TEST(MessageBoxLayout, TextsWithoutPathsStayPlain) {
    EXPECT_FALSE(ui::HoldsPath(QStringLiteral("Please select files you want to save.")));
    EXPECT_FALSE(ui::HoldsPath(QStringLiteral("Are you sure of \"abandoning\" these searched files?")));
    EXPECT_TRUE(ui::HoldsPath(QStringLiteral("Into \"/tmp/x\".")));
    EXPECT_EQ(ui::MessageBoxText(QStringLiteral("a < b & c")), QStringLiteral("a < b & c"));
    // Rich text only where a path is, with the rest escaped.
    const QString html = ui::MessageBoxText(QStringLiteral("<b> into \"/tmp/a&b\"."));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("/tmp/a&amp;b")));
}

}  // namespace
