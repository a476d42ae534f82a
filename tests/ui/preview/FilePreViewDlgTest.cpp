// The preview dialog: which page a file opens on, the Hex and Text buttons, the arrows and
// the page's answers for the previous and next file, a failed copy, and the scrolling.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTextBlock>
#include <QToolTip>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "ui/UiTestSupport.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CVscrollwnd.h"
#include "ui/preview/CFilePreViewDlg.h"
#include "ui/preview/CFilePreViewEdit.h"
#include "ui/preview/CImageWindow.h"
#include "ui/preview/PreviewTestFiles.h"

namespace {

std::string NumberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

QString FirstShownLine(const CFilePreViewEdit* view) { return view->document()->firstBlock().text(); }

// A photo goes to the image page with the dialog at 800 by 600. Hex, Text, the hint and both
// arrows stay hidden, and the name line still ends short of where the Hex button stands.
TEST(CFilePreViewDlg, PhotoOpensOnTheImagePageWithoutHexButtonOrHint) {
    CFilePreViewDlg dialog;
    dialog.SetFile(FixturePath("photo.jpg"), "IMG_0001.JPG");
    dialog.show();
    EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kImagePage);
    EXPECT_TRUE(dialog.ImageWindow()->isVisible());
    EXPECT_FALSE(dialog.TextView()->isVisible());
    EXPECT_FALSE(dialog.HexButton()->isVisible());
    EXPECT_FALSE(dialog.TextButton()->isVisible());
    EXPECT_FALSE(dialog.HintLine()->isVisible());
    EXPECT_EQ(dialog.FileNameLine()->text(), QStringLiteral("File Name: IMG_0001.JPG"));
    EXPECT_EQ(dialog.size(), QSize(800, 600));
    EXPECT_EQ(dialog.ImageWindow()->geometry(), QRect(40, 30, 720, 529));
    EXPECT_EQ(dialog.FileNameLine()->geometry(), QRect(40, 574, 650, 20));  // up to 8 pixels before Hex
    EXPECT_FALSE(dialog.PreviousButton()->isVisible());
    EXPECT_FALSE(dialog.NextButton()->isVisible());
    // Samples the grabbed dialog: x 39 is one pixel left of the image window, which starts at x
    // 40, so it falls on the frame drawn round it.
    const QImage shot = dialog.grab().toImage();
    EXPECT_EQ(PixelAt(shot, 39, 300), QColor(188, 188, 188));   // the frame's left edge
    EXPECT_EQ(PixelAt(shot, 400, 0), QColor(188, 188, 188));    // the line across the top
    EXPECT_EQ(PixelAt(shot, 20, 20), QColor(252, 252, 252));    // the background
    EXPECT_LT(PixelAt(shot, 300, 300).green(), 60);             // red half of the photo
    SaveScreenshot(dialog, "preview_dialog_image");
}

// The file-name line takes the room left of the Hex and Text buttons: a name too long for it
// ends in "…" there and shows whole on hover; a name that fits shows whole with no tooltip.
TEST(CFilePreViewDlg, ALongNameEndsInAnEllipsisBeforeTheButtonsAndShowsWholeOnHover) {
    // Three answers share one text file and differ only in the name shown. The first goes in
    // through SetFile and the other two through Next.
    PreviewFiles files;
    const std::string longName =
        "IMG_20261228_235859_HDR_PANORAMA_0001 holiday at the lake with the whole family and friends (edited "
        "copy for printing).JPG";
    struct Case { std::string name; bool shortened; };
    const Case cases[] = {{"IMG_0001.JPG", false}, {longName, true}, {std::string(200, 'W') + ".JPG", true}};
    std::vector<PreviewFile> answers;
    for (const Case& c : cases) answers.push_back({files.Write("notes.txt", "text\n"), c.name, true, true});
    size_t answer = 0;
    CFilePreViewDlg dialog;
    dialog.SetFile(answers[0].path, answers[0].name);
    // The navigator starts with no previous file, a next file and three files shown. The
    // pre-increment makes the first click return answers[1], because answers[0] is already on
    // screen.
    dialog.SetNavigator({false, true, 3, [&](int) { return answers[++answer]; }});
    dialog.show();
    QLabel* line = dialog.FileNameLine();
    // The room for the name is bounded by the Hex button, so the label must end before the
    // button's x.
    ASSERT_LT(line->geometry().right(), dialog.HexButton()->x());
    EXPECT_GT(line->width(), 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString whole = QStringLiteral("File Name: ") + QString::fromStdString(c.name);
        // Whether shown whole or shortened, the drawn text must fit inside the label's content
        // width.
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
        if (c.shortened) {
            // Shortened as every list of the window shortens a text: the ellipsis at the end.
            EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
            // chopped(1) removes the ellipsis. What is left must be a prefix of the whole "File
            // Name: " text, so the text is cut only at its end.
            EXPECT_TRUE(whole.startsWith(line->text().chopped(1)));
            EXPECT_EQ(line->toolTip(), QString::fromStdString(c.name));
            // Hovered, the whole name shows.
            QHelpEvent hover(QEvent::ToolTip, QPoint(20, 10), line->mapToGlobal(QPoint(20, 10)));
            QCoreApplication::sendEvent(line, &hover);
            EXPECT_EQ(QToolTip::text(), QString::fromStdString(c.name));
            // Hides the tooltip, so the next case cannot read a stale tooltip text.
            QToolTip::hideText();
        } else {
            EXPECT_EQ(line->text(), whole);
            EXPECT_TRUE(line->toolTip().isEmpty());
        }
        if (c.name == longName) SaveScreenshot(dialog, "preview_dialog_long_name");
        // Clicks only while an answer is left: after the third case answer is 2 and 2 + 1 < 3 is
        // false, so prepare never indexes past the end.
        if (answer + 1 < answers.size()) dialog.NextButton()->click();
    }
}

