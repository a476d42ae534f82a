// The window over a disk that fails as a damaged or unplugged one does: the memory card of
// fixtures/ as physical drive 0, read through the real disk device over a drive that stops
// responding or cannot read an area, scanned for lost files and for lost partitions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QtTest/QTest>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PageTestSupport.h"
#include "UiTestSupport.h"
#include "disk/CDevice.h"
#include "disk/DiskEntryRecord.h"
#include "disk/DiskEnumeration.h"
#include "disk/DiskImageFiles.h"
#include "disk/VolumeRecord.h"
#include "engine/model/CRootNode.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "platform/FaultyDisk.h"
#include "support/FaultyImageDrive.h"
#include "support/ScanStateReset.h"
#include "ui/app/CMainFrame.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CDiskListCtrl.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/controls/CProgressBar.h"
#include "ui/controls/DeviceListItemInfo.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/CSearchDlg.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

namespace {

namespace fs = std::filesystem;

const std::string kStopped = "The disk stopped responding. Check that it is still connected, then press Resume.";
const std::string kNotFound = "The disk was not found. Connect it, then press Resume.";
const char* ModeName(int mode) { return mode == 0 ? "lost files" : "lost partitions"; }
std::string ShotName(const std::string& what, int mode) {
    return "failing_disk_" + what + (mode == 0 ? "_files" : "_partitions");
}

// What a scan showed: the found-files page's trees, files and carved hits after a scan for
// lost files, the listed partitions after a search for lost partitions.
using Shown = std::vector<std::string>;

// The card opened as the program opens a disk, through a drive whose reads wait at a gate once
// they reach `gateSector`, until the gate opens: the test presses Pause while the scan is
// known to stand there.
class GatedCard : public CDevice {
public:
    GatedCard() : CDevice(0) {}
    std::atomic<uint64_t> gateSector{~uint64_t(0)};
    std::atomic<int> waiting{0};
    std::atomic<int> open{0};

protected:
    class Drive : public platform::DiskHandle {
    public:
        Drive(std::unique_ptr<platform::DiskHandle> real, GatedCard& card) : real_(std::move(real)), card_(card) {}
        int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
            platform::ReadFault fault;
            return ReadAtChecked(offset, buffer, length, fault, false);
        }
        int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, platform::ReadFault& fault,
                              bool fromDrive) override {
            if ((offset + length) / 512 > card_.gateSector.load()) {
                card_.waiting = 1;
                while (!card_.open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return real_->ReadAtChecked(offset, buffer, length, fault, fromDrive);
        }
        bool ReadsConcurrently() const override { return real_->ReadsConcurrently(); }
        bool QueryGeometry(platform::DiskGeometry& out) override { return real_->QueryGeometry(out); }
        bool QueryLengthBytes(uint64_t& out) override { return real_->QueryLengthBytes(out); }
        uint64_t ReadCapacity(int target) override { return real_->ReadCapacity(target); }

    private:
        std::unique_ptr<platform::DiskHandle> real_;
        GatedCard& card_;
    };
    std::unique_ptr<platform::DiskHandle> OpenHandle() override {
        std::unique_ptr<platform::DiskHandle> real = CDevice::OpenHandle();
        if (real == nullptr) return nullptr;
        return std::make_unique<Drive>(std::move(real), *this);
    }
};

class FailingDiskScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTestStateFolder("failingdisk");
        const std::vector<uint8_t> bytes = ReadGzFixture("ui/fixtures/photo_card.img.gz");
        ASSERT_FALSE(bytes.empty());
        cardImage = std::make_unique<TemporaryImageFile>(bytes);
        ASSERT_FALSE(cardImage->Path().empty());
    }
    void TearDown() override {
        CloseWindow();
        fs::remove_all(folder);
    }

    // A new window over the card as physical drive 0, opened anew as the real disk device
    // through a drive that `prepare` sets up to fail before its first read.
    void OpenWindow(const std::function<void(platform::FaultyDisk&)>& prepare = nullptr) {
        CloseWindow();
        ResetWindowState();
        ResetScanState();
        card = std::make_unique<FaultyImageDrive>(cardImage->Path());
        ASSERT_TRUE(card->Opened());
        if (prepare) prepare(card->Disk());
        frame = std::make_unique<CMainFrame>();
        frame->show();
        host = frame->View()->PageHost();
        QApplication::processEvents();
    }
    void CloseWindow() {
        WaitForStateSave();
        frame.reset();
        host = nullptr;
        card.reset();
        ui::ResetUiHooks();
        ClearDeviceLists();
        ResetScanState();
        ResetWindowState();
        ForgetTestDevices();
    }

    // Presses Scan on the card's row in `mode`: a partition row for lost files, a disk row
    // for lost partitions; the card opened as `opened` when given.
    void ScanTheCard(int mode, CDevice* opened = nullptr) {
        CDevice* disk = opened != nullptr ? opened : &card->device;
        DeviceListItemInfo row;
        row.name = "Card";
        if (mode == 0) {
            auto volume = std::make_shared<VolumeRecord>();
            volume->device = disk;
            volume->fileSystemKind = 2;
            volume->extents[0] = VolumeExtent{0, disk->GetSectorCount(), disk};
            row.kind = DeviceListItemInfo::kVolume;
            row.volume = volume;
        } else {
            row.kind = DeviceListItemInfo::kHardDisk;
            row.diskEntry = std::make_shared<DiskEntryRecord>();
            row.diskEntry->device = disk;
            row.diskEntry->disk = disk;
            std::snprintf(row.diskEntry->name, sizeof row.diskEntry->name, "Card");
        }
        ShowDeviceRow(*host, mode, row);
        host->OnNextButton();
    }

    // The page that shows the scan's result in `mode`, and its strip.
    int ResultPage(int mode) const { return mode == 0 ? CPagePlus::kFileFound : CPagePlus::kSelectPartition; }
    CSearchDlg* Strip(int mode) const {
        return mode == 0 ? host->FileFoundPage()->ScanStrip() : host->SelectPartitionPage()->ScanStrip();
    }
    Shown WhatWasShown(int mode) const {
        Shown shown;
        if (mode == 1) {
            for (const CSearchedPartitionInfo* row : host->SelectPartitionPage()->ListView()->Rows())
                shown.push_back(std::string(row->m_szName) + " type " + std::to_string(row->m_nFileSystemType) +
                                " at " + std::to_string(row->m_nFirstSector) + " size " + std::to_string(row->m_nSize));
            return shown;
        }
        CRootNode* root = host->FileFoundPage()->GetResultRoot();
        if (root == nullptr) return shown;
        for (CNode* child = root->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            shown.push_back(child->GetRecord() != nullptr ? child->GetRecord()->GetName() : "");
        RootStatistics stats;
        root->GetStatistics(&stats);
        shown.push_back("files " + std::to_string(stats.nFileCount));
        shown.push_back("hits " + std::to_string(host->DeviceListPage()->RawFileInfoList()->GetCount()));
        return shown;
    }

    // The scan paused with the strip over the result saying why (`said`), in words that fit
    // the strip before its Resume button and are drawn there.
    void ExpectStripSaysTheDiskStopped(int mode, const std::string& shot, const std::string& said = kStopped) {
        CDataBase* db = CDataBase::GetInstance();
        ASSERT_EQ(db->m_bScanSuspended.load(), 1);
        EXPECT_TRUE(host->DeviceListPage()->SearchMachine()->StoppedResponding());
        ASSERT_EQ(host->CurrentPage(), ResultPage(mode));
        CSearchDlg* strip = Strip(mode);
        ASSERT_NE(strip, nullptr);
        EXPECT_TRUE(strip->isVisible());
        EXPECT_EQ(strip->height(), 30);
        EXPECT_TRUE(strip->ResumeButton()->isVisible());
        EXPECT_FALSE(strip->Bar()->isVisible());
        auto* words = qobject_cast<QLabel*>(strip->Control(CSearchDlg::kIdInfo));
        ASSERT_NE(words, nullptr);
        EXPECT_TRUE(words->isVisible());
        EXPECT_EQ(words->text().toStdString(), said);
        const QRect place = words->geometry();
        EXPECT_GE(place.top(), 0);
        EXPECT_LE(place.bottom(), strip->height() - 1);
        EXPECT_LE(QFontMetrics(words->font()).horizontalAdvance(words->text()), place.width());
        EXPECT_LT(place.right(), strip->ResumeButton()->geometry().left());
        EXPECT_GE(place.left(), strip->Control(CSearchDlg::kIdPercent)->geometry().right());
        // The words are drawn in the info line's colour, at both ends of the line.
        const QImage image = strip->grab().toImage();
        auto inked = [&](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int y = place.top(); y <= place.bottom(); ++y)
                    if (PixelAt(image, x, y) == QColor(46, 105, 175)) return true;
            return false;
        };
        const int width = QFontMetrics(words->font()).horizontalAdvance(words->text());
        EXPECT_TRUE(inked(place.left(), place.left() + 20));
        EXPECT_TRUE(inked(place.left() + width - 20, place.left() + width));
        SaveScreenshot(*frame, shot);
    }

    fs::path folder;
    std::unique_ptr<CMainFrame> frame;
    Cpage* host = nullptr;
    std::unique_ptr<TemporaryImageFile> cardImage;
    std::unique_ptr<FaultyImageDrive> card;
    std::unique_ptr<GatedCard> gated;  // outlives the window that reads it
};

