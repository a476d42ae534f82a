// The recovery panel over a real folder job: the bar's scale, the cancel question and what
// Enter, Escape and closing do while files are written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <filesystem>

#include "ui/UiTestSupport.h"
#include "engine/recover/RecoverTestSupport.h"
#include "support/MemoryDevice.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CProgressBar.h"
#include "ui/pages/CRecoveringDlg.h"

using namespace recover_test;
namespace fs = std::filesystem;

namespace {

// Runs `onRead` (on the window's thread) at the device's first read, then reads as usual.
class HookedDevice : public MemoryDevice {
public:
    using MemoryDevice::MemoryDevice;
    // The hook fires only when the count before this read equals hookAt, so it fires once, at the
    // first read by default. The read then goes on as usual, so the callback sees the job mid-file
    // and the bytes returned are unchanged.
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count, int bytesPerSector) override {
        if (readCount++ == hookAt && onRead) ui::SendToUi(onRead);
        return MemoryDevice::ReadSectors(buffer, first, count, bytesPerSector);
    }
    std::function<void()> onRead;
    int hookAt = 0;
    int readCount = 0;
};

// The panel is declared last, so it is destroyed first, before the device, tree and data runs it
// was handed.
class RecoveringDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file sizes and data runs below are counted in 512-byte sectors, so the database must
        // use the same sector size before any job is set.
        CDataBase::GetInstance()->m_nBytesPerSector = 512;
        panel.resize(730, 120);
        panel.show();
    }
    // Three files of 16, 8 and 4 sectors, all ticked and counted.
    void AddThreeFiles() {
        tree.Add(nullptr, "a.jpg", 16 * 512, 0x20, runsA.get());
        CNode* folder = tree.Add(nullptr, "DCIM", 0, 0x10);
        tree.Add(folder, "b.jpg", 8 * 512, 0x20, runsB.get());
        // This file is 100 bytes short of its 4 sectors, so the tail of its last sector must be
        // dropped. The job's total is 28 * 512 - 100 = 14236 bytes.
        tree.Add(folder, "c.jpg", 4 * 512 - 100, 0x20, runsC.get());
        tree.TickAll();
        // The statistics are recounted after ticking, so the job's totals include all three files.
        tree.Root()->RecountStatistics();
    }
    // The device has 4000 sectors. The three runs, at sectors 100, 300 and 500, lie inside it and
    // do not overlap.
    HookedDevice device{4000};
    ScratchFolder dir;
    Tree tree;
    std::unique_ptr<IDataRunList> runsA = Runs({{100, 16}});
    std::unique_ptr<IDataRunList> runsB = Runs({{300, 8}});
    std::unique_ptr<IDataRunList> runsC = Runs({{500, 4}});
    CRecoveringDlg panel;
};

// The device reads only whole sectors, so the size is rounded up and then trimmed. For example,
// 1948 bytes becomes 4 sectors (2048 bytes), cut back to 1948.
Bytes DeviceBytes(MemoryDevice& device, uint64_t sector, size_t size) {
    Bytes bytes((size + 511) / 512 * 512);
    device.ReadSectors(bytes.data(), sector, bytes.size() / 512, 512);
    bytes.resize(size);
    return bytes;
}

// Below 1 GiB the bar counts bytes, so 2^30 - 1 still fits the range. From 1 GiB it counts MiB: 3
// GiB gives a range of 3072, and 1 GiB done gives 1024. An empty job gets range 1 at position 1.
TEST(CRecoveringDlgScale, BytesBelowOneGibMebibytesFromItAndOneForAnEmptyJob) {
    struct Case {
        uint64_t total, done;
        int range, position;
    };
    const Case cases[] = {
        {3ull << 30, 1ull << 30, 3072, 1024},
        {500'000'000, 250'000'000, 500'000'000, 250'000'000},
        {(1ull << 30) - 1, 7, (1 << 30) - 1, 7},
        {0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRecoveringDlg::BarRange(c.total), c.range) << c.total;
        EXPECT_EQ(CRecoveringDlg::BarPosition(c.total, c.done), c.position) << c.total;
    }
}

