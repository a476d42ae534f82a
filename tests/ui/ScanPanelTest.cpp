#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "UiTestSupport.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/FatImages.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/GatedDevice.h"
#include "support/MemoryImageDevice.h"
#include "support/RecordingController.h"
#include "support/ScanStateReset.h"
#include "ui/app/Resources.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CProgressBar.h"
#include "ui/pages/CSearchDlg.h"

namespace {


// What a scan found: its carved hits and its ranked candidates.
using Hit = std::tuple<uint64_t, uint64_t, uint32_t>;
using Candidate = std::tuple<uint32_t, uint64_t, uint64_t, uint64_t>;
struct ScanResult {
    std::vector<Hit> hits;
    std::vector<Candidate> candidates;
    bool operator==(const ScanResult& other) const { return hits == other.hits && candidates == other.candidates; }
};

// The controllers of a scan of a 512-byte-sector device as the device-list page makes them,
// with a recorder in front that notes every block the scan hands out.
struct PanelScan {
    explicit PanelScan(IDevice& device) {
        recorder.kind = IFileSystemSearchController::kFat;
        for (IFileSystemSearchController* c :
             std::initializer_list<IFileSystemSearchController*>{&recorder, &fat, &ntfs, &raw}) {
            c->SetRawFileInfoList(&hits);
            machine.AddController(c);
        }
        machine.SetDevice(&device);
        machine.SetRawFileInfoList(&hits);
    }
    ScanResult Result() const {
        ScanResult result;
        for (const CRawFileInfo* hit : hits.GetHits())
            result.hits.emplace_back(hit->m_nFirstSector, hit->m_nSize, hit->m_nTypeId);
        for (const auto& c : CDataBase::GetInstance()->m_FoundPartitions)
            result.candidates.emplace_back(c->m_nFileSystemType, c->m_nVolumeStart, c->m_nSize, c->m_nScore);
        return result;
    }
    RecordingController recorder;
    CFATSearchController fat;
    CNTFSSearchController ntfs;
    CRAWSearchController raw;
    CRawFileInfoList hits;
    CSearchMachine machine;
};

class ScanPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        ResetScanState();
        CDataBase* db = CDataBase::GetInstance();
        db->m_strCurrentDeviceName = "Card(20.00 MB)";
        db->m_nSearchDlgLayout = CSearchDlg::kFullScan;
        ui::Hooks().tickCount = [this] { return clock.load(); };
        image = fattest::LoadImage("fat16");
        ASSERT_FALSE(image.empty());
    }
    void TearDown() override {
        ui::ResetUiHooks();
        ResetScanState();
        ResetWindowState();
    }

    std::unique_ptr<CSearchDlg> MakePanel() {
        auto panel = std::make_unique<CSearchDlg>();
        panel->resize(700, 400);
        panel->show();
        QApplication::processEvents();
        return panel;
    }

    // Runs the scan with `panel`; `act` runs on the window thread once the scan stands at
    // the device's gate, and the gate opens after it.
    void RunScan(PanelScan& scan, GatedDevice& device, CSearchDlg& panel, const std::function<void()>& act = {}) {
        QTimer probe;
        if (act) {
            probe.setInterval(1);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                if (!device.waiting.load()) return;
                probe.stop();
                act();
                device.open = 1;
            });
            probe.start();
        }
        panel.SetTotal(device.GetSectorCount());
        ASSERT_EQ(scan.machine.StartSearch(&panel, ScanRange{}), 1);
    }

    ScanResult UninterruptedResult() {
        GatedDevice device(image, 512);
        PanelScan scan(device);
        auto panel = MakePanel();
        RunScan(scan, device, *panel);
        ScanResult result = scan.Result();
        ResetScanState();
        return result;
    }

    std::atomic<uint32_t> clock{5000};
    std::vector<uint8_t> image;
};

TEST_F(ScanPanelTest, ProgressScaleKeepsTheBarWithinAThousandSteps) {
    struct Case { uint64_t min, max, scale; };
    for (const Case& c : {Case{0, 1000, 1}, Case{0, 1001, 10}, Case{0, 123456789, 1000000}, Case{0, 0, 1},
                          Case{5, 3, 1}, Case{0, ~uint64_t(0), 100000000000000000ull}})
        EXPECT_EQ(CSearchDlg::ComputeProgressScale(c.min, c.max), c.scale) << c.max;
    auto panel = MakePanel();
    panel->SetRange(0, 123456789);
    int lower = -1, upper = -1;
    panel->Bar()->GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 123);
}

TEST_F(ScanPanelTest, RemainingTimeTexts) {
    EXPECT_EQ(CSearchDlg::RemainingTimeText(0), "Remaining time:  calculating...");
    EXPECT_EQ(CSearchDlg::RemainingTimeText(90 * 60000), "Remaining time: more than 1 hour");
    EXPECT_EQ(CSearchDlg::RemainingTimeText(3 * 3600000 + 5), "Remaining time: more than 3 hours");
    EXPECT_EQ(CSearchDlg::RemainingTimeText(90000), "Remaining time: about  1  minutes");
    EXPECT_EQ(CSearchDlg::RemainingTimeText(30000), "Remaining time:   less than 1 minute");
}