// A text file opens in mode 0. The Hex and Text buttons each switch both the page and the
// m_bHexPreview flag in the CDataBase instance, which the test checks after each click.
TEST(CFilePreViewDlg, TextFileOpensAsTextAndHexShowsItsOwnLineCount) {
    PreviewFiles files;
    const std::string path = files.Write("notes.txt", NumberedLines(500));
    CFilePreViewDlg dialog;
    dialog.SetFile(path, "notes.txt");
    dialog.show();
    EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kTextPage);
    EXPECT_EQ(dialog.Mode(), 0);
    EXPECT_TRUE(dialog.TextView()->isVisible());
    EXPECT_TRUE(dialog.ScrollWindow()->isVisible());
    EXPECT_TRUE(dialog.HexButton()->isVisible());
    EXPECT_FALSE(dialog.TextButton()->isVisible());
    EXPECT_TRUE(dialog.HintLine()->isVisible());
    EXPECT_EQ(dialog.HintLine()->text().toStdString(), CFilePreViewDlg::kHint);
    EXPECT_EQ(dialog.TextLineCount(), 500);
    EXPECT_EQ(FirstShownLine(dialog.TextView()), QStringLiteral("line 0 \t"));
    // The bar's maximum is the line count less one page, so its last position shows exactly the
    // final page, and one page step moves a whole page.
    EXPECT_EQ(dialog.ScrollWindow()->maximum(), 500 - dialog.LinesPerPage());
    EXPECT_EQ(dialog.ScrollWindow()->pageStep(), dialog.LinesPerPage());
    EXPECT_EQ(CDataBase::GetInstance()->m_bHexPreview, 0);
    SaveScreenshot(dialog, "preview_dialog_text");

    dialog.HexButton()->click();
    EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kHexPage);
    EXPECT_EQ(dialog.Mode(), 1);
    EXPECT_EQ(CDataBase::GetInstance()->m_bHexPreview, 1);
    EXPECT_TRUE(dialog.HexView()->isVisible());
    EXPECT_FALSE(dialog.TextView()->isVisible());
    EXPECT_FALSE(dialog.HexButton()->isVisible());
    EXPECT_TRUE(dialog.TextButton()->isVisible());
    // Hex rows hold 16 bytes each, rounded up. The 500 lines come to 70 + 720 + 3600 = 4390 bytes,
    // and (4390 + 15) / 16 = 275 rows.
    const int hexLines = static_cast<int>((NumberedLines(500).size() + 15) / 16);
    EXPECT_EQ(dialog.HexLineCount(), hexLines);
    EXPECT_EQ(dialog.ScrollWindow()->maximum(), hexLines - dialog.LinesPerPage());
    // Switching to hex puts the bar back at 0 and sizes it from the hex row count instead of the
    // text line count.
    EXPECT_EQ(dialog.ScrollWindow()->value(), 0);
    // The hex view's first block is a column header that begins with "   Offset".
    EXPECT_TRUE(FirstShownLine(dialog.HexView()).startsWith(QStringLiteral("   Offset")));
    SaveScreenshot(dialog, "preview_dialog_hex");

    dialog.TextButton()->click();
    EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kTextPage);
    EXPECT_EQ(CDataBase::GetInstance()->m_bHexPreview, 0);
    EXPECT_TRUE(dialog.HexButton()->isVisible());
    EXPECT_FALSE(dialog.TextButton()->isVisible());
    // Back on text, the maximum is worked out again from the 500 text lines.
    EXPECT_EQ(dialog.ScrollWindow()->maximum(), 500 - dialog.LinesPerPage());
}