TEST_F(RecoveringDlgTest, RecoversEveryTickedFileAndFillsTheBar) {
    AddThreeFiles();
    panel.SetRecoveryJob(tree.Root(), &device, dir.Path().string());
    // StartRecovery answers 1 whether or not a job ran (see the unticked case below), so JobRan
    // tells the two apart.
    EXPECT_EQ(panel.StartRecovery(), 1);
    ASSERT_TRUE(panel.JobRan());
    EXPECT_EQ(panel.Outcome().status, RecoverFolderResult::Status::kRecovered);
    EXPECT_EQ(panel.Outcome().writtenFiles, 3);
    ASSERT_EQ(panel.CreatedFolders().size(), 1u);
    const std::string out = panel.CreatedFolders()[0];
    EXPECT_EQ(out, dir / "Recovered Files");
    EXPECT_EQ(ReadFile(out + "/a.jpg"), DeviceBytes(device, 100, 16 * 512));
    EXPECT_EQ(ReadFile(out + "/DCIM/b.jpg"), DeviceBytes(device, 300, 8 * 512));
    EXPECT_EQ(ReadFile(out + "/DCIM/c.jpg"), DeviceBytes(device, 500, 4 * 512 - 100));
    EXPECT_EQ(panel.FilesDone(), 3);
    int lower = 0, upper = 0;
    panel.Bar()->GetRange(lower, upper);
    // The total is below 1 GiB, so the range is in bytes: 14236. The bar ends full.
    EXPECT_EQ(upper, 28 * 512 - 100);
    EXPECT_EQ(panel.Bar()->GetPos(), upper);
    EXPECT_FALSE(panel.IsCancelled());
}

TEST_F(RecoveringDlgTest, AnUntickedRootRunsNoJob) {
    AddThreeFiles();
    // Unticking the root alone, after every file was ticked, is enough to keep the job from
    // starting or making its folder.
    tree.Root()->GetRecord()->SetCheckState(iFileInformation::kUnchecked);
    panel.SetRecoveryJob(tree.Root(), &device, dir.Path().string());
    EXPECT_EQ(panel.StartRecovery(), 1);
    EXPECT_TRUE(panel.CreatedFolders().empty());
    EXPECT_FALSE(panel.JobRan());
    EXPECT_FALSE(fs::exists(dir / "Recovered Files"));
}

TEST_F(RecoveringDlgTest, CancelConfirmedDuringAFileStopsTheJobAndKeepsWhatWasWritten) {
    AddThreeFiles();
    ScriptedMessageBoxes boxes({ui::kIdYes});
    // The user presses Cancel while the first file is being read.
    device.onRead = [this] { panel.CancelButton()->click(); };
    panel.SetRecoveryJob(tree.Root(), &device, dir.Path().string());
    panel.StartRecovery();
    EXPECT_EQ(boxes.asked, (std::vector<std::string>{"Quit Recovering?|Vantor"}));
    EXPECT_EQ(boxes.LastFlags(), ui::kMbYesNo | ui::kMbIconQuestion);
    EXPECT_TRUE(panel.IsCancelled());
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Cancelling..."));
    EXPECT_EQ(panel.Outcome().status, RecoverFolderResult::Status::kCancelled);
    // The folder and the file begun stay; nothing after it was written.
    ASSERT_EQ(panel.CreatedFolders().size(), 1u);
    const std::string out = panel.CreatedFolders()[0];
    EXPECT_TRUE(fs::is_directory(out));
    size_t files = 0;
    // Files are counted at any depth. Only a.jpg, begun at the first read, exists; it is not
    // counted in FilesDone because it never finished.
    for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(panel.FilesDone(), 0);
}