TEST_F(ScanPanelTest, RemainingTimeFromAnInjectedClock) {
    auto panel = MakePanel();
    CDataBase::GetInstance()->m_nProgressRange = 1000;
    panel->SetRange(0, 1000);  // starts the clock at 5000
    panel->UpdateProgress(0, 1);
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdRemaining), "Remaining time:  calculating...");
    struct Step { uint32_t at; uint64_t position; const char* text; uint32_t ms; };
    // 10 s for 100 of 1000 steps: 90 s left; 10 s for 250: 30 s; 1 h for 400: 90 min.
    for (const Step& s : {Step{15000, 100, "Remaining time: about  1  minutes", 90000},
                          Step{15000, 250, "Remaining time:   less than 1 minute", 30000},
                          Step{3605000, 400, "Remaining time: more than 1 hour", 5400000}}) {
        clock = s.at;
        panel->UpdateProgress(s.position, 1);
        EXPECT_EQ(panel->RemainingMs(), s.ms);
        EXPECT_EQ(panel->ControlText(CSearchDlg::kIdRemaining).toStdString(), s.text);
    }
    // Without force, a report within a second of the last refresh changes nothing.
    clock = clock + 500;
    panel->UpdateProgress(900, 0);
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdPercent), "40%");
    clock = clock + 600;
    panel->UpdateProgress(900, 0);
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdPercent), "90%");
}

// The return pass's share grows the range while the run goes on: a pause asked stays asked,
// and the estimate keeps this run's speed over the larger rest (10 s for 100 blocks, then
// 1,900 of 2,000 left: 190 s), where a new run would start calculating again.
TEST_F(ScanPanelTest, ARangeThatGrowsKeepsTheRun) {
    auto panel = MakePanel();
    CDataBase* db = CDataBase::GetInstance();
    db->m_nProgressRange = 1000;
    panel->SetRange(0, 1000);  // starts the clock at 5000
    panel->UpdateProgress(0, 1);
    panel->SetPaused(true);
    db->m_nProgressRange = 2000;
    panel->ResizeRange(2000);
    EXPECT_TRUE(panel->IsPaused());
    panel->SetPaused(false);
    clock = 15000;
    panel->UpdateProgress(100, 1);
    EXPECT_EQ(panel->RemainingMs(), 190000u);
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdPercent), "5%");
    int lower = -1, upper = -1;
    panel->Bar()->GetRange(lower, upper);
    EXPECT_EQ(upper, 200);  // 2,000 blocks in steps of 10
    EXPECT_EQ(panel->Bar()->GetPos(), 10);
}

TEST_F(ScanPanelTest, ScannedSectorsAndPercentage) {
    CDataBase* db = CDataBase::GetInstance();
    auto panel = MakePanel();
    struct Case { uint64_t total, range, position; const char* scanned; const char* percent; };
    const uint64_t huge = 5ull << 32;  // a 10 TiB disk of 512-byte sectors
    for (const Case& c : {Case{2500, 3, 3, "2500 / 2500", "100%"}, Case{2500, 3, 2, "1998 / 2500", "66%"},
                          Case{2500, 3, 0, "0 / 2500", "0%"},
                          // A device of no sectors: nothing to divide by.
                          Case{0, 0, 0, "0 / 0", "0%"}, Case{10, 1, 1u << 31, "10 / 10", "2147483647%"},
                          Case{huge, 25769804, 21474837, "21453362163 / 21474836480", "83%"}}) {
        db->m_nProgressRange = c.range;
        panel->SetTotal(c.total);
        panel->SetRange(0, c.range);
        panel->UpdateProgress(c.position, 1);
        EXPECT_EQ(panel->ControlText(CSearchDlg::kIdScanned).toStdString(), c.scanned);
        EXPECT_EQ(panel->ControlText(CSearchDlg::kIdPercent).toStdString(), c.percent);
        EXPECT_EQ(panel->ControlText(CSearchDlg::kIdTotal).toStdString(), std::to_string(c.total));
    }
}

TEST_F(ScanPanelTest, CountersAndInfoLine) {
    CDataBase* db = CDataBase::GetInstance();
    auto panel = MakePanel();
    db->m_nFoundPhotos = 7;
    db->m_nFoundJpg = 4;
    db->m_nFoundBmp = 1;
    db->m_nFoundPng = 1;
    db->m_nFoundGif = (1ull << 32) + 1;  // the low 32 bits
    db->m_nFoundCameraRaw = 0;
    std::thread worker([&] { panel->SetInfoText("Building the tree..."); });
    ui::JoinPumping(worker);
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdInfo), "Building the tree...");
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdAllCount), "7");
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdJpgCount), "4");
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdGifCount), "1");
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdRawCount), "0");
    for (auto* counter : {&db->m_nFoundPhotos, &db->m_nFoundJpg, &db->m_nFoundBmp, &db->m_nFoundPng,
                          &db->m_nFoundGif})
        *counter = 0;
}