TEST(CFilePreViewDlg, ArrowsFollowThePaneAndAskThePageForTheNeighbour) {
    PreviewFiles files;
    const std::vector<std::string> names = {"a.txt", "IMG_0001.JPG", "c.txt"};
    const std::vector<std::string> paths = {files.Write("a.txt", "first\n"), FixturePath("photo.jpg"),
                                            files.Write("c.txt", "third\n")};
    // A single file: neither arrow.
    {
        CFilePreViewDlg dialog;
        dialog.SetFile(paths[0], names[0]);
        // With only one file shown, both arrows stay hidden even though both flags say there are
        // neighbours.
        dialog.SetNavigator({true, true, 1, nullptr});
        dialog.show();
        EXPECT_FALSE(dialog.PreviousButton()->isVisible());
        EXPECT_FALSE(dialog.NextButton()->isVisible());
    }
    int current = 0;
    std::vector<int> asked;
    PreviewNavigator navigator;
    navigator.hasPrevious = false;
    navigator.hasNext = true;
    navigator.shownFiles = 3;
    // Direction 1 steps forward and any other value steps back. The returned flags say whether a
    // file lies before or after the new position, and they decide which arrows show.
    navigator.prepare = [&](int direction) {
        asked.push_back(direction);
        current += direction == 1 ? 1 : -1;
        return PreviewFile{paths[current], names[current], current > 0, current < 2};
    };
    CFilePreViewDlg dialog;
    dialog.SetFile(paths[0], names[0]);
    dialog.SetNavigator(navigator);
    dialog.show();
    EXPECT_FALSE(dialog.PreviousButton()->isVisible());
    EXPECT_TRUE(dialog.NextButton()->isVisible());
    // The arrows sit on the dialog's left and right edges at the same height.
    EXPECT_EQ(dialog.PreviousButton()->pos(), QPoint(3, 260));
    EXPECT_EQ(dialog.NextButton()->pos(), QPoint(763, 260));

    // Stepping to the photo changes the page to the image page and hides the hint. With neighbours
    // on both sides, both arrows show.
    dialog.NextButton()->click();
    EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kImagePage);
    EXPECT_EQ(dialog.FileNameLine()->text(), QStringLiteral("File Name: IMG_0001.JPG"));
    EXPECT_FALSE(dialog.HintLine()->isVisible());
    EXPECT_TRUE(dialog.PreviousButton()->isVisible());
    EXPECT_TRUE(dialog.NextButton()->isVisible());
    EXPECT_TRUE(dialog.NextButton()->isEnabled());
    SaveScreenshot(dialog, "preview_dialog_arrows");

    dialog.NextButton()->click();
    EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kTextPage);
    EXPECT_EQ(FirstShownLine(dialog.TextView()), QStringLiteral("third \t"));
    // At c.txt current is 2, so current < 2 is false and the Next arrow hides.
    EXPECT_FALSE(dialog.NextButton()->isVisible());
    EXPECT_TRUE(dialog.HintLine()->isVisible());

    // Two steps back, 2 to 1 and then 1 to 0, return to a.txt, where current > 0 is false and the
    // Previous arrow hides.
    dialog.PreviousButton()->click();
    dialog.PreviousButton()->click();
    EXPECT_EQ(FirstShownLine(dialog.TextView()), QStringLiteral("first \t"));
    EXPECT_FALSE(dialog.PreviousButton()->isVisible());
    EXPECT_TRUE(dialog.NextButton()->isVisible());
    // Back steps reach prepare as 0, so the record reads forward, forward, back, back.
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 0, 0}));
}