TEST_F(RecoveringDlgTest, AnsweringNoLetsTheJobGoOnUnchanged) {
    AddThreeFiles();
    ScriptedMessageBoxes boxes({ui::kIdNo});
    device.onRead = [this] { panel.CancelButton()->click(); };
    panel.SetRecoveryJob(tree.Root(), &device, dir.Path().string());
    panel.StartRecovery();
    EXPECT_EQ(boxes.asked.size(), 1u);
    EXPECT_FALSE(panel.IsCancelled());
    // After a No the job carries on to the end, so all three files are written and counted.
    EXPECT_EQ(panel.FilesDone(), 3);
    EXPECT_EQ(ReadFile(dir / "Recovered Files/DCIM/b.jpg"), DeviceBytes(device, 300, 8 * 512));
}

TEST_F(RecoveringDlgTest, EnterAndEscapeDoNothingAndClosingAsksToCancel) {
    AddThreeFiles();
    ScriptedMessageBoxes boxes({ui::kIdYes});
    device.onRead = [this, &boxes] {
        // Each key is sent as a press and then a release. None of them may raise the question or
        // hide the panel.
        for (int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Enter}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&panel, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(&panel, &release);
        }
        EXPECT_TRUE(boxes.asked.empty());
        EXPECT_FALSE(panel.IsCancelled());
        EXPECT_TRUE(panel.isVisible());
        // Closing during the job asks the cancel question. After Yes the job is cancelled, but the
        // panel is still visible.
        panel.close();
    };
    panel.SetRecoveryJob(tree.Root(), &device, dir.Path().string());
    panel.StartRecovery();
    EXPECT_EQ(boxes.asked, (std::vector<std::string>{"Quit Recovering?|Vantor"}));
    EXPECT_TRUE(panel.IsCancelled());
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(RecoveringDlgTest, TheCancelCommandAsksTooAndDisablesTheButton) {
    // No job is set, so only the command's own handling is tested. The first answer, No, leaves
    // the button enabled; the second, Yes, cancels and disables it.
    ScriptedMessageBoxes boxes({ui::kIdNo, ui::kIdYes});
    panel.OnCancel();
    EXPECT_FALSE(panel.IsCancelled());
    EXPECT_TRUE(panel.CancelButton()->isEnabled());
    panel.OnCancel();
    EXPECT_TRUE(panel.IsCancelled());
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Canceling..."));
    EXPECT_FALSE(panel.CancelButton()->isEnabled());
    // Every report answers -1 from now on.
    CFileRecoverCallback callback(&panel);
    EXPECT_EQ(callback.Poll(), -1);
    EXPECT_EQ(callback.BytesDone(10), -1);
    EXPECT_EQ(callback.SubtractBytes(10), -1);
    EXPECT_EQ(callback.SetCurrentFile("x"), -1);
    EXPECT_EQ(callback.FilesDone(1), -1);
}

TEST_F(RecoveringDlgTest, LayoutLinesAndColours) {
    panel.Bar()->SetRange32(0, 100);
    panel.Bar()->SetPos(50);
    // The bar spans x 40 to 629. The separator line is at x 630 and the button starts at 645.
    EXPECT_EQ(panel.Bar()->geometry(), QRect(40, 28, 590, 20));
    EXPECT_EQ(panel.CancelButton()->pos(), QPoint(645, 28));
    const QImage shot = panel.grab().toImage();
    // y 48 is the row just under the bar (28 + 20). At position 50 of 100 the fill ends near x
    // 335, so x 100 is filled and x 500 is empty.
    EXPECT_EQ(PixelAt(shot, 630, 35), QColor(0xBC, 0xBC, 0xBC));  // the vertical line
    EXPECT_EQ(PixelAt(shot, 100, 48), QColor(0xBC, 0xBC, 0xBC));  // the line under the bar
    EXPECT_EQ(PixelAt(shot, 100, 38), QColor(38, 160, 218));      // the filled half
    EXPECT_EQ(PixelAt(shot, 500, 38), QColor(Qt::white));         // the empty half
    EXPECT_EQ(PixelAt(shot, 10, 80), QColor(Qt::white));
    SaveScreenshot(panel, "recovering_panel");
}

}  // namespace