// Every layout places the bar, the texts and the buttons where it should; a screenshot each.
TEST_F(ScanPanelTest, Layouts) {
    CDataBase* db = CDataBase::GetInstance();
    db->m_nProgressRange = 120;
    db->m_nFoundPhotos = 12;
    db->m_nFoundJpg = 9;
    db->m_nFoundPng = 3;
    auto panel = MakePanel();
    panel->SetTotal(100000);
    panel->SetRange(0, 120);
    panel->UpdateProgress(0, 1);  // the run's first report starts the estimate's clock
    clock = 15000;
    panel->UpdateProgress(48, 1);
    panel->SetInfoText("Card(20.00 MB)");
    struct Expect { int layout; QRect bar; bool resume, pause, cancel, percent; };
    const int w = 700;
    for (const Expect& e : {Expect{3, QRect(20, 52, w - 200, 20), false, true, true, true},
                            Expect{2, QRect(60, 8, w - 160, 15), true, false, false, true},
                            Expect{1, QRect(20, 30, w - 40, 20), false, false, false, false},
                            Expect{0, QRect(20, 30, w - 40, 20), false, false, false, false},
                            Expect{4, QRect(20, 30, w - 40, 20), false, false, false, false}}) {
        db->m_nSearchDlgLayout = e.layout;
        panel->resize(w, e.layout == 2 ? 30 : 400);
        panel->OnSize();
        QApplication::processEvents();
        SCOPED_TRACE(e.layout);
        EXPECT_EQ(panel->Bar()->geometry(), e.bar);
        EXPECT_EQ(panel->ResumeButton()->isVisible(), e.resume);
        EXPECT_EQ(panel->PauseButton()->isVisible(), e.pause);
        EXPECT_EQ(panel->CancelButton()->isVisible(), e.cancel);
        EXPECT_EQ(panel->Control(CSearchDlg::kIdPercent)->isVisible(), e.percent);
        const QImage shot = panel->grab().toImage();
        const QColor background = e.layout == 2 ? QColor(238, 238, 238) : QColor(Qt::white);
        EXPECT_EQ(PixelAt(shot, w - 2, shot.height() - 2), background);
        SaveScreenshot(*panel, "scan_panel_layout_" + std::to_string(e.layout));
        if (e.layout == 3) {
            EXPECT_EQ(panel->PauseButton()->pos(), QPoint(w - 85, 52));
            EXPECT_EQ(panel->CancelButton()->pos(), QPoint(w - 165, 52));
            EXPECT_EQ(panel->Control(CSearchDlg::kIdInfo)->geometry(), QRect(20, 30, 500, 20));
            EXPECT_EQ(panel->Control(CSearchDlg::kIdScanned)->geometry(), QRect(20, 80, 200, 20));
            EXPECT_EQ(panel->Control(CSearchDlg::kIdJpgPicture)->geometry(), QRect(180, 210, 32, 32));
            EXPECT_EQ(panel->ControlText(CSearchDlg::kIdPercent), "40%");
            EXPECT_EQ(panel->ControlText(CSearchDlg::kIdScanned), "47952 / 100000");
            EXPECT_EQ(panel->ControlText(CSearchDlg::kIdJpgCount), "9");
            EXPECT_EQ(PixelAt(shot, w - 180, 60), QColor(191, 191, 191));  // the bar's right edge
        }
        if (e.layout == 2) {
            EXPECT_EQ(panel->ResumeButton()->pos(), QPoint(w - 85, 5));
        }
        if (e.layout == 1) {
            EXPECT_EQ(panel->Control(CSearchDlg::kIdInfo)->geometry(), QRect(20, 2, 500, 20));
        }
    }
    panel->ShowCounters(false);
    EXPECT_FALSE(panel->Control(CSearchDlg::kIdInfo)->isVisible());
    EXPECT_FALSE(panel->Control(CSearchDlg::kIdGifPicture)->isVisible());
    db->m_nFoundPhotos = 0;
    db->m_nFoundJpg = 0;
    db->m_nFoundPng = 0;
}

