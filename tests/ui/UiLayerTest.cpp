/*
 * Tests the window layer below the pages. `SendToUi` hands calls to the UI thread, and
 * `JoinPumping` and `PumpUntil` keep events flowing while they wait. Enter and Escape are remapped
 * during pumping, and the pump sleeps in the event wait rather than spinning. Also covered: the
 * message-box hook, the fixed sizes and shared pixels of bitmap resources, and how Windows face
 * names and cell heights become Qt fonts. The progress bar is checked for clamping, wrapping steps
 * and painting its filled share.
 */
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CProgressBar.h"

namespace {

TEST(UiThread, WorkerCallsRunOnTheUiThreadWhileItJoinsPumping) {
    std::atomic<int> calls{0};
    bool onUi = false;
    std::thread worker([&] {
        // The worker blocks until the call has run on the UI thread; `JoinPumping` keeps
        // processing events meanwhile, so the worker is not left waiting for ever.
        ui::SendToUi([&] {
            onUi = ui::IsUiThread();
            ++calls;
        });
        // The call has run by the time SendToUi returns.
        ui::SendToUi([&] { calls = calls * 10; });
    });
    ui::JoinPumping(worker);
    EXPECT_TRUE(onUi);
    // 0 becomes 1 and then 1 times 10 gives 10, which shows the second call ran after the first.
    EXPECT_EQ(calls, 10);
    // `JoinPumping` has joined the thread, not merely waited for it.
    EXPECT_FALSE(worker.joinable());
}

TEST(UiThread, SendOnTheUiThreadIsADirectCall) {
    int value = 0;
    // On the UI thread the call runs before `SendToUi` returns, with no pumping in between.
    ui::SendToUi([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

class KeyRecorder : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

TEST(UiThread, EnterAndEscapeBecomeSpaceWhilePumping) {
    KeyRecorder recorder;
    std::atomic<int> done{0};
    // The zero-delay timer fires from inside `PumpUntil`'s event processing, so these keys arrive
    // while pumping.
    QTimer::singleShot(0, [&] {
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape), int(Qt::Key_Enter), int(Qt::Key_A)}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&recorder, &press);
        }
        done = 1;
    });
    ui::PumpUntil(done);
    // Return, Escape and Enter all come out as Space; other keys such as A pass unchanged.
    EXPECT_EQ(recorder.keys, (std::vector<int>{Qt::Key_Space, Qt::Key_Space, Qt::Key_Space, Qt::Key_A}));

    // Outside pumping the keys arrive as they are.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&recorder, &escape);
    EXPECT_EQ(recorder.keys.back(), Qt::Key_Escape);
}

TEST(UiThread, PumpUntilSleepsInTheEventWaitInsteadOfSpinning) {
    // A worker sets the flag after 300 ms and wakes the thread. Meanwhile the pumping
    // thread blocks in the event wait and wakes only for the pump's tick (every 10 ms),
    // not hundreds of times as a loop that polls would.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    int blocked = 0;
    int woke = 0;
    // `aboutToBlock` counts how often the thread goes into the event wait; `awake` counts how
    // often it comes out.
    const auto blockConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { ++blocked; });
    const auto wakeConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++woke; });
    std::atomic<int> done{0};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        done = 1;
        // Wakes the waiting UI thread so `PumpUntil` sees the flag without waiting for its next
        // tick.
        ui::WakeUiThread();
    });
    ui::PumpUntil(done);
    worker.join();
    QObject::disconnect(blockConnection);
    QObject::disconnect(wakeConnection);
    EXPECT_GE(blocked, 1);
    // With a 10 ms tick, 300 / 10 * 3 allows 90 wakes, leaving room for other events but far below
    // a polling loop.
    EXPECT_LE(woke, 300 / ui::kPumpTickMs * 3) << "woke " << woke << " times in 300 ms";
}

TEST(UiHooks, ScriptedMessageBoxGetsTheExactTexts) {
    std::string seen;
    // The hook stands in for the real box, and whatever it returns is what `MessageBox` returns.
    ui::Hooks().messageBox = [&](const std::string& text, const std::string& caption, int flags) {
        seen = text + "|" + caption + "|" + std::to_string(flags);
        return ui::kIdNo;
    };
    EXPECT_EQ(ui::MessageBox("Sure?", "Vantor", ui::kMbYesNo | ui::kMbIconQuestion), ui::kIdNo);
    // The flags reach the hook as one combined number.
    EXPECT_EQ(seen, "Sure?|Vantor|36");
    // Puts the default hooks back so later tests do not answer through this lambda.
    ui::ResetUiHooks();
}

TEST(Resources, EveryBitmapHasItsSize) {
    struct Case { int id; int width; int height; };
    const Case cases[] = {
        {130, 114, 28}, {131, 114, 28}, {132, 114, 28}, {133, 114, 28}, {176, 114, 28}, {177, 114, 28},
        {192, 114, 28}, {193, 114, 28}, {195, 114, 28}, {197, 114, 28}, {198, 114, 28}, {199, 114, 28},
        {254, 114, 28}, {256, 114, 28}, {290, 114, 28}, {291, 114, 28}, {245, 200, 42}, {246, 200, 42},
        {247, 200, 42}, {275, 50, 20},  {276, 50, 20},  {280, 69, 22},  {281, 69, 22},
    };
    for (const Case& c : cases) {
        const QImage image = ui::LoadBitmapResource(c.id);
        ASSERT_FALSE(image.isNull()) << c.id;
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.id;
    }
    // These ids only need to load; their sizes are not fixed here. An unknown id gives a null
    // image.
    EXPECT_FALSE(ui::LoadBitmapResource(278).isNull());
    EXPECT_FALSE(ui::LoadBitmapResource(128).isNull());
    EXPECT_TRUE(ui::LoadBitmapResource(99999).isNull());
}

