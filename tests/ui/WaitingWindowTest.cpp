// The window while it waits for a job (a listing, a scan, the probing and opening of lost
// partitions, a saved scan's load, a recovery, a preview copy, the end of a background save):
// Home pressed, or the window closed, at the moment the job's worker is held, each answered
// Yes. Home starts nothing; closing asks the job to stop and closes the window once the job
// has ended. Either way the window ends in the state the job leaves, with that page's buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PageTestSupport.h"
#include "UiTestSupport.h"
#include "disk/DiskEntryRecord.h"
#include "disk/DiskEnumeration.h"
#include "disk/VolumeRecord.h"
#include "engine/fat/FatImages.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/ntfs/NtfsImages.h"
#include "engine/recover/RecoverTestSupport.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/GatedDevice.h"
#include "support/ScanStateReset.h"
#include "ui/app/CMainFrame.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CDiskListCtrl.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/DeviceListItemInfo.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"
#include "ui/preview/CFilePreViewDlg.h"

namespace {

namespace fs = std::filesystem;

const std::string kHomeQuestion = "Did you want to return to main page?|Orvane Photo Recovery";
const std::string kExitQuestion = "Did you want to exit?|Orvane Photo Recovery";

// A scan-mode page whose device listing stops, once armed, between the disks and the volumes.
class GatedListing : public CScanModeSelectPage {
public:
    std::atomic<int> armed{0};
    std::atomic<int> waiting{0};
    std::atomic<int> open{0};

protected:
    void EnumerateDevices() override {
        EnumeratePhysicalDisks();
        if (armed.load()) {
            waiting = 1;
            while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EnumerateVolumes();
    }
};

// What is done at the worst moment.
enum class Act { kHome, kClose };
const Act kActs[] = {Act::kHome, Act::kClose};
const char* Name(Act act) { return act == Act::kHome ? "Home" : "close"; }

class WaitingWindowTest : public ::testing::Test {
protected:
    void SetUp() override { folder = MakeTestStateFolder("waitingwindow"); }
    void TearDown() override {
        CloseWindow();
        platform::DiskCatalog::ClearImages();
        fs::remove_all(folder);
    }

    // A new main window with the usual pages, or the given scan-mode page.
    void OpenWindow(CScanModeSelectPage* scanMode = nullptr) {
        CloseWindow();
        ResetWindowState();
        ResetScanState();
        StateStatusBlock().nameMade = 0;
        frame = std::make_unique<CMainFrame>(std::array<CPagePlus*, 4>{scanMode, nullptr, nullptr, nullptr});
        frame->show();
        host = frame->View()->PageHost();
        QApplication::processEvents();
    }
    void CloseWindow() {
        WaitForStateSave();
        boxes.reset();
        frame.reset();
        host = nullptr;
        ui::ResetUiHooks();
        ClearDeviceLists();
        ResetScanState();
        ResetWindowState();
        ForgetTestDevices();
    }

    // Presses Home or closes the window once `gate` holds the worker, answering Yes.
    template <class Gate>
    void ActAtTheGate(Gate& gate, Act act) {
        CloseGate(gate);
        ActOnceAtTheGate(gate, act);
    }
    // Before the job starts: a read reaching the gate from now on waits there.
    template <class Gate>
    static void CloseGate(Gate& gate) {
        gate.waiting = 0;
        gate.open = 0;
    }
    // The act, once a read stands at the gate, which was closed before the job started.
    template <class Gate>
    void ActOnceAtTheGate(Gate& gate, Act act) {
        acted = false;
        probe.disconnect();
        ActAtGate(probe, gate, [this, act] {
            acted = true;
            if (act == Act::kHome)
                host->OnHomeButton();
            else
                closedAtOnce = frame->close();
        });
    }

    // What the window did once the job ended: Home asked nothing and left it open; closing
    // asked once, waited for the job and then closed the window.
    void ExpectTheActAnswered(Act act) {
        ASSERT_TRUE(acted) << Name(act);
        if (act == Act::kHome) {
            EXPECT_TRUE(boxes->asked.empty() || boxes->asked.front() != kHomeQuestion) << "Home started a reset";
            EXPECT_TRUE(frame->isVisible());
            return;
        }
        EXPECT_FALSE(closedAtOnce) << "the window closed under the job";
        ASSERT_FALSE(boxes->asked.empty());
        EXPECT_EQ(boxes->asked.front(), kExitQuestion);
        EXPECT_TRUE(frame->isVisible()) << "closed before the handler waiting for the job had returned";
        WaitForStateSave();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_FALSE(frame->isVisible()) << "the window did not close once the job had ended";
        EXPECT_EQ(std::count(boxes->asked.begin(), boxes->asked.end(), kExitQuestion), 1);
    }