// The type pictures beside the counts keep their badges inside their 32 pixels with a margin
// at the right and at the foot, and each badge keeps its word clear of its own end. The
// screenshot shows the pictures and their counts three times their size.
TEST_F(ScanPanelTest, TheTypeBadgesStayInsideTheirPictures) {
    const int pictures[] = {CSearchDlg::kIdAllPicture, CSearchDlg::kIdBmpPicture, CSearchDlg::kIdJpgPicture,
                            CSearchDlg::kIdPngPicture, CSearchDlg::kIdTiffPicture, CSearchDlg::kIdGifPicture};
    auto panel = MakePanel();
    for (int id : pictures) {
        SCOPED_TRACE(id);
        const QPixmap pixmap = qobject_cast<QLabel*>(panel->Control(id))->pixmap();
        const QImage picture = pixmap.toImage();
        ASSERT_EQ(picture.size(), QSize(32, 32));
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(PixelAt(picture, 31, i), QColor(Qt::white)) << "right edge, row " << i;
            EXPECT_EQ(PixelAt(picture, i, 31), QColor(Qt::white)) << "foot, column " << i;
        }
        // Row by row through the badge from the right: past the white margin, at least two
        // pixels of the badge's colour before its word (or before the badge's other end).
        for (int y = 22; y <= 28; ++y) {
            int x = 31;
            while (x > 0 && PixelAt(picture, x, y).lightness() > 240) --x;
            const int end = x;
            while (x > 0 && PixelAt(picture, x, y).lightness() < 200) --x;
            EXPECT_GE(end - x, 2) << "row " << y;
        }
    }
    CDataBase* db = CDataBase::GetInstance();
    db->m_nFoundPhotos = 1234;
    db->m_nFoundJpg = 1000;
    db->m_nFoundBmp = 34;
    db->m_nFoundPng = 120;
    db->m_nFoundCameraRaw = 60;
    db->m_nFoundGif = 20;
    panel->RefreshCounters();
    const QImage badges = panel->grab(QRect(170, 120, 150, 250)).toImage();
    const QString folder = QString::fromStdString(UiOutputDir() + "/screenshots");
    QDir().mkpath(folder);
    badges.scaled(badges.size() * 3).save(folder + QStringLiteral("/scan_panel_badges.png"));
    for (auto* counter : {&db->m_nFoundPhotos, &db->m_nFoundJpg, &db->m_nFoundBmp, &db->m_nFoundPng,
                          &db->m_nFoundCameraRaw, &db->m_nFoundGif})
        *counter = 0;
}

// The six counts beside the type pictures are drawn in one font: the same number inks the
// same pixels in each of them. The screenshot shows the pictures and their counts twice
// their size.
TEST_F(ScanPanelTest, TheSixCountsAreDrawnInOneFont) {
    CDataBase* db = CDataBase::GetInstance();
    const std::vector<std::atomic<uint64_t>*> counters = {&db->m_nFoundPhotos, &db->m_nFoundBmp,
                                                          &db->m_nFoundJpg,    &db->m_nFoundPng,
                                                          &db->m_nFoundCameraRaw, &db->m_nFoundGif};
    for (std::atomic<uint64_t>* counter : counters) *counter = 8046;
    auto panel = MakePanel();
    panel->RefreshCounters();
    QApplication::processEvents();
    const QImage shot = panel->grab().toImage();
    // The dark pixels of a count, cut to where they are.
    const auto ink = [&](int id) {
        const QRect place = panel->Control(id)->geometry();
        QRect inked;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x)
                if (PixelAt(shot, x, y).lightness() < 160) inked |= QRect(x, y, 1, 1);
        return shot.copy(inked);
    };
    const int counts[] = {CSearchDlg::kIdAllCount, CSearchDlg::kIdBmpCount, CSearchDlg::kIdJpgCount,
                          CSearchDlg::kIdPngCount, CSearchDlg::kIdRawCount, CSearchDlg::kIdGifCount};
    const QImage all = ink(CSearchDlg::kIdAllCount);
    ASSERT_FALSE(all.isNull());
    EXPECT_EQ(panel->Control(CSearchDlg::kIdAllCount)->font().pixelSize(), ui::MakeFont("Arial", 16, 400).pixelSize());
    for (int id : counts) {
        SCOPED_TRACE(id);
        EXPECT_EQ(panel->ControlText(id), "8046");
        EXPECT_EQ(panel->Control(id)->font(), panel->Control(CSearchDlg::kIdAllCount)->font());
        const QImage count = ink(id);
        EXPECT_EQ(count.size(), all.size());
        EXPECT_EQ(count, all);
    }
    const QImage shown = panel->grab(QRect(170, 120, 150, 250)).toImage();
    const QString folder = QString::fromStdString(UiOutputDir() + "/screenshots");
    QDir().mkpath(folder);
    shown.scaled(shown.size() * 2).save(folder + QStringLiteral("/scan_panel_counts.png"));
    for (std::atomic<uint64_t>* counter : counters) *counter = 0;
}