// The disk stops responding halfway: the scan pauses and shows what it found so far under the
// strip that says so. Resumed while the disk is no longer among the machine's disks, it
// pauses again and says the disk was not found; once the disk is back as a new device, in
// another place of the list, while the old handle never reads again, Resume finishes the
// scan with what a scan of a sound disk finds, and the strip and its words are gone.
TEST_F(FailingDiskScanTest, ADiskThatStopsRespondingPausesTheScanUntilResumed) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(ModeName(mode));
        CDataBase* db = CDataBase::GetInstance();
        OpenWindow();
        Shown sound;
        {
            ScriptedMessageBoxes none;
            ScanTheCard(mode);
            ASSERT_EQ(host->CurrentPage(), ResultPage(mode));
            ASSERT_EQ(db->m_bScanSuspended.load(), 0);
            sound = WhatWasShown(mode);
            ASSERT_GT(sound.size(), 1u);
            // The result page saves the scan in the background, reading the hooks' clock: the
            // save ends before the boxes put the hooks back.
            WaitForStateSave();
        }

        OpenWindow([](platform::FaultyDisk& drive) { drive.PullAtSector(16000, platform::ReadFault::kGone); });
        ScriptedMessageBoxes none;
        ScanTheCard(mode);
        ExpectStripSaysTheDiskStopped(mode, ShotName("stopped", mode));
        const uint64_t stoppedAt = db->m_nResumeBlock;
        EXPECT_GT(stoppedAt, 0u);
        EXPECT_LE(stoppedAt, 16u);
        const CSearchMachine* machine = host->DeviceListPage()->SearchMachine();
        WaitForStateSave();

        platform::DiskCatalog::ClearImages();  // the card is out of its reader
        Strip(mode)->ResumeButton()->click();
        ExpectStripSaysTheDiskStopped(mode, ShotName("not_found", mode), kNotFound);
        EXPECT_EQ(db->m_nResumeBlock.load(), stoppedAt);
        WaitForStateSave();

        const TemporaryImageFile otherDisk(std::vector<uint8_t>(512 * 64, 0x5A));
        platform::DiskCatalog::RegisterImage(otherDisk.Path(), 512);
        platform::DiskCatalog::RegisterImage(cardImage->Path(), 512);
        Strip(mode)->ResumeButton()->click();  // the old handle, never plugged back in, is let go
        EXPECT_EQ(card->device.GetDiskNumber(), 1);
        EXPECT_EQ(db->m_bScanSuspended.load(), 0);
        EXPECT_EQ(host->DeviceListPage()->SearchMachine(), machine);  // the same scan went on
        ASSERT_EQ(host->CurrentPage(), ResultPage(mode));
        EXPECT_EQ(Strip(mode), nullptr);
        EXPECT_EQ(WhatWasShown(mode), sound);
        SaveScreenshot(*frame, ShotName("resumed", mode));
        WaitForStateSave();  // the finished scan's save, before the boxes put the hooks back
    }
}