    // The boxes of the last round put the hooks back first.
    void AnswerYes() {
        boxes.reset();
        boxes = std::make_unique<ScriptedMessageBoxes>(std::deque<int>(4, ui::kIdYes));
    }

    std::set<Cpage::HostButton> VisibleButtons() const {
        std::set<Cpage::HostButton> shown;
        for (int b = 0; b < Cpage::kButtonCount; ++b)
            if (host->Button(Cpage::HostButton(b))->isVisible()) shown.insert(Cpage::HostButton(b));
        return shown;
    }
    void ExpectFoundFilesPage() {
        EXPECT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
        EXPECT_NE(host->FileFoundPage()->GetResultRoot(), nullptr);
        EXPECT_EQ(VisibleButtons(),
                  (std::set<Cpage::HostButton>{Cpage::kRecover, Cpage::kBack, Cpage::kHome, Cpage::kSupport}));
    }

    // The card: a FAT16 image behind a gate, as one volume record over the whole of it.
    void MakeCard() {
        card = std::make_shared<GatedDevice>(fattest::LoadImage("fat16"), 512);
    }
    std::shared_ptr<VolumeRecord> CardVolume() const {
        auto volume = std::make_shared<VolumeRecord>();
        volume->device = card.get();
        volume->fileSystemKind = 2;
        volume->extents[0] = VolumeExtent{0, card->GetSectorCount(), card.get()};
        volume->owned = {card};
        return volume;
    }
    // Scans the card in scan mode 0, the gate open, onto the found-files page; the
    // background save of the result has ended.
    void ScanTheCard() {
        DeviceListItemInfo row;
        row.kind = DeviceListItemInfo::kVolume;
        row.name = "Card";
        row.volume = CardVolume();
        CDataBase::GetInstance()->m_VolumeList = {row.volume};
        card->gateSector = ~uint64_t(0);
        ShowDeviceRow(*host, 0, row);
        host->OnNextButton();
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
        WaitForStateSave();
    }
    // From now on every read of the card waits at the gate.
    void HoldEveryRead() { card->gateSector = 0; }
    // A new window with the card scanned, then a background save of its result started
    // with every read of the card held.
    void StartAHeldSaveOfTheScannedCard() {
        OpenWindow();
        MakeCard();
        ScanTheCard();
        HoldEveryRead();
        CloseGate(*card);  // before the save starts: it may reach the gate at once
        StateStatusBlock().nameMade = 0;
        StartSaveStates(host->FileFoundPage());
    }

