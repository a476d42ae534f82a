// The window while the thumbnail worker stands in a read that does not come back: a memory
// card scanned through the device list, its photos shown as thumbnails, and every later read
// of the card held at a gate. Back, Home, a change of tab and closing the window answer while
// the gate is still closed; the pages show what they should; the card, which only the
// window's lists held, stays alive until the worker is back from its read and is freed then;
// no temporary copy is left.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "disk/CDataBase.h"
#include "disk/VolumeRecord.h"
#include "support/GatedDevice.h"
#include "ui/PageTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/app/CMainFrame.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CTabCtrlPlus.h"
#include "ui/controls/CTempPathNameSignle.h"
#include "ui/controls/CThumbnailWorker.h"
#include "ui/controls/DeviceListItemInfo.h"
#include "ui/controls/ScannedCardTestSupport.h"
#include "ui/controls/CButtonEx.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/Cpage.h"

namespace {

namespace fs = std::filesystem;
using panetest::PumpUntil;

// Opens the gate once `limit` has passed, or when it goes: a window that waits for the held
// read would otherwise wait for ever. A test that finds the gate still closed after acting
// knows the window did not wait.
class GateDeadline {
public:
    GateDeadline(GatedDevice& gate, std::chrono::seconds limit)
        : thread_([this, &gate, limit] {
              const auto until = std::chrono::steady_clock::now() + limit;
              while (!done_ && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              gate.open = 1;
          }) {}
    ~GateDeadline() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class ThumbnailStallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        ResetScanState();
        folder = MakeTestStateFolder("thumbstall");
        liveNames = CTempPathNameSignle::GetInstance().CountLiveNames();
    }
    void TearDown() override {
        if (gate != nullptr) gate->open = 1;
        frame.reset();
        CThumbnailWorker::JoinStoppedWorkers();
        WaitForStateSave();
        ui::ResetUiHooks();
        ResetScanState();
        ResetWindowState();
        ForgetTestDevices();
        fs::remove_all(folder);
    }

    Cpage& Host() const { return *frame->View()->PageHost(); }

    // Scans the card through the device list (lost-file recovery), shows the photos of
    // 100CAMERA as thumbnails in the Path tab and holds every later read of the card at the
    // gate, until the Path pane's worker stands in one.
    void ShowPhotosWithTheReadHeld() {
        frame = std::make_unique<CMainFrame>();
        frame->show();
        auto card = std::make_shared<GatedDevice>(panetest::LoadCardImage(), 512);
        ASSERT_GT(card->GetSectorCount(), 0u);
        gate = card.get();
        cardAlive = card;
        {
            DeviceListItemInfo row;
            row.kind = DeviceListItemInfo::kVolume;
            row.name = "(FAT16)PHOTOCARD";
            row.volume = std::make_shared<VolumeRecord>();
            row.volume->device = card.get();
            row.volume->extents[0] = VolumeExtent{0, card->GetSectorCount(), card.get()};
            // Only the volume record holds the card, as the window's own listing does.
            row.volume->owned.push_back(std::move(card));
            CDataBase::GetInstance()->m_nBytesPerSector = 512;
            ShowDeviceRow(Host(), 0, row);
        }
        Host().Button(Cpage::kScan)->click();
        ASSERT_EQ(Host().CurrentPage(), CPagePlus::kFileFound);
        WaitForStateSave();  // the background save of the result reads the card too
        found = Host().FileFoundPage();
        CRootNode* root = found->GetResultRoot();
        ASSERT_NE(root, nullptr);
        CNode* photos = FindNamed(root, "100CAMERA");
        ASSERT_NE(photos, nullptr);
        pane = found->Pane(CFileFoundPage::kPathTab);
        gate->gateSector = 0;
        pane->ShowThumbnailView();
        pane->ShowFolderOf(root, photos, 1);
        ASSERT_TRUE(PumpUntil([&] { return gate->waiting.load() != 0 && pane->Worker().IsBusy(); },
                              std::chrono::seconds(10)));
    }

    // Opens the gate and waits until the worker is back and its copy is gone.
    void ReleaseTheRead() {
        gate->open = 1;
        EXPECT_TRUE(PumpUntil([&] { return CTempPathNameSignle::GetInstance().CountLiveNames() == liveNames; },
                              std::chrono::seconds(10)));
    }

