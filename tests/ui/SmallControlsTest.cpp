/*
 * Checks the small custom controls one behaviour at a time: which bitmap a button shows and what
 * size it takes, how a bitmap is drawn with white as transparent, how an offscreen buffer reaches
 * its target, which keys an edit box keeps for itself, and how a scroll bar reports its moves to
 * its parent. Each test builds its control on its own, drives it with events or setters and reads
 * back the state or the painted pixels, so no test depends on another.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QtTest/QTest>

#include "ui/controls/CButtonEx.h"
#include "ui/controls/COffscreenDC.h"
#include "ui/controls/CEditPlus.h"
#include "ui/controls/CVscrollwnd.h"
#include "ui/controls/Cbitmap.h"

namespace {

// sendEvent delivers the Enter or Leave event at once, so the button's hover state has changed
// before the caller's next check; the enter positions (1,1) lie inside the widget.
void Hover(QWidget& widget, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

TEST(CButtonEx, TakesTheSizeOfItsNormalBitmapWhateverItIsGiven) {
    CButtonEx button(132, 133, 132);
    button.resize(300, 300);
    // The earlier resize to 300x300 is ignored, so the size comes from the first id's bitmap
    // alone.
    EXPECT_EQ(button.size(), QSize(114, 28));
    CButtonEx small(280, 281, 280);
    EXPECT_EQ(small.size(), QSize(69, 22));
}

TEST(CButtonEx, ChoosesTheBitmapOfItsStateAndFallsBackToNormal) {
    CButtonEx button(132, 133, 0, 0);
    const QImage normal = Cbitmap(132).Image();
    const QImage hover = Cbitmap(133).Image();
    EXPECT_EQ(button.CurrentBitmap().Image(), normal);
    Hover(button, true);
    EXPECT_EQ(button.CurrentBitmap().Image(), hover);
    button.setDown(true);  // no pressed bitmap: the hover one stays
    EXPECT_EQ(button.CurrentBitmap().Image(), hover);
    button.setDown(false);
    Hover(button, false);
    EXPECT_EQ(button.CurrentBitmap().Image(), normal);
    button.setEnabled(false);  // no disabled bitmap: normal
    EXPECT_EQ(button.CurrentBitmap().Image(), normal);

    // The third id is the pressed bitmap: setDown alone, with no hover, selects it.
    CButtonEx pressed(131, 130, 133);
    pressed.setDown(true);
    EXPECT_EQ(pressed.CurrentBitmap().Image(), Cbitmap(133).Image());
    // What is painted is the chosen bitmap, nothing more.
    EXPECT_EQ(pressed.grab().toImage().convertToFormat(QImage::Format_RGB32),
              Cbitmap(133).Image().convertToFormat(QImage::Format_RGB32));
}

// Every pure white source pixel must leave the fill colour in place, and every other pixel must be
// copied unchanged at the offset (5,7).
TEST(Cbitmap, DrawTransparentLeavesTheTargetUnderPureWhite) {
    const Cbitmap heading(245);
    QImage target(220, 60, QImage::Format_RGB32);
    target.fill(QColor(213, 219, 233));
    {
        QPainter painter(&target);
        heading.DrawTransparent(painter, 5, 7);
    }
    const QImage& source = heading.Image();
    int copied = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            // Forcing the alpha byte to opaque makes the white test depend on colour only,
            // whatever alpha the bitmap stores.
            const QRgb pixel = source.pixel(x, y) | 0xFF000000u;
            const QRgb expected = pixel == 0xFFFFFFFFu ? QColor(213, 219, 233).rgb() : pixel;
            ASSERT_EQ(target.pixel(x + 5, y + 7), expected) << x << "," << y;
            copied += pixel != 0xFFFFFFFFu;
        }
    // More than 50 non-white pixels are required, so a bitmap that is all white could not pass.
    EXPECT_GT(copied, 50);
    // (2,2) lies above and left of the drawing's origin at (5,7), so only the fill may be there.
    EXPECT_EQ(target.pixel(2, 2), QColor(213, 219, 233).rgb());
}

TEST(COffscreenDC, CopiesItsDrawingToTheTargetInOneStepEveryTime) {
    QImage target(40, 30, QImage::Format_RGB32);
    // Each round uses a different red, round % 256, so a buffer left over from an earlier round
    // would show as a wrong pixel.
    for (int round = 0; round < 500; ++round) {
        target.fill(Qt::black);
        QPainter painter(&target);
        {
            COffscreenDC offscreen(painter, 40, 30);
            offscreen.Dc().fillRect(10, 10, 5, 5, QColor(round % 256, 0, 0));
            EXPECT_EQ(target.pixel(0, 0), QColor(Qt::black).rgb());  // nothing reaches it before the end
        }
        painter.end();
        // After the offscreen object goes out of scope, (0,0), outside the red square, reads
        // white: the buffer starts white and is copied over the whole target.
        ASSERT_EQ(target.pixel(0, 0), QColor(Qt::white).rgb());
        ASSERT_EQ(target.pixel(12, 12), QColor(round % 256, 0, 0).rgb());
    }
}

TEST(COffscreenDC, FollowsTheTargetsDevicePixelRatio) {
    // A high-density target (two device pixels per logical pixel): a one-pixel logical
    // line lands on two device pixels, nothing is drawn at half resolution and scaled up.
    QImage target(80, 60, QImage::Format_RGB32);
    // A ratio of 2 makes the 80x60 image a 40x30 logical surface, the size given to COffscreenDC.
    target.setDevicePixelRatio(2.0);
    target.fill(Qt::black);
    {
        QPainter painter(&target);
        COffscreenDC offscreen(painter, 40, 30);
        offscreen.Dc().setRenderHint(QPainter::Antialiasing, true);
        offscreen.Dc().setPen(QPen(Qt::blue, 0.5));
        offscreen.Dc().drawLine(QPointF(10.25, 0), QPointF(10.25, 30));
    }
    EXPECT_EQ(target.pixel(79, 59), QColor(Qt::white).rgb()) << "the whole target is covered";
    // A half-pixel line at 10.25 covers device column 20 only: a buffer of logical size
    // scaled up would have painted columns 20 and 21 alike.
    EXPECT_NE(target.pixel(20, 30), target.pixel(21, 30));
}

TEST(CEditPlus, ControlKeysActOnTheBoxAndPlainLettersType) {
    QWidget window;
    auto* edit = new CEditPlus(&window);
    bool windowTookIt = false;
    // A window-wide Ctrl+A action is installed so the test can tell whether the edit box handles
    // that key itself or lets it reach the window.
    auto* selectAllOfWindow = new QAction(&window);
    selectAllOfWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    selectAllOfWindow->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(selectAllOfWindow, &QAction::triggered, [&] { windowTookIt = true; });
    window.addAction(selectAllOfWindow);
    window.show();
    edit->setFocus();
    edit->setText(QStringLiteral("holiday"));
    edit->setCursorPosition(2);

    // With the cursor at 2, Ctrl+A must select the whole text and the window's action must not
    // fire.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("holiday"));
    EXPECT_FALSE(windowTookIt);

    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QString());
    // Cut empties the box, two pastes give the text twice and one undo takes back only the second
    // paste.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("holidayholiday"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("holiday"));
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(edit->text(), QStringLiteral("holidaya"));
}

// Records the position of each VScrollEvent it receives and still passes every event on to
// QWidget::event.
class ScrollParent : public QWidget {
public:
    std::vector<int> positions;

protected:
    bool event(QEvent* event) override {
        if (event->type() == VScrollEvent::EventType())
            positions.push_back(static_cast<VScrollEvent*>(event)->Position());
        return QWidget::event(event);
    }
};

TEST(CVscrollwnd, PostsItsScrollingOnToItsParent) {
    ScrollParent parent;
    auto* bar = new CVscrollwnd(&parent);
    bar->setRange(0, 100);
    bar->setValue(30);
    bar->setValue(60);
    EXPECT_TRUE(parent.positions.empty());  // posted, not sent
    // processEvents delivers the posted events in the order they were posted, 30 then 60.
    QApplication::processEvents();
    EXPECT_EQ(parent.positions, (std::vector<int>{30, 60}));
    EXPECT_EQ(bar->LastPosition(), 60);
}

}  // namespace