// A file whose copy failed: the page hands over its failure picture under this file's
// name, or a path where no copy stands; nothing of the file shown before may remain.
TEST(CFilePreViewDlg, FailedCopyShowsTheFailurePictureUnderThisFilesName) {
    PreviewFiles files;
    // The failure picture is a plain 300 by 200 bitmap in a single colour, so any pixel inside it
    // can be checked exactly.
    QImage failure(300, 200, QImage::Format_RGB32);
    failure.fill(QColor(230, 60, 60));
    const std::string failurePath = files.Path("preview_failure.bmp");
    ASSERT_TRUE(failure.save(QString::fromStdString(failurePath), "BMP"));
    std::vector<PreviewFile> answers = {{failurePath, "DSC_0002.JPG", true, true},
                                        {files.Path("not_copied.txt"), "report.txt", true, false}};
    size_t answer = 0;
    CFilePreViewDlg dialog;
    dialog.SetFile(files.Write("first.txt", "the first file's text\n"), "first.txt");
    // Post-increment here makes the first click return answers[0], unlike the long-name test.
    dialog.SetNavigator({false, true, 3, [&](int) { return answers[answer++]; }});
    dialog.show();
    EXPECT_EQ(FirstShownLine(dialog.TextView()), QStringLiteral("the first file's text \t"));

    dialog.NextButton()->click();
    EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kImagePage);
    EXPECT_EQ(dialog.FileNameLine()->text(), QStringLiteral("File Name: DSC_0002.JPG"));
    // ImageRect reports the bitmap's own size, not anything from the file name shown.
    EXPECT_EQ(dialog.ImageWindow()->ImageRect(), QRect(0, 0, 300, 200));
    const QImage shot = dialog.ImageWindow()->grab().toImage();
    // The point is near the middle of the image window, so it falls inside the centred picture.
    EXPECT_EQ(PixelAt(shot, 360, 264), QColor(230, 60, 60));

    dialog.NextButton()->click();
    EXPECT_EQ(dialog.FileNameLine()->text(), QStringLiteral("File Name: report.txt"));
    EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kTextPage);
    // With no file at the path, the text page opens with no lines and the image from the step
    // before is cleared. The hex view, once chosen, is empty too.
    EXPECT_EQ(dialog.TextLineCount(), 0);
    EXPECT_TRUE(dialog.TextView()->toPlainText().isEmpty());
    EXPECT_FALSE(dialog.ImageWindow()->HasImage());
    EXPECT_TRUE(dialog.HintLine()->isVisible());
    dialog.HexButton()->click();
    EXPECT_TRUE(dialog.HexView()->toPlainText().isEmpty());
}

TEST(CFilePreViewDlg, ScrollingShowsTheEndsAtOnceAndHoldsBackRefreshesInBetween) {
    uint32_t now = 1000;
    // Replaces the tick count the dialog reads with now, so the 100 ms hold-back depends only on
    // the steps below. ResetUiHooks at the end puts the clock back.
    ui::Hooks().tickCount = [&] { return now; };
    PreviewFiles files;
    CFilePreViewDlg dialog;
    dialog.SetFile(files.Write("long.txt", NumberedLines(5000)), "long.txt");
    dialog.show();
    CVscrollwnd* bar = dialog.ScrollWindow();
    const int last = bar->maximum();
    ASSERT_EQ(last, 5000 - dialog.LinesPerPage());

    // Moves the clock 500 ms past the refresh made on show, so this position is not held back.
    now += 500;
    bar->setValue(2000);
    // Delivers the dialog's queued refresh, so the view is up to date before it is read.
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_EQ(FirstShownLine(dialog.TextView()), QStringLiteral("line 2000 \t"));

    // Within 100 ms of that refresh: held back...
    now += 20;
    bar->setValue(2500);
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_EQ(FirstShownLine(dialog.TextView()), QStringLiteral("line 2000 \t"));
    // ...but the end is shown at once,
    bar->setValue(last);
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_EQ(dialog.TextView()->document()->lastBlock().text(), QStringLiteral("line 4999 \t"));
    // and so is the start.
    now += 10;
    bar->setValue(0);
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_EQ(FirstShownLine(dialog.TextView()), QStringLiteral("line 0 \t"));

    // A position held back is shown once the 100 ms are over.
    now += 10;
    // Ten more ms is still inside the 100 ms, so 3000 waits. Once the clock moves on, a refresh
    // still pending shows it; qWaitFor polls for up to 2000 real ms.
    bar->setValue(3000);
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_EQ(FirstShownLine(dialog.TextView()), QStringLiteral("line 0 \t"));
    now += 200;
    EXPECT_TRUE(QTest::qWaitFor([&] { return FirstShownLine(dialog.TextView()) == QStringLiteral("line 3000 \t"); }, 2000));

    // The wheel over the view moves the bar a line.
    now += 200;
    // An angleDelta of -120 on y is one notch of the wheel downward, and it moves the bar from
    // 3000 to 3001. The 200 ms before it keep this from being held back.
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(dialog.TextView()->viewport(), &down);
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_EQ(FirstShownLine(dialog.TextView()), QStringLiteral("line 3001 \t"));
    ui::ResetUiHooks();
}

}  // namespace