// A strip with a notice shows the words in its bar's place; the panel laid out for any other
// layout, as the select-partition page reuses its strip to open partitions, shows its bar and
// its info line as without the notice.
TEST_F(ScanPanelTest, AStripNoticeTakesTheBarsPlaceInTheStripOnly) {
    const std::string notice = "The disk stopped responding. Check that it is still connected, then press Resume.";
    auto panel = MakePanel();
    CDataBase* db = CDataBase::GetInstance();
    db->m_nSearchDlgLayout = CSearchDlg::kStrip;
    panel->resize(740, 30);
    panel->ShowCounters(false);
    panel->SetStripNotice(notice);
    QWidget* info = panel->Control(CSearchDlg::kIdInfo);
    EXPECT_FALSE(panel->Bar()->isVisible());
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->geometry(), QRect(60, 6, 580, 20));
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdInfo).toStdString(), notice);
    // No bar edge is drawn where the bar is not.
    EXPECT_NE(PixelAt(panel->grab().toImage(), 640, 15), QColor(191, 191, 191));

    db->m_nSearchDlgLayout = CSearchDlg::kQuickScan;
    panel->resize(740, 400);
    panel->OnSize();
    panel->SetInfoText("Opening the partitions...");
    EXPECT_TRUE(panel->Bar()->isVisible());
    EXPECT_EQ(info->geometry(), QRect(20, 2, 500, 20));
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdInfo).toStdString(), "Opening the partitions...");
    EXPECT_TRUE(info->font().bold());
    EXPECT_EQ(info->font().pixelSize(), ui::MakeFont("Arial", 16, 700).pixelSize());

    db->m_nSearchDlgLayout = CSearchDlg::kStrip;
    panel->resize(740, 30);
    panel->SetStripNotice("");
    EXPECT_TRUE(panel->Bar()->isVisible());
    EXPECT_EQ(panel->Bar()->geometry(), QRect(60, 8, 580, 15));
}

// The scan runs on the machine's thread over a FAT image and reports through the panel; the
// window thread keeps pumping and every widget call happens on it.
TEST_F(ScanPanelTest, RealScanReportsThroughThePanel) {
    GatedDevice device(image, 512);
    PanelScan scan(device);
    auto panel = MakePanel();
    clock = 100000;
    RunScan(scan, device, *panel);
    const ScanResult result = scan.Result();
    ASSERT_FALSE(result.hits.empty());
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(std::get<0>(result.candidates.front()), 2u);  // FAT16
    const int blocks = int((device.GetSectorCount() + 999) / 1000);
    EXPECT_EQ(scan.recorder.blocks.size(), size_t(blocks));
    // The clock stands still: every report comes at the tick of the last refresh and refreshes.
    const uint64_t last = uint64_t(blocks - 1);
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdScanned).toStdString(),
              std::to_string(last * 999) + " / " + std::to_string(device.GetSectorCount()));
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdPercent).toStdString(),
              std::to_string(last * 100 / (blocks + blocks / 5)) + "%");
    EXPECT_EQ(panel->Bar()->GetPos(), int(last));
    EXPECT_TRUE(panel->PauseButton()->isEnabled());
}

// Pausing stops the scan before its next block; the same machine resumed with a new panel
// starts at that block and ends with what an uninterrupted scan finds.
TEST_F(ScanPanelTest, PauseAnsweredYesResumesWhereItStopped) {
    const ScanResult expected = UninterruptedResult();
    GatedDevice device(image, 512);
    device.gateSector = 12000;
    PanelScan scan(device);
    ScriptedMessageBoxes boxes({ui::kIdYes});
    {
        auto panel = MakePanel();
        RunScan(scan, device, *panel, [&] { panel->PauseButton()->click(); });
        EXPECT_EQ(boxes.asked, std::vector<std::string>{"Do you want to pause the searching?|Searching"});
        EXPECT_EQ(boxes.LastFlags(), ui::kMbYesNo | ui::kMbIconQuestion);
        EXPECT_FALSE(panel->PauseButton()->isEnabled());
        EXPECT_FALSE(panel->CancelButton()->isEnabled());
    }
    CDataBase* db = CDataBase::GetInstance();
    ASSERT_EQ(db->m_bScanSuspended.load(), 1);
    const uint64_t resumeBlock = db->m_nResumeBlock;
    EXPECT_GT(resumeBlock, 0u);
    EXPECT_LT(resumeBlock, 16u);
    EXPECT_EQ(db->m_nScannedSectors.load(), resumeBlock * 1000);
    ASSERT_EQ(scan.recorder.blocks.size(), resumeBlock);

    auto panel = MakePanel();
    RunScan(scan, device, *panel);
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_EQ(db->m_nResumeBlock.load(), 0u);
    ASSERT_GT(scan.recorder.blocks.size(), resumeBlock);
    EXPECT_EQ(scan.recorder.blocks[resumeBlock].first, resumeBlock * 1000);
    EXPECT_EQ(scan.recorder.blocks.size(), size_t((device.GetSectorCount() + 999) / 1000));
    EXPECT_EQ(scan.recorder.suspendedAtReset, (std::vector<int>{0, 1}));
    EXPECT_EQ(scan.Result(), expected);
}

// A controller in whose hands every block takes ten seconds of the panel's clock: a disk
// read at one speed, before a pause and after it.
class TenSecondsPerBlock : public RecordingController {
public:
    explicit TenSecondsPerBlock(std::atomic<uint32_t>& clock) : clock_(clock) { kind = kFat; }
    int ExamineSectors(const unsigned char* buffer, uint64_t first, uint64_t count,
                       SearchSnapshotInfo* snapshot) override {
        clock_ += 10000;
        return RecordingController::ExamineSectors(buffer, first, count, snapshot);
    }

private:
    std::atomic<uint32_t>& clock_;
};