    fs::path folder;
    size_t liveNames = 0;
    std::unique_ptr<CMainFrame> frame;
    GatedDevice* gate = nullptr;
    std::weak_ptr<GatedDevice> cardAlive;
    CFileFoundPage* found = nullptr;
    CFileNodeList* pane = nullptr;
};

TEST_F(ThumbnailStallTest, BackAnswersAtOnceAndTheDeviceListShows) {
    ShowPhotosWithTheReadHeld();
    {
        GateDeadline deadline(*gate, std::chrono::seconds(5));
        ScriptedMessageBoxes boxes({ui::kIdYes});
        Host().Button(Cpage::kBack)->click();
        EXPECT_EQ(gate->open.load(), 0) << "Back waited for the held read";
        EXPECT_EQ(boxes.asked,
                  std::vector<std::string>{"Are you sure of abandoning these searched files?|Orvane Photo Recovery"});
    }
    EXPECT_EQ(Host().CurrentPage(), CPagePlus::kDeviceList);
    EXPECT_EQ(found->GetResultRoot(), nullptr);
    EXPECT_EQ(pane->RowCount(), 0);
    EXPECT_FALSE(pane->Worker().IsBusy());
    for (Cpage::HostButton button : {Cpage::kScan, Cpage::kBack, Cpage::kHome, Cpage::kRefresh})
        EXPECT_TRUE(Host().Button(button)->isVisible()) << button;
    EXPECT_FALSE(Host().Button(Cpage::kRecover)->isVisible());
    EXPECT_FALSE(Host().PartitionList()->isHidden());
    ReleaseTheRead();
    EXPECT_FALSE(cardAlive.expired());  // the device list still holds the card
}

TEST_F(ThumbnailStallTest, HomeAnswersAtOnceAndTheCardGoesOnlyWhenTheWorkerIsBack) {
    ShowPhotosWithTheReadHeld();
    {
        GateDeadline deadline(*gate, std::chrono::seconds(5));
        ScriptedMessageBoxes boxes({ui::kIdYes});
        Host().Button(Cpage::kHome)->click();
        EXPECT_EQ(gate->open.load(), 0) << "Home waited for the held read";
        EXPECT_EQ(boxes.asked, std::vector<std::string>{"Did you want to return to main page?|Orvane Photo Recovery"});
        EXPECT_EQ(Host().CurrentPage(), CPagePlus::kScanMode);
        EXPECT_EQ(found->GetResultRoot(), nullptr);
        for (Cpage::HostButton button : {Cpage::kScan, Cpage::kBack, Cpage::kHome, Cpage::kRecover, Cpage::kResume})
            EXPECT_FALSE(Host().Button(button)->isVisible()) << button;
        // Home let go of every list and selection that held the card; the worker's read
        // still needs it.
        EXPECT_EQ(Host().PartitionList()->GetRowCount(), 0);
        EXPECT_FALSE(cardAlive.expired());
    }
    ReleaseTheRead();
    EXPECT_TRUE(PumpUntil([&] { return cardAlive.expired(); }, std::chrono::seconds(10)));
    gate = nullptr;
}

TEST_F(ThumbnailStallTest, ATabChangeCancelsTheHiddenPanesExtractions) {
    ShowPhotosWithTheReadHeld();
    ASSERT_FALSE(pane->Worker().QueuedRows().empty());  // more photos wait behind the held one
    const int rows = pane->RowCount();
    CFileNodeList* type = found->Pane(CFileFoundPage::kTypeTab);
    {
        GateDeadline deadline(*gate, std::chrono::seconds(5));
        found->TabStrip()->SelectTab(CFileFoundPage::kTypeTab);
        found->OnSwitchView();
        EXPECT_EQ(gate->open.load(), 0) << "the tab change waited for the held read";
    }
    EXPECT_EQ(found->CurrentPane(), type);
    EXPECT_TRUE(type->isVisible());
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(type->GetViewKind(), CFileNodeList::kThumbnailView);
    // The Path pane asks for nothing more, and what it was making is thrown away.
    EXPECT_TRUE(pane->Worker().QueuedRows().empty());
    EXPECT_FALSE(pane->Worker().IsBusy());
    EXPECT_EQ(pane->RowCount(), rows);  // its rows stay, for when the tab comes back
    ReleaseTheRead();
    QApplication::processEvents();
    for (int row = 0; row < rows; ++row) EXPECT_FALSE(pane->ThumbnailDone(pane->NodeAt(row))) << row;
}

TEST_F(ThumbnailStallTest, ClosingTheWindowAnswersAtOnceAndFreesTheCardWhenTheWorkerIsBack) {
    ShowPhotosWithTheReadHeld();
    {
        GateDeadline deadline(*gate, std::chrono::seconds(5));
        ScriptedMessageBoxes boxes({ui::kIdYes});
        EXPECT_TRUE(frame->close());
        EXPECT_EQ(boxes.asked, std::vector<std::string>{"Did you want to exit?|Orvane Photo Recovery"});
        EXPECT_FALSE(frame->isVisible());
        // The window goes with its pages, panes and lists, as at the program's end.
        frame.reset();
        EXPECT_EQ(gate->open.load(), 0) << "closing the window waited for the held read";
        EXPECT_FALSE(cardAlive.expired());
    }
    ReleaseTheRead();
    CThumbnailWorker::JoinStoppedWorkers();
    EXPECT_TRUE(cardAlive.expired());
    gate = nullptr;
}

}  // namespace