// The scan paused by the user at its fifth block, and another card put in the reader (another
// disk's bytes behind the card's sector 0), which the handle the scan holds reads now. Resume
// does not go on with it: the scan pauses again and says the disk was not found, on every
// press. With the card back in its reader, Resume ends the scan with what a scan of the card
// never paused shows.
TEST_F(FailingDiskScanTest, AnotherCardPutInTheReaderDuringAPauseIsNotScannedForTheCard) {
    const std::vector<uint8_t> cardBytes = ReadGzFixture("ui/fixtures/photo_card.img.gz");
    std::vector<uint8_t> otherBytes = ReadGzFixture("ui/fixtures/areas.img.gz");
    ASSERT_GE(otherBytes.size(), cardBytes.size());
    otherBytes.resize(cardBytes.size());
    std::copy(cardBytes.begin(), cardBytes.begin() + 512, otherBytes.begin());
    for (int mode : {0, 1}) {
        SCOPED_TRACE(ModeName(mode));
        CDataBase* db = CDataBase::GetInstance();
        OpenWindow();
        Shown sound;
        {
            ScriptedMessageBoxes none;
            ScanTheCard(mode);
            ASSERT_EQ(db->m_bScanSuspended.load(), 0);
            sound = WhatWasShown(mode);
            ASSERT_GT(sound.size(), 1u);
            WaitForStateSave();  // the finished scan's save, before the boxes put the hooks back
        }

        OpenWindow();
        gated = std::make_unique<GatedCard>();
        ASSERT_TRUE(gated->Open());
        gated->gateSector = 4000;
        {
            ScriptedMessageBoxes yes({ui::kIdYes});
            QTimer probe;
            probe.setInterval(1);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                CSearchDlg* panel = host->DeviceListPage()->SearchPanel();
                if (!gated->waiting.load() || panel == nullptr) return;
                probe.stop();
                panel->PauseButton()->click();
                gated->open = 1;
            });
            probe.start();
            ScanTheCard(mode, gated.get());
            ASSERT_EQ(yes.asked.size(), 1u);
            WaitForStateSave();  // the save made at the pause, before the boxes put the hooks back
        }
        ASSERT_EQ(db->m_bScanSuspended.load(), 1);
        ASSERT_FALSE(host->DeviceListPage()->SearchMachine()->StoppedResponding());
        const uint64_t pausedAt = db->m_nResumeBlock;
        EXPECT_GE(pausedAt, 3u);
        EXPECT_LE(pausedAt, 5u);
        ASSERT_EQ(host->CurrentPage(), ResultPage(mode));
        ASSERT_NE(Strip(mode), nullptr);
        const std::string savedPath = StateStatusBlock().saveName;
        const std::string savedAtPause = Slurp(savedPath);
        ASSERT_FALSE(savedAtPause.empty());

        PutCard(cardImage->Path(), otherBytes);
        for (int resume = 0; resume < 2; ++resume) {
            ScriptedMessageBoxes none;
            ASSERT_NE(Strip(mode), nullptr);
            Strip(mode)->ResumeButton()->click();
            ExpectStripSaysTheDiskStopped(mode, ShotName("other_card_after_pause", mode), kNotFound);
            EXPECT_EQ(db->m_nResumeBlock.load(), pausedAt);
            WaitForStateSave();
            // The files listed without the card lack its partitions: the lost-file scan's save
            // made at the pause, which holds them, is kept as it is.
            if (mode == 0) {
                EXPECT_EQ(Slurp(savedPath), savedAtPause);
            }
        }

        PutCard(cardImage->Path(), cardBytes);
        {
            ScriptedMessageBoxes none;
            ASSERT_NE(Strip(mode), nullptr);
            Strip(mode)->ResumeButton()->click();
            WaitForStateSave();  // the finished scan's save, before the boxes put the hooks back
        }
        EXPECT_EQ(db->m_bScanSuspended.load(), 0);
        ASSERT_EQ(host->CurrentPage(), ResultPage(mode));
        EXPECT_EQ(Strip(mode), nullptr);
        EXPECT_EQ(WhatWasShown(mode), sound);
        SaveScreenshot(*frame, ShotName("card_back_after_pause", mode));
        CloseWindow();
    }
}