// The estimate is worked out from the blocks scanned since the run began: after a pause and
// Resume at the same speed it goes on from what it said before, where a clock started again
// against the whole way from block 0 would say a fraction of it.
TEST_F(ScanPanelTest, TheEstimateAfterResumeGoesOnAtTheSameSpeed) {
    GatedDevice device(image, 512);
    device.gateSector = 12000;
    PanelScan scan(device);
    TenSecondsPerBlock stopwatch(clock);
    scan.machine.AddController(&stopwatch);
    scan.machine.SetProcessors(1);
    ScriptedMessageBoxes boxes({ui::kIdYes});
    CDataBase* db = CDataBase::GetInstance();
    auto panel = MakePanel();
    // What the panel says while the scan stands at the gate: the block it reported last
    // and its estimate then.
    struct Seen { int block = -1; uint32_t remainingMs = 0; std::string text; };
    auto look = [&] {
        return Seen{panel->Bar()->GetPos(), panel->RemainingMs(),
                    panel->ControlText(CSearchDlg::kIdRemaining).toStdString()};
    };
    Seen before, after;
    RunScan(scan, device, *panel, [&] {
        before = look();
        panel->PauseButton()->click();
    });
    ASSERT_EQ(db->m_bScanSuspended.load(), 1);
    const uint64_t resumeBlock = db->m_nResumeBlock;
    const int64_t range = int64_t(db->m_nProgressRange.load());
    ASSERT_LT(int64_t(resumeBlock) + 4, int64_t(db->m_nScanBlocks.load()));

    // Resumed after a long pause, with the same panel, as the scan page does.
    clock = clock + 3600000;
    device.waiting = 0;
    device.open = 0;
    device.gateSector = (resumeBlock + 3) * 1000;
    RunScan(scan, device, *panel, [&] { after = look(); });
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    ASSERT_GT(before.block, 0);
    ASSERT_GT(after.block, int(resumeBlock));

    // Ten seconds a block: the estimate is ten seconds for each step left.
    EXPECT_EQ(int64_t(before.remainingMs), 10000 * (range - before.block)) << before.text;
    EXPECT_EQ(int64_t(after.remainingMs), 10000 * (range - after.block)) << after.text;
    EXPECT_LT(after.remainingMs, 2 * before.remainingMs) << before.text << " / " << after.text;
    EXPECT_GT(2 * after.remainingMs, before.remainingMs) << before.text << " / " << after.text;
    EXPECT_EQ(after.text, CSearchDlg::RemainingTimeText(after.remainingMs));
    EXPECT_NE(after.text, "Remaining time:   less than 1 minute");
}

// A controller in whose hands each block takes the time `msFor` gives it on the panel's
// clock; as each block begins it notes the estimate the panel then stands at.
class TimedBlocks : public RecordingController {
public:
    TimedBlocks(std::atomic<uint32_t>& clock, CSearchDlg*& panel) : clock_(clock), panel_(panel) { kind = kFat; }
    int ExamineSectors(const unsigned char* buffer, uint64_t first, uint64_t count,
                       SearchSnapshotInfo* snapshot) override {
        if (panel_ != nullptr) seen.emplace_back(first / 1000, panel_->RemainingMs());
        clock_ += msFor(first / 1000);
        return RecordingController::ExamineSectors(buffer, first, count, snapshot);
    }
    std::function<uint32_t(uint64_t block)> msFor = [](uint64_t) { return 10000u; };
    std::vector<std::pair<uint64_t, uint32_t>> seen;  // block, estimate when it began

private:
    std::atomic<uint32_t>& clock_;
    CSearchDlg*& panel_;
};

