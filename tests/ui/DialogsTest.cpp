/*
 * Tests for the small progress, waiting and banner panels, the dialog that copies a found file,
 * and the callback that drives a progress bar from another thread. Each test builds its widget,
 * checks its text, the geometry of its parts and the colours of chosen pixels in a grab, and saves
 * a screenshot. The copy tests run DoModal over an in-memory device, and one of them starts more
 * copies from events pumped while a copy is still running.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "TextFit.h"
#include "UiTestSupport.h"
#include "engine/recover/RecoverTestSupport.h"
#include "support/MemoryDevice.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/pages/CCallback.h"
#include "ui/pages/CLoadFileDlg.h"
#include "ui/pages/CNewVersionDig.h"
#include "ui/pages/CSaveResultDlg.h"
#include "ui/pages/CSearchingDeviceDlg.h"
#include "ui/pages/CWaittingDlg.h"

namespace {

TEST(CSearchingDeviceDlg, BarFillsOneStepPerTickAndStopsFull) {
    CSearchingDeviceDlg strip;
    strip.resize(740, 30);
    strip.show();
    EXPECT_EQ(strip.Text(), QStringLiteral("Analysing the device information, please waitting..."));
    // The flag is set by hand and OnTimerTick is called directly, so the test alone sets the
    // number of ticks.
    strip.m_bAnimating = 1;
    for (int tick = 0; tick < 40; ++tick) strip.OnTimerTick();
    EXPECT_EQ(strip.Bar()->GetPos(), 40);
    // A listing longer than ten seconds leaves the bar full until it ends.
    for (int tick = 0; tick < 200; ++tick) strip.OnTimerTick();
    // After 240 ticks the position is 100, not 240: the bar stops at full and the animating flag
    // drops to 0.
    EXPECT_EQ(strip.Bar()->GetPos(), 100);
    EXPECT_EQ(strip.m_bAnimating, 0);
    EXPECT_EQ(strip.Bar()->geometry(), QRect(10, 20, 700, 7));

    // Full bar in its colour on the white of the first page.
    const QImage shot = strip.grab().toImage();
    // Pixel (300, 23) lies inside the bar's rectangle (rows 20 to 26), so it shows the fill
    // colour; (2, 2) lies outside the bar and shows the background.
    EXPECT_EQ(PixelAt(shot, 300, 23), QColor(142, 210, 138));
    EXPECT_EQ(PixelAt(shot, 2, 2), QColor(Qt::white));
    SaveScreenshot(strip, "device_strip");
}

TEST(CSaveResultDlg, TextBarAndEdgeLines) {
    CSaveResultDlg panel;
    panel.resize(600, 100);
    panel.show();
    panel.Bar()->SetRange32(0, 100);
    panel.Bar()->SetPos(50);
    EXPECT_EQ(panel.Text(), QStringLiteral("Please wait, loading the scan results."));
    const QImage shot = panel.grab().toImage();
    // With range 0 to 100 and position 50 the bar is half filled, so x = 30 lies in the filled
    // part and x = 500 past it.
    EXPECT_EQ(PixelAt(shot, 30, 75), QColor(56, 146, 255));   // filled half
    EXPECT_EQ(PixelAt(shot, 500, 75), QColor(Qt::white));     // empty half
    EXPECT_EQ(PixelAt(shot, 580, 70), QColor(188, 188, 188)); // right edge line
    EXPECT_EQ(PixelAt(shot, 300, 85), QColor(188, 188, 188)); // bottom edge line
    EXPECT_EQ(PixelAt(shot, 300, 95), QColor(Qt::white));
    SaveScreenshot(panel, "loading_panel");
}

TEST(CWaittingDlg, CancelAndEscapeChangeNothing) {
    QWidget window;
    window.resize(700, 200);
    auto* panel = new CWaittingDlg(&window);
    panel->setGeometry(0, 0, 700, 60);
    panel->SetInfoText(QStringLiteral("Checking the found partitions"));
    window.show();
    panel->Bar()->SetPos(30);
    QTest::mouseClick(panel->CancelButton(), Qt::LeftButton);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape is sent straight to the panel, so no widget with focus can take the key first.
    QApplication::sendEvent(panel, &escape);
    QApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->Bar()->GetPos(), 30);
    // Neither the click nor the key hid the panel or moved the bar off 30.
    EXPECT_EQ(panel->CancelButton()->geometry(), QRect(615, 30, 69, 22));
    const QImage shot = panel->grab().toImage();
    EXPECT_EQ(PixelAt(shot, 5, 5), QColor(238, 238, 238));
    EXPECT_EQ(PixelAt(shot, 600, 40), QColor(188, 188, 188));
    SaveScreenshot(*panel, "waiting_panel");
}

TEST(CNewVersionDig, BannerTextColoursAndUpdateButton) {
    // The scripted boxes record each page the banner asks to open instead of opening it.
    ScriptedMessageBoxes script;
    CNewVersionDig banner;
    banner.resize(740, 20);
    banner.show();
    EXPECT_EQ(banner.Text(),
              QStringLiteral("a new version of Orvane Photo Recovery is available, please update to the new version."));
    // At width 740 the button starts at 740 - 55 = 685, the same rule the next test checks at
    // several widths.
    EXPECT_EQ(banner.UpdateButton()->geometry(), QRect(685, 2, 50, 20));
    EXPECT_TRUE(banner.UpdateButton()->isVisible());  // a download page is set
    const QImage shot = banner.grab().toImage();
    EXPECT_EQ(PixelAt(shot, 2, 10), QColor(39, 56, 86));
    banner.OnUpdateButton();
    EXPECT_EQ(script.opened, std::vector<std::string>{kTestDownloadPage});
    SaveScreenshot(banner, "new_version_banner");
}

// The banner's text is whole and ends before the Update button: from the middle less 240
// pixels where it fits so, further left where it does not.
TEST(CNewVersionDig, TheTextEndsBeforeTheUpdateButton) {
    CNewVersionDig banner;
    banner.show();
    const QLabel* text = banner.TextLabel();
    const int needed = text->fontMetrics().horizontalAdvance(text->text());
    for (int width : {740, 900, 1280}) {
        banner.resize(width, 20);
        QApplication::processEvents();
        const QRect shown = text->geometry();
        const QRect button = banner.UpdateButton()->geometry();
        EXPECT_EQ(button, QRect(width - 55, 2, 50, 20)) << width;
        EXPECT_LT(shown.right(), button.left()) << width;
        EXPECT_GE(shown.width(), needed) << width;
        EXPECT_GE(shown.left(), 0) << width;
        EXPECT_GE(shown.height(), text->fontMetrics().height()) << width;
        // At width 740 the preferred left edge is 370 - 240 = 130. It is checked only when 130
        // plus the text's width still ends before the button's left edge less the gap; otherwise
        // only the bounds above must hold.
        if (width / 2 - 240 + needed < button.left() - CNewVersionDig::kTextGap) {
            EXPECT_EQ(shown.left(), width / 2 - 240) << width;
        }
        EXPECT_EQ(JoinProblems(TextFitProblems(banner)), "") << width;
        SaveScreenshot(banner, "new_version_banner_" + std::to_string(width));
    }
}

TEST(CLoadFileDlg, CopiesTheFoundFileOrEndsWithTwoAndTheWindowIsEnabledAgain) {
    QWidget main;
    auto* child = new QWidget(&main);
    main.show();
    // With no device, no node and this target the copy fails: DoModal gives 2, and the main window
    // is enabled again afterwards.
    CLoadFileDlg failing(nullptr, nullptr, UiOutputDir() + "/never.jpg", child);
    EXPECT_EQ(failing.DoModal(), 2);
    EXPECT_TRUE(main.isEnabled());

    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    MemoryDevice device(2000);
    recover_test::ScratchFolder folder;
    recover_test::Tree tree;
    auto runs = recover_test::Runs({{100, 2}});
    CNode* file = tree.Add(nullptr, "a.jpg", 700, 0x20, runs.get());
    const std::string target = folder / "a.jpg";
    CLoadFileDlg loading(&device, file, target, child);
    // A copy that succeeds gives 1, and the file written is the node's size of 700 bytes.
    EXPECT_EQ(loading.DoModal(), 1);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(std::filesystem::file_size(target), 700u);
}

// A device whose reads wait until the test lets them go, so that a copy is still running
// while the events it pumps start other copies.
class GatedDevice : public MemoryDevice {
public:
    using MemoryDevice::MemoryDevice;
    // Each read waits in 1 ms steps until the test sets open, so the copy stays running while the
    // queued callback starts the other calls.
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count, int bytesPerSector) override {
        while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return MemoryDevice::ReadSectors(buffer, first, count, bytesPerSector);
    }
    std::atomic<bool> open{false};
};

// The copy keeps the events flowing; a preview started from one of them must neither wait
// for the copy that is pumping it nor enable the window under that copy.
TEST(CLoadFileDlg, ACopyStartedWhileAnotherRunsNeitherLocksNorEnablesTheWindowEarly) {
    QWidget main;
    auto* child = new QWidget(&main);
    main.show();
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    GatedDevice slow(2000);
    MemoryDevice quick(2000);
    recover_test::ScratchFolder folder;
    recover_test::Tree tree;
    auto runs = recover_test::Runs({{100, 2}});
    CNode* first = tree.Add(nullptr, "first.jpg", 700, 0x20, runs.get());
    CNode* second = tree.Add(nullptr, "second.jpg", 600, 0x20, runs.get());
    CLoadFileDlg outer(&slow, first, folder / "first.jpg", child);
    int again = -1;
    int nested = -1;
    bool enabledAfterNested = true;
    // This callback runs from the events that the outer copy pumps while its read waits at the
    // gate.
    QTimer::singleShot(0, [&] {
        // Asked again while it is still copying, the same dialog gives 2 at once instead of
        // waiting for itself.
        again = outer.DoModal();  // the same dialog, asked again while it copies
        CLoadFileDlg inner(&quick, second, folder / "second.jpg", child);
        nested = inner.DoModal();
        // The inner copy ends while the outer one still runs, so the window must still be disabled
        // here.
        enabledAfterNested = main.isEnabled();
        // The gate is opened last: until then the outer copy's read loops, so the outer DoModal
        // returns only after this callback has run.
        slow.open = true;
    });
    EXPECT_EQ(outer.DoModal(), 1);
    EXPECT_EQ(again, 2);
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(enabledAfterNested);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(std::filesystem::file_size(folder / "first.jpg"), 700u);
    EXPECT_EQ(std::filesystem::file_size(folder / "second.jpg"), 600u);
}

TEST(CCallback, DrivenFromAWorkerTheBarEndsFull) {
    CSaveResultDlg panel;
    panel.Bar()->SetRange32(0, 10);
    int afterSteps = -1;
    int afterSetPos = -1;
    // Begin sets the range to 0 to 100, replacing the 0 to 10 set above. Two steps of 5 give 10,
    // SetPos gives 42, and End leaves the bar at its upper bound of 100.
    std::thread worker([&] {
        CCallback callback(&panel);
        callback.Begin("Saving recovery states...", 100);
        callback.Step(5);
        callback.Step(5);
        // The bar is read on the UI thread, after the steps sent before it have reached the bar.
        ui::SendToUi([&] { afterSteps = panel.Bar()->GetPos(); });
        callback.SetPos(42);
        ui::SendToUi([&] { afterSetPos = panel.Bar()->GetPos(); });
        callback.End();
    });
    // The worker is joined while events keep running, since the worker's calls into the UI thread
    // need that thread to carry them out.
    ui::JoinPumping(worker);
    EXPECT_EQ(afterSteps, 10);
    EXPECT_EQ(afterSetPos, 42);
    int lower = -1, upper = -1;
    panel.Bar()->GetRange(lower, upper);
    EXPECT_EQ(upper, 100);
    EXPECT_EQ(panel.Bar()->GetPos(), 100);
}

}  // namespace