    fs::path folder;
    std::unique_ptr<CMainFrame> frame;
    Cpage* host = nullptr;
    std::shared_ptr<GatedDevice> card;
    std::unique_ptr<ScriptedMessageBoxes> boxes;
    QTimer probe;
    bool acted = false;
    bool closedAtOnce = false;
};

// The scan: Home starts nothing and the result is shown; closing cancels the scan, the
// device list comes back with its buttons and the window closes.
TEST_F(WaitingWindowTest, TheScan) {
    for (Act act : kActs) {
        SCOPED_TRACE(Name(act));
        OpenWindow();
        MakeCard();
        DeviceListItemInfo row;
        row.kind = DeviceListItemInfo::kVolume;
        row.name = "Card";
        row.volume = CardVolume();
        card->gateSector = 10000;
        ShowDeviceRow(*host, 0, row);
        AnswerYes();
        ActAtTheGate(*card, act);
        host->OnNextButton();
        if (act == Act::kHome) {
            ExpectFoundFilesPage();
        } else {
            EXPECT_EQ(CDataBase::GetInstance()->m_bSearchCancelled.load(), 1);
            EXPECT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
            EXPECT_FALSE(host->PartitionList()->isHidden());
            EXPECT_EQ(host->FileFoundPage()->GetResultRoot(), nullptr);
            EXPECT_EQ(VisibleButtons(), (std::set<Cpage::HostButton>{Cpage::kScan, Cpage::kBack, Cpage::kRefresh,
                                                                      Cpage::kHome, Cpage::kSupport}));
        }
        ExpectTheActAnswered(act);
    }
}

// A saved lost-file scan loading, held while it matches its volume's disk: the volume
// records the load compares stay alive, and the loaded result is shown.
TEST_F(WaitingWindowTest, TheLoadOfASavedScan) {
    OpenWindow();
    MakeCard();
    ScanTheCard();
    const std::string saved = StateStatusBlock().saveName;
    ASSERT_FALSE(saved.empty());
    for (Act act : kActs) {
        SCOPED_TRACE(Name(act));
        OpenWindow();
        // The listing's records are the load's only hold on them.
        CDataBase::GetInstance()->m_VolumeList = {CardVolume()};
        DeviceListItemInfo row;
        row.kind = DeviceListItemInfo::kSavedScan;
        row.name = "Card";
        row.savedKind = 0;
        row.path = saved;
        ShowDeviceRow(*host, 2, row);
        EXPECT_TRUE(host->Button(Cpage::kHome)->isVisible());
        HoldEveryRead();
        AnswerYes();
        bool homeShown = true;
        ActAtTheGate(*card, act);
        QObject::connect(&probe, &QTimer::timeout, [&] { homeShown = host->Button(Cpage::kHome)->isVisible(); });
        host->OnNextButton();
        EXPECT_FALSE(homeShown) << "Home is offered while the scan loads";
        ExpectFoundFilesPage();
        EXPECT_EQ(CDataBase::GetInstance()->m_pCurrentDevice, card.get());
        ExpectTheActAnswered(act);
    }
}

// Refresh on the device list, held between the disks and the volumes: Home is not offered
// and starts nothing, the list is filled again; closing waits for the listing.
TEST_F(WaitingWindowTest, TheDeviceListingOfRefresh) {
    for (Act act : kActs) {
        SCOPED_TRACE(Name(act));
        auto* listing = new GatedListing;
        OpenWindow(listing);
        RegisteredImage image("fat/fixtures/mbr", folder, 512);
        listing->OnLostFileRecovery();
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
        const int rows = host->PartitionList()->GetRowCount();
        ASSERT_GT(rows, 0);
        listing->armed = 1;
        AnswerYes();
        bool homeShown = true;
        ActAtTheGate(*listing, act);
        QObject::connect(&probe, &QTimer::timeout, [&] { homeShown = host->Button(Cpage::kHome)->isVisible(); });
        host->OnRefreshButton();
        EXPECT_FALSE(homeShown);
        EXPECT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
        EXPECT_EQ(host->PartitionList()->GetRowCount(), rows);
        EXPECT_EQ(host->m_ListedVolumes.size(), CDataBase::GetInstance()->m_VolumeList.size());
        EXPECT_EQ(VisibleButtons(), (std::set<Cpage::HostButton>{Cpage::kRefresh, Cpage::kScan, Cpage::kBack,
                                                                  Cpage::kHome, Cpage::kSupport}));
        ExpectTheActAnswered(act);
    }
}

// The lost partitions of a wiped disk: their probing and, once ticked, their opening, each
// held at the disk's first read.
TEST_F(WaitingWindowTest, TheProbingAndOpeningOfLostPartitions) {
    const std::vector<uint8_t> wiped = Gunzip(std::string(OPR_TEST_DATA_DIR) + "/ui/pages/fixtures/lost_partitions.img.gz");
    ASSERT_FALSE(wiped.empty());
    for (bool opening : {false, true}) {
        for (Act act : kActs) {
            SCOPED_TRACE(std::string(opening ? "opening, " : "probing, ") + Name(act));
            OpenWindow();
            card = std::make_shared<GatedDevice>(wiped, 512);
            DeviceListItemInfo row;
            row.kind = DeviceListItemInfo::kHardDisk;
            row.name = "Wiped disk";
            row.diskEntry = std::make_shared<DiskEntryRecord>();
            row.diskEntry->device = card.get();
            ShowDeviceRow(*host, 1, row);
            host->OnNextButton();
            ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
            WaitForStateSave();
            CSelectPartitionPage* select = host->SelectPartitionPage();
            const int listed = select->ListView()->GetItemCount();
            ASSERT_GT(listed, 1);
            HoldEveryRead();
            AnswerYes();
            ActAtTheGate(*card, act);
            if (!opening) {
                select->ListFoundPartitions();
                EXPECT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
                EXPECT_FALSE(select->IsListing());
                if (act == Act::kHome) {
                    EXPECT_EQ(select->ListView()->GetItemCount(), listed);
                }
                EXPECT_EQ(VisibleButtons(), (std::set<Cpage::HostButton>{Cpage::kScan, Cpage::kBack, Cpage::kHome,
                                                                          Cpage::kSupport}));
            } else {
                for (CSearchedPartitionInfo* candidate : select->ListView()->Rows()) candidate->m_nCheckState = 2;
                host->OnNextButton();
                if (act == Act::kHome) ExpectFoundFilesPage();
                // Closing stops the opening: what it opened is shown, or the list again.
                if (host->CurrentPage() == CPagePlus::kFileFound)
                    EXPECT_NE(host->FileFoundPage()->GetResultRoot(), nullptr);
                else
                    EXPECT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
            }
            ExpectTheActAnswered(act);
        }
    }
}

// The recovery of every found file, held at its first read: Home starts nothing and the
// files are written; closing cancels the recovery. The page keeps its result and buttons.
TEST_F(WaitingWindowTest, TheRecovery) {
    for (Act act : kActs) {
        SCOPED_TRACE(Name(act));
        OpenWindow();
        MakeCard();
        ScanTheCard();
        CFileFoundPage* found = host->FileFoundPage();
        CRootNode* root = found->GetResultRoot();
        root->SetSubtreeCheck(root, nullptr, iFileInformation::kChecked);
        found->UpdateStatusText();
        recover_test::ScratchFolder target;
        HoldEveryRead();
        AnswerYes();
        ui::Hooks().pickFolder = [&](const std::string&) { return target.Path().string(); };
        ActAtTheGate(*card, act);
        host->OnNextButton();  // Recover
        ExpectFoundFilesPage();
        EXPECT_EQ(found->GetResultRoot(), root);
        EXPECT_EQ(found->RecoveryPanel(), nullptr);
        if (act == Act::kHome) {
            int written = 0;
            for (const auto& entry : fs::recursive_directory_iterator(target.Path() / "Recovered Files"))
                written += entry.is_regular_file();
            EXPECT_GT(written, 0);
        }
        ExpectTheActAnswered(act);
    }
}

// The copy of a file for its preview, held at its first read.
TEST_F(WaitingWindowTest, ThePreviewCopy) {
    for (Act act : kActs) {
        SCOPED_TRACE(Name(act));
        OpenWindow();
        MakeCard();
        ScanTheCard();
        CFileFoundPage* found = host->FileFoundPage();
        CNode* file = nullptr;
        WalkPreOrder(found->GetResultRoot(), [&](CNode* node) {
            CNode* parent = node->GetParent();
            if (file == nullptr && !IsFolderNode(node) && parent != nullptr && parent->GetParent() != nullptr)
                file = node;
            return file == nullptr;
        });
        ASSERT_NE(file, nullptr);
        CFileNodeList* pane = found->Pane(CFileFoundPage::kPathTab);
        pane->ShowListView();
        pane->ShowFolder(file->GetParent());
        QAbstractItemView* view = pane->GetCurrentView();
        view->selectionModel()->select(view->model()->index(pane->RowOf(file), 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        bool previewed = false;
        found->SetPreviewHook([&](CFilePreViewDlg& dialog) {
            previewed = true;
            QTimer::singleShot(0, &dialog, [&dialog] { dialog.accept(); });
        });
        HoldEveryRead();
        AnswerYes();
        ActAtTheGate(*card, act);
        found->PreviewFocusedFile();
        found->SetPreviewHook(nullptr);
        EXPECT_TRUE(previewed);
        ExpectFoundFilesPage();
        ExpectTheActAnswered(act);
    }
}

// Home waiting for a background save, held at its first read: a second Home starts
// nothing, closing waits for the first; the first goes on to the scan-mode page.
TEST_F(WaitingWindowTest, TheEndOfABackgroundSave) {
    for (Act act : kActs) {
        SCOPED_TRACE(Name(act));
        StartAHeldSaveOfTheScannedCard();
        AnswerYes();
        ActOnceAtTheGate(*card, act);
        host->OnHomeButton();
        EXPECT_EQ(boxes->asked.front(), kHomeQuestion);
        boxes->asked.erase(boxes->asked.begin());
        EXPECT_EQ(StateStatusBlock().saveResult.load(), 1);
        EXPECT_EQ(host->CurrentPage(), CPagePlus::kScanMode);
        EXPECT_EQ(host->FileFoundPage()->GetResultRoot(), nullptr);
        EXPECT_TRUE(VisibleButtons().empty());
        ExpectTheActAnswered(act);
    }
}

// Recover pressed while Home waits for a background save: it starts nothing and asks
// nothing (the wait for the search is another page's answer); Home then goes on.
TEST_F(WaitingWindowTest, RecoverPressedWhileABackgroundSaveEndsStartsNothing) {
    StartAHeldSaveOfTheScannedCard();
    AnswerYes();
    bool pressed = false;
    ActAtGate(probe, *card, [this, &pressed] {
        pressed = true;
        host->OnNextButton();  // Recover
        EXPECT_EQ(host->FileFoundPage()->RecoveryPanel(), nullptr);
    });
    host->OnHomeButton();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(boxes->asked, std::vector<std::string>{kHomeQuestion});
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kScanMode);
}

}  // namespace