// After a pause, the first block of the resumed run comes slowly (the disk is found again, a
// slow area is searched): until the run has scanned enough to tell its own speed, the estimate
// goes on at the speed measured before the pause, whether the run reports to the same panel
// (as the lost-partition page does) or to a new one (as the lost-file page does).
TEST_F(ScanPanelTest, TheEstimateAfterResumeGoesOnAtTheSpeedBeforeThePause) {
    for (bool newPanel : {false, true}) {
        SCOPED_TRACE(newPanel ? "new panel" : "same panel");
        ResetScanState();
        clock = 5000;
        ui::Hooks().tickCount = [this] { return clock.load(); };  // the last round's boxes reset the hooks
        GatedDevice device(image, 512);
        device.gateSector = 12000;
        PanelScan scan(device);
        CSearchDlg* current = nullptr;
        TimedBlocks timed(clock, current);
        scan.machine.AddController(&timed);
        scan.machine.SetProcessors(1);
        ScriptedMessageBoxes boxes({ui::kIdYes});
        CDataBase* db = CDataBase::GetInstance();
        auto panel = MakePanel();
        current = panel.get();
        uint32_t before = 0;
        int beforeBlock = -1;
        RunScan(scan, device, *panel, [&] {
            before = panel->RemainingMs();
            beforeBlock = panel->Bar()->GetPos();

            panel->PauseButton()->click();
        });
        ASSERT_EQ(db->m_bScanSuspended.load(), 1);
        const uint64_t resumeBlock = db->m_nResumeBlock;
        const int64_t range = int64_t(db->m_nProgressRange.load());
        ASSERT_EQ(int64_t(before), 10000 * (range - beforeBlock));

        // Resumed after a long pause; its first block takes ten minutes.
        clock = clock + 3600000;
        std::unique_ptr<CSearchDlg> resumed = newPanel ? MakePanel() : nullptr;
        CSearchDlg& after = newPanel ? *resumed : *panel;
        current = &after;
        timed.seen.clear();
        timed.msFor = [resumeBlock](uint64_t block) { return block == resumeBlock ? 600000u : 10000u; };
        after.ShowProgressMade();  // as the page does before the run starts
        EXPECT_EQ(after.ControlText(CSearchDlg::kIdRemaining).toStdString(),
                  CSearchDlg::RemainingTimeText(uint32_t(10000 * (range - int64_t(resumeBlock)))));
        device.open = 1;
        RunScan(scan, device, after);
        EXPECT_EQ(db->m_bScanSuspended.load(), 0);
        ASSERT_GT(timed.seen.size(), 10u);
        // Every estimate, from the one shown at Resume on: within a factor of two of what the
        // speed before the pause gives for the blocks then left.
        for (const auto& [block, ms] : timed.seen) {
            const int64_t atOldSpeed = 10000 * (range - int64_t(block) + 1);
            EXPECT_LT(int64_t(ms), 2 * atOldSpeed) << "block " << block;
            EXPECT_GT(2 * int64_t(ms), atOldSpeed) << "block " << block;
        }
        EXPECT_LT(timed.seen.front().second, 2 * before);
        EXPECT_GT(2 * timed.seen.front().second, before);
    }
}

// The machine's reports as straight calls, on a range of 5000 blocks, so that the bar moves
// one step every ten blocks: a new scan at one block a second gives no figure before it has
// scanned enough to tell its speed, then the right one. Resumed one block short of a step of
// the bar, with a slow first block and a burst of three after it, the estimate stays within a
// factor of two of the one before, where a speed taken from the first step would be a tenth.
TEST_F(ScanPanelTest, AnEstimateComesFromEnoughOfTheRunNeverFromItsFirstBlocks) {
    CDataBase* db = CDataBase::GetInstance();
    const uint64_t range = 5000;
    db->m_nProgressRange = range;
    auto panel = MakePanel();
    panel->SetTotal(range * 1000);
    panel->SetRange(0, range);
    clock = 0;
    for (uint64_t block = 0; block <= 408; ++block) {
        clock = clock + 1000;
        panel->UpdateProgress(block, 0);
        const uint32_t expected = block < 8 ? 0u : uint32_t(1000 * (range - block));
        ASSERT_EQ(panel->RemainingMs(), expected) << block;
        ASSERT_EQ(panel->ControlText(CSearchDlg::kIdRemaining).toStdString(), CSearchDlg::RemainingTimeText(expected));
    }
    const uint32_t before = panel->RemainingMs();
    db->m_bScanSuspended = 1;  // paused before block 409
    db->m_nResumeBlock = 409;
    panel->ShowPaused();

    clock = clock + 3600000;  // a long pause
    auto resumed = MakePanel();
    resumed->SetTotal(range * 1000);
    resumed->ShowProgressMade();
    EXPECT_EQ(resumed->RemainingMs(), uint32_t(1000 * (range - 409)));
    EXPECT_EQ(resumed->ControlText(CSearchDlg::kIdScanned).toStdString(), "408591 / 5000000");
    EXPECT_EQ(resumed->ControlText(CSearchDlg::kIdPercent).toStdString(), "8%");
    EXPECT_EQ(resumed->Bar()->GetPos(), 40);
    resumed->SetRange(0, range);  // the machine's run begins
    db->m_bScanSuspended = 0;
    std::vector<std::pair<uint64_t, uint32_t>> steps = {{409, 60000}, {410, 100}, {411, 100}, {412, 100}};
    for (uint64_t block = 413; block < 460; ++block) steps.emplace_back(block, 1000);
    for (const auto& [block, ms] : steps) {
        clock = clock + ms;
        resumed->UpdateProgress(block, 0);
        const int64_t atOldSpeed = 1000 * int64_t(range - block);
        EXPECT_LT(int64_t(resumed->RemainingMs()), 2 * atOldSpeed) << block;
        EXPECT_GT(2 * int64_t(resumed->RemainingMs()), atOldSpeed) << block;
    }
    EXPECT_GT(2 * resumed->RemainingMs(), before);
}