// The card found by a search for lost partitions stops responding while the ticked partition's
// files are listed: the window asks to check it and list them again, and once it is back in
// the found-files page shows what it shows for a card that never stopped. A card back as a
// new device, its old handle never reading again, is found in its new place; while it is not
// there, the window asks again.
TEST_F(FailingDiskScanTest, FilesListedWhileTheDiskStopsAreListedAgainOnceItIsBack) {
    const std::string listAgain =
        "The disk stopped responding while its files were listed. Check that it is still connected, then press Yes "
        "to list them again.";
    enum class Pull { kNone, kBackInItsReader, kBackAsANewDevice };
    Shown whole;
    for (Pull pull : {Pull::kNone, Pull::kBackInItsReader, Pull::kBackAsANewDevice}) {
        SCOPED_TRACE(int(pull));
        const bool pulled = pull != Pull::kNone;
        OpenWindow();
        {
            ScriptedMessageBoxes none;
            ScanTheCard(1);
            WaitForStateSave();  // the finished search's save, before the boxes put the hooks back
        }
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
        CDiskListCtrlPlus* found = host->SelectPartitionPage()->ListView();
        const std::vector<CSearchedPartitionInfo*> rows = found->Rows();
        size_t row = 0;
        while (row < rows.size() && rows[row]->m_nFileSystemType == CSearchMachine::kRawFileSystem) ++row;
        ASSERT_LT(row, rows.size());
        QTest::mouseClick(found->viewport(), Qt::LeftButton, Qt::NoModifier, found->StateIconRect(int(row)).center());

        std::vector<std::string> asked;
        const TemporaryImageFile otherDisk(std::vector<uint8_t>(512 * 64, 0x5A));
        ui::Hooks().messageBox = [&](const std::string& text, const std::string&, int flags) {
            asked.push_back(text);
            EXPECT_EQ(flags & ui::kMbYesNo, ui::kMbYesNo);
            if (pull == Pull::kBackInItsReader) {
                card->Disk().PlugBackIn();
            } else if (asked.size() == 1) {
                platform::DiskCatalog::ClearImages();  // the card is out of its reader
            } else {
                platform::DiskCatalog::RegisterImage(otherDisk.Path(), 512);
                platform::DiskCatalog::RegisterImage(cardImage->Path(), 512);
            }
            return ui::kIdYes;
        };
        // The next read pulls the card: the first of the tree's build.
        if (pulled) card->Disk().PullAtSector(0, platform::ReadFault::kGone);
        host->OnNextButton();
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
        const Shown shown = WhatWasShown(0);
        if (!pulled) {
            whole = shown;
            EXPECT_TRUE(asked.empty());
            ASSERT_GT(whole.size(), 2u);
        } else {
            const size_t times = pull == Pull::kBackAsANewDevice ? 2 : 1;
            EXPECT_EQ(asked, std::vector<std::string>(times, listAgain));
            EXPECT_EQ(shown, whole);
        }
        if (pull == Pull::kBackAsANewDevice) {
            EXPECT_EQ(card->device.GetDiskNumber(), 1);
        }
        ui::ResetUiHooks();
    }
}