// The mode headings are set in one size: "Lost" of the lost-partition heading is drawn
// as that of the lost-file heading.
TEST(Resources, TheModeHeadingsShareOneSize) {
    // Both headings must match pixel for pixel over their left 40 columns. `ink` counts dark
    // pixels so that two blank images cannot pass.
    const QImage lostFile = ui::LoadBitmapResource(245), lostPartition = ui::LoadBitmapResource(246);
    ASSERT_EQ(lostFile.size(), lostPartition.size());
    int ink = 0;
    for (int y = 0; y < lostFile.height(); ++y)
        for (int x = 0; x < 40; ++x) {
            EXPECT_EQ(lostFile.pixel(x, y), lostPartition.pixel(x, y)) << x << "," << y;
            ink += qGray(lostFile.pixel(x, y)) < 128;
        }
    EXPECT_GT(ink, 100);
}

TEST(Resources, WindowsFacesMapToLiberationFonts) {
    // Windows face names map to Liberation families, and weight 600 becomes `DemiBold`.
    const QFont font = ui::MakeFont("Arial", 16, 600);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(QFontInfo(ui::MakeFont("Helvetica", 16, 700)).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(ui::MakeFont("Courier New", 16, 400)).family(), QStringLiteral("Liberation Mono"));
}

// A Windows font height is the whole character cell: the em of the font made is smaller by the
// face's internal leading, so that ascent plus descent come to the height asked for.
TEST(Resources, FontHeightIsTheCharacterCellNotTheEm) {
    struct Case { const char* face; int height; int weight; int em; };
    // For example, Arial at a 16-pixel cell gets a 14-pixel em and Arial at 160 gets 143, with
    // ascent plus descent within 1 of the cell each time.
    const Case cases[] = {
        {"Arial", 12, 400, 11}, {"Arial", 13, 400, 12}, {"Arial", 14, 400, 13}, {"Arial", 15, 400, 13},
        {"Arial", 16, 400, 14}, {"Arial", 16, 700, 14}, {"Arial", 18, 700, 16}, {"Arial", 20, 400, 18},
        {"MS Shell Dlg", 12, 400, 11}, {"Helvetica", 16, 700, 14}, {"Arial", 160, 400, 143},
    };
    for (const Case& c : cases) {
        const QFont font = ui::MakeFont(c.face, c.height, c.weight);
        EXPECT_EQ(font.pixelSize(), c.em) << c.face << " " << c.height;
        const QFontMetricsF metrics(font);
        EXPECT_NEAR(metrics.ascent() + metrics.descent(), c.height, 1.0) << c.face << " " << c.height;
    }
    // A face of other metrics gets its own em for the same cell.
    const QFont mono = ui::MakeFont("Courier New", 160, 400);
    const QFontMetricsF monoMetrics(mono);
    EXPECT_NEAR(monoMetrics.ascent() + monoMetrics.descent(), 160, 1.5);
    // A height of 0 is taken as 12, so it gets the same em 11 as the "Arial" 12 case.
    EXPECT_EQ(ui::MakeFont("Arial", 0, 400).pixelSize(), 11) << "no height: the 12-pixel default";
}

TEST(CProgressBar, PositionStaysInRangeAndStepsWrap) {
    CProgressBar bar;
    bar.SetRange32(0, 100);
    // `SetPos` returns the position before the call and clamps the new one into range: 150 becomes
    // 100 and -3 becomes 0.
    EXPECT_EQ(bar.SetPos(150), 0);
    EXPECT_EQ(bar.GetPos(), 100);
    bar.SetPos(-3);
    EXPECT_EQ(bar.GetPos(), 0);

    struct Case { int start; int step; int after; };
    // `StepIt` returns the old position and wraps by the range size only past a bound. 100 + 1
    // gives 1, 95 + 10 gives 5 and 5 - 10 gives 95, while 0 + 100 lands exactly on 100 and stays.
    const Case cases[] = {{0, 1, 1}, {99, 1, 100}, {100, 1, 1}, {95, 10, 5}, {0, 100, 100}, {5, -10, 95}};
    for (const Case& c : cases) {
        bar.SetPos(c.start);
        bar.SetStep(c.step);
        EXPECT_EQ(bar.StepIt(), c.start);
        EXPECT_EQ(bar.GetPos(), c.after) << c.start << " + " << c.step;
    }

    bar.SetPos(80);
    bar.SetRange32(0, 50);  // a narrower range pulls the position in
    EXPECT_EQ(bar.GetPos(), 50);
    int lower = -1, upper = -1;
    bar.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 50);
}

TEST(CProgressBar, PaintsTheFilledShareInTheBarColour) {
    CProgressBar bar;
    bar.resize(100, 10);
    bar.SetBarColor(QColor(56, 146, 255));
    bar.SetBkColor(Qt::white);
    bar.SetRange32(0, 200);
    // 100 of 0 to 200 fills half of the 100 pixels. Column 49 is in the bar colour and column 51
    // in the background, and the boundary column 50 is not checked.
    bar.SetPos(100);
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(10, 5)), QColor(56, 146, 255));
    EXPECT_EQ(QColor(shot.pixel(49, 5)), QColor(56, 146, 255));
    EXPECT_EQ(QColor(shot.pixel(51, 5)), QColor(Qt::white));
}

}  // namespace