// The panel texts change at most once a second. A report held back by that, with no other
// after it while a slow area is searched, is shown once the second is over: the blocks
// scanned, the percentage and the photos found, not what stood a second before.
TEST_F(ScanPanelTest, AReportHeldBackByTheOnceASecondRefreshIsShownWhenTheSecondIsOver) {
    CDataBase* db = CDataBase::GetInstance();
    db->m_nProgressRange = 100;
    auto panel = MakePanel();
    panel->SetTotal(100000);
    panel->SetRange(0, 100);
    clock = 10000;
    panel->UpdateProgress(0, 1);
    ASSERT_EQ(panel->ControlText(CSearchDlg::kIdScanned).toStdString(), "0 / 100000");
    db->m_nFoundPhotos = 9;
    db->m_nFoundJpg = 9;
    for (uint64_t block = 1; block <= 7; ++block) {
        clock = clock + 100;
        panel->UpdateProgress(block, 0);
    }
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdScanned).toStdString(), "0 / 100000");  // held back
    clock = clock + 1000;  // a slow area: no report
    for (int waited = 0; waited < 10000 && panel->ControlText(CSearchDlg::kIdScanned) == "0 / 100000"; waited += 10)
        QTest::qWait(10);
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdScanned).toStdString(), "6993 / 100000");
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdPercent).toStdString(), "7%");
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdAllCount).toStdString(), "9");
    EXPECT_EQ(panel->ControlText(CSearchDlg::kIdJpgCount).toStdString(), "9");
    EXPECT_EQ(panel->Bar()->GetPos(), 7);
    db->m_nFoundPhotos = 0;
    db->m_nFoundJpg = 0;
}

TEST_F(ScanPanelTest, CancelAndPauseAnsweredNoLeaveTheScanRunning) {
    const ScanResult expected = UninterruptedResult();
    GatedDevice device(image, 512);
    device.gateSector = 12000;
    PanelScan scan(device);
    ScriptedMessageBoxes boxes({ui::kIdNo, ui::kIdNo});
    auto panel = MakePanel();
    bool enabledAfter = false;
    RunScan(scan, device, *panel, [&] {
        panel->CancelButton()->click();
        panel->PauseButton()->click();
        enabledAfter = panel->PauseButton()->isEnabled() && panel->CancelButton()->isEnabled();
    });
    EXPECT_EQ(boxes.asked, (std::vector<std::string>{
                               "Do you want to cancel the scanning and return to the previous page ?|Searching",
                               "Do you want to pause the searching?|Searching"}));
    EXPECT_TRUE(enabledAfter);
    EXPECT_EQ(CDataBase::GetInstance()->m_bSearchCancelled.load(), 0);
    EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 0);
    EXPECT_EQ(scan.Result(), expected);
}

TEST_F(ScanPanelTest, CancelAnsweredYesStopsTheScanAndCollectsNothing) {
    GatedDevice device(image, 512);
    device.gateSector = 12000;
    PanelScan scan(device);
    ScriptedMessageBoxes boxes({ui::kIdYes});
    auto panel = MakePanel();
    RunScan(scan, device, *panel, [&] { panel->CancelButton()->click(); });
    CDataBase* db = CDataBase::GetInstance();
    EXPECT_EQ(db->m_bSearchCancelled.load(), 1);
    EXPECT_TRUE(db->m_FoundPartitions.empty());
    EXPECT_LT(scan.recorder.blocks.size(), 16u);
    EXPECT_FALSE(panel->PauseButton()->isEnabled());
    EXPECT_FALSE(panel->CancelButton()->isEnabled());
    // The next run starts with both requests clear.
    panel->SetRange(0, 10);
    EXPECT_FALSE(panel->IsCancelled());
    EXPECT_FALSE(panel->IsPaused());
}

// Enter and Escape on a focused panel button act as Space: the button's own question comes.
TEST_F(ScanPanelTest, EnterAndEscapeActAsSpace) {
    ScriptedMessageBoxes boxes({ui::kIdNo, ui::kIdNo});
    auto panel = MakePanel();
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(panel->PauseButton(), &press);
        QApplication::sendEvent(panel->PauseButton(), &release);
    }
    EXPECT_EQ(boxes.asked.size(), 2u);
    EXPECT_TRUE(panel->isVisible());
}

// A tree builder on the window thread keeps the window alive through the panel; on a worker
// the panel has nothing of that thread's own to pump.
TEST_F(ScanPanelTest, PumpingServesTheWindowThreadOnly) {
    auto panel = MakePanel();
    bool served = false;
    QMetaObject::invokeMethod(qApp, [&served] { served = true; }, Qt::QueuedConnection);
    std::thread worker([&] { panel->PumpMessages(); });
    worker.join();  // no event handled there, and none waited for
    EXPECT_FALSE(served);
    panel->PumpMessages();
    EXPECT_TRUE(served);
}

}  // namespace