// A search for lost partitions paused by a pull is saved again while the card is out and the
// disk after it has moved into its place in the list; once the card is back, in another
// place, the newest saved scan resumes from Scan Result List onto it.
TEST_F(FailingDiskScanTest, AScanSavedWhileTheDiskIsOutResumesFromTheSavedListOnceItIsBack) {
    CDataBase* db = CDataBase::GetInstance();
    OpenWindow([](platform::FaultyDisk& drive) { drive.PullAtSector(16000, platform::ReadFault::kGone); });
    {
        ScriptedMessageBoxes none;
        ScanTheCard(1);
        ExpectStripSaysTheDiskStopped(1, ShotName("stopped_before_save", 1));
        WaitForStateSave();
        const TemporaryImageFile otherDisk(std::vector<uint8_t>(512 * 64, 0x5A));
        platform::DiskCatalog::ClearImages();
        platform::DiskCatalog::RegisterImage(otherDisk.Path(), 512);  // now disk 0
        Strip(1)->ResumeButton()->click();
        ExpectStripSaysTheDiskStopped(1, ShotName("saved_while_out", 1), kNotFound);
        WaitForStateSave();
        ASSERT_EQ(StateStatusBlock().saveResult.load(), 1);

        platform::DiskCatalog::RegisterImage(cardImage->Path(), 512);  // back as disk 1
        ScriptedMessageBoxes home({ui::kIdYes, ui::kIdYes});
        host->OnHomeButton();
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kScanMode);
        host->ScanModePage()->OnScanResultList();
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
        ASSERT_GE(host->PartitionList()->GetRowCount(), 1);
        host->PartitionList()->SelectRow(0);  // the newest
        ScriptedMessageBoxes boxes({ui::kIdOk});
        host->Button(Cpage::kResume)->click();
        EXPECT_TRUE(boxes.asked.empty()) << (boxes.asked.empty() ? "" : boxes.asked[0]);
        const DiskEntryRecord* resumed = host->DeviceListPage()->ResumedDisk();
        ASSERT_NE(resumed, nullptr);
        ASSERT_NE(resumed->disk, nullptr);
        EXPECT_EQ(resumed->disk->GetDiskNumber(), 1);
        EXPECT_EQ(db->m_pCurrentDevice, resumed->device);
    }
}

// A scan over an area that cannot be read ends with the result shown, then a message that
// says how much of the disk could not be read.
TEST_F(FailingDiskScanTest, AnUnreadableAreaIsToldOnceTheResultIsShown) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(ModeName(mode));
        CDataBase* db = CDataBase::GetInstance();
        OpenWindow([](platform::FaultyDisk& drive) { drive.AddBadArea(20000, 2048); });
        ScriptedMessageBoxes boxes({ui::kIdOk});
        // The page on show when the message came, and the window then.
        int pageAtMessage = -1;
        const auto answer = ui::Hooks().messageBox;
        ui::Hooks().messageBox = [&, answer](const std::string& text, const std::string& caption, int flags) {
            pageAtMessage = host->CurrentPage();
            SaveScreenshot(*frame, ShotName("unreadable", mode));
            return answer(text, caption, flags);
        };
        ScanTheCard(mode);
        EXPECT_EQ(db->m_bScanSuspended.load(), 0);
        EXPECT_EQ(host->DeviceListPage()->SearchMachine()->UnreadableSectors(), 2048u);
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0],
                  "2,048 sectors (1048.58 KB) of the disk could not be read. Files that lay there may be missing or "
                  "incomplete.|Orvane Photo Recovery");
        EXPECT_EQ(boxes.LastFlags(), ui::kMbOk | ui::kMbIconExclamation);
        EXPECT_EQ(pageAtMessage, ResultPage(mode));
        EXPECT_EQ(host->CurrentPage(), ResultPage(mode));
        EXPECT_EQ(Strip(mode), nullptr);
        EXPECT_GT(WhatWasShown(mode).size(), 1u);
        WaitForStateSave();  // the finished scan's save, before the boxes put the hooks back
    }
}

}  // namespace
