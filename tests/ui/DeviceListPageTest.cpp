#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "PageTestSupport.h"
#include "UiTestSupport.h"
#include "disk/CDevice.h"
#include "disk/DiskEntryRecord.h"
#include "disk/DiskEnumeration.h"
#include "disk/VolumeRecord.h"
#include "engine/fat/FatImages.h"
#include "engine/model/CRootNode.h"
#include "engine/model/DisplayText.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/recover/RecoverTestSupport.h"
#include "engine/recover/Sha256.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/state/ControllerListSection.h"
#include "engine/state/IRSData.h"
#include "engine/state/RSGuid.h"
#include "platform/DiskCatalog.h"
#include "support/GatedDevice.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CPartitionListCtrl.h"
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


class ListingSelectPartition : public CSelectPartitionPage {
public:
    int listings = 0;
    int cleared = 0;
    void ListFoundPartitions() override { ++listings; }
    // The layout the page was entered with, before its entry set its own.
    int layoutAtEntry = -1;
    void OnEnterPage() override {
        layoutAtEntry = CDataBase::GetInstance()->m_nSearchDlgLayout;
        CSelectPartitionPage::OnEnterPage();
    }
    void ClearPartitionRows() override { ++cleared; }
    // When set, a save writes that page's controllers and carved hits, slowly, as a
    // lost-partition save does on a busy disk.
    CDeviceListPage* slowlySaves = nullptr;
    bool SavePageState(IRSData& stream, iCallback*) override {
        if (slowlySaves == nullptr) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SaveControllerList(slowlySaves->Controllers(), stream);
        if (CRawFileInfoList* hits = slowlySaves->RawFileInfoList()) {
            stream.BeginSection(GUID_RS_RAW_FILE_INFO);
            hits->Save(stream);
            stream.EndSection();
        }
        return true;
    }
};

std::string NameOf(CNode* node) {
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    return record != nullptr && record->GetName() != nullptr ? record->GetName() : "";
}

std::vector<std::string> ChildNames(CNode* node) {
    std::vector<std::string> names;
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        names.push_back(NameOf(child));
    return names;
}

CNode* ChildNamed(CNode* node, const std::string& name) {
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        if (NameOf(child) == name) return child;
    return nullptr;
}

class DeviceListPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        ResetScanState();
        folder = MakeTestStateFolder("devicelist");
        page = new CDeviceListPage;
        select = new ListingSelectPartition;
        host = std::make_unique<Cpage>(std::array<CPagePlus*, 4>{nullptr, page, select, nullptr});
        host->resize(900, 620);
        host->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        WaitForStateSave();
        host.reset();
        ui::ResetUiHooks();
        ClearDeviceLists();
        ResetScanState();
        ResetWindowState();
        ForgetTestDevices();
        fs::remove_all(folder);
    }

    // Shows the device list in `mode` with one row, selected, and presses Scan (or Resume).
    void Press(int mode, const DeviceListItemInfo& row) {
        ShowDeviceRow(*host, mode, row);
        host->OnNextButton();
    }

    // A partition row over `device`.
    static DeviceListItemInfo VolumeRow(IDevice& device, const std::string& name) {
        DeviceListItemInfo row;
        row.kind = DeviceListItemInfo::kVolume;
        row.name = name;
        row.volume = std::make_shared<VolumeRecord>();
        row.volume->device = &device;
        row.volume->extents[0] = VolumeExtent{0, device.GetSectorCount(), &device};
        return row;
    }

    bool ListShown() const { return !host->PartitionList()->isHidden(); }

    CRootNode* ResultRoot() const { return host->FileFoundPage()->GetResultRoot(); }

    fs::path folder;
    CDeviceListPage* page = nullptr;
    ListingSelectPartition* select = nullptr;
    std::unique_ptr<Cpage> host;
};

TEST_F(DeviceListPageTest, HintsByScanMode) {
    CDataBase* db = CDataBase::GetInstance();
    const char* hints[] = {"Please select the partition you want to recover, and click scan.",
                           "Please select the device you want to recover, and click scan.",
                           "Please select the scan result you want to resume, and click resume. ", ""};
    for (int mode = 0; mode < 4; ++mode) {
        db->m_nScanSource = mode;
        host->ShowPage(CPagePlus::kDeviceList);
        EXPECT_EQ(page->Hint(), hints[mode]);
    }
    // Scan with nothing selected does nothing.
    db->m_nScanSource = 0;
    host->ShowPage(CPagePlus::kDeviceList);
    host->OnNextButton();
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
    EXPECT_EQ(page->SearchMachine(), nullptr);
}

TEST_F(DeviceListPageTest, RawPartitionInfoAndCounting) {
    auto raw = CDeviceListPage::MakeRawPartitionInfo("A name of more than twenty-nine characters");
    EXPECT_EQ(raw->m_nFileSystemType, 8u);
    EXPECT_EQ(raw->m_nScore, 0u);
    EXPECT_EQ(raw->m_nSize, 0u);
    EXPECT_EQ(std::string(raw->m_szName), "A name of more than twenty-ni");
}

// Scan mode 0 over a FAT16 card: the result holds the FAT tree as "Found Files(1)" before
// the carved files, goes to the found-files page, and the panel is gone.
TEST_F(DeviceListPageTest, ScanModeZeroBuildsTheResult) {
    MemoryImageDevice device(fattest::LoadImage("fat16"), 512);
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    Press(0, VolumeRow(device, "(FAT16)CARD16"));

    CDataBase* db = CDataBase::GetInstance();
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    EXPECT_EQ(db->m_nSearchDlgLayout, CSearchDlg::kStrip);
    EXPECT_EQ(page->SearchPanel(), nullptr);
    EXPECT_EQ(page->Controllers().size(), 4u);  // FAT, exFAT, NTFS and carving at 512-byte sectors
    EXPECT_EQ(db->m_nDeviceSectors, device.GetSectorCount());
    EXPECT_EQ(host->FileFoundPage()->GetPrevPage(), page);
    CRootNode* root = ResultRoot();
    ASSERT_NE(root, nullptr);
    const std::string name = "(FAT16)CARD16(" + FormatSectorSize(device.GetSectorCount()) + ")";
    EXPECT_EQ(db->m_strCurrentDeviceName, name);
    EXPECT_EQ(NameOf(root), name);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Found Files(1)", "All RAW Files"}));
    CNode* fat = ChildNamed(root, "Found Files(1)");
    EXPECT_NE(ChildNamed(fat, "DCIM"), nullptr);
    EXPECT_GT(page->RawFileInfoList()->GetCount(), 0u);
    EXPECT_GT(db->m_nFoundPhotos.load(), 0u);
    RootStatistics stats;
    root->GetStatistics(&stats);
    EXPECT_GT(stats.nFileCount, page->RawFileInfoList()->GetCount());
    // The found-files page saves the result in the background from the device of this test.
    WaitForStateSave();
}

// Two copies of the same card, one behind the other: their trees hold as many files, so the
// second is taken for the first found again and is not shown (nor kept).
TEST_F(DeviceListPageTest, SameTreeTwiceIsShownOnce) {
    std::vector<uint8_t> twice = fattest::LoadImage("fat16");
    twice.insert(twice.end(), twice.begin(), twice.end());
    MemoryImageDevice device(std::move(twice), 512);
    CDataBase* db = CDataBase::GetInstance();
    db->m_nBytesPerSector = 512;
    Press(0, VolumeRow(device, "Two cards"));
    size_t fatCandidates = 0;
    for (const auto& candidate : db->m_FoundPartitions)
        fatCandidates += candidate->m_nFileSystemType == 2 && candidate->m_nScore != 0;
    EXPECT_GE(fatCandidates, 2u);
    ASSERT_NE(ResultRoot(), nullptr);
    EXPECT_EQ(ChildNames(ResultRoot()), (std::vector<std::string>{"Found Files(1)", "All RAW Files"}));
    // The found-files page saves the result in the background from the device of this test.
    WaitForStateSave();
}

// A disk of 4096-byte sectors is scanned without the FAT controller.
TEST_F(DeviceListPageTest, LargeSectorsScanWithoutFat) {
    RegisteredImage image("ntfs/fixtures/ntfs4096", folder, 4096);
    CDataBase* db = CDataBase::GetInstance();
    ASSERT_FALSE(db->m_VolumeList.empty());
    DeviceListItemInfo row;
    row.kind = DeviceListItemInfo::kVolume;
    row.name = "NTFS volume";
    row.volume = db->m_VolumeList.front();
    Press(0, row);
    EXPECT_EQ(db->m_nBytesPerSector, 4096);
    ASSERT_EQ(page->Controllers().size(), 2u);
    EXPECT_EQ(page->Controllers()[0]->GetKind(), IFileSystemSearchController::kNtfs);
    ASSERT_NE(ResultRoot(), nullptr);
    EXPECT_EQ(ChildNames(ResultRoot()).front(), "Found Files(1)");
    // The found-files page saves the result in the background from the device of this test.
    WaitForStateSave();
}

// An area is scanned as a range of its disk and named with its size, from 64-bit counts.
TEST_F(DeviceListPageTest, AreaRowsAreNamedWithTheirSize) {
    CDataBase* db = CDataBase::GetInstance();
    MemoryImageDevice disk(std::vector<uint8_t>(3000 * 512, 0), 512);
    auto entry = std::make_shared<DiskEntryRecord>();
    entry->device = &disk;
    std::snprintf(entry->name, sizeof entry->name, "Test disk");
    db->m_nBytesPerSector = 512;
    for (uint64_t sectors : {uint64_t(200000), uint64_t(5) << 32}) {
        DeviceListItemInfo row;
        row.kind = DeviceListItemInfo::kUnallocated;
        row.name = "(Unallocated2)";
        row.diskEntry = entry;
        row.isArea = 1;
        row.firstSector = 999;
        row.sectorCount = sectors;
        Press(0, row);
        EXPECT_EQ(db->m_strCurrentDeviceName, "(Unallocated2)(" + FormatSize(sectors * 512) + ")");
        EXPECT_EQ(db->m_nDeviceSectors, sectors);
        EXPECT_TRUE(page->GetScanRange().rangeMode);
        ASSERT_NE(ResultRoot(), nullptr);
        host->FileFoundPage()->ResetPage();
    }
    EXPECT_EQ(db->m_strCurrentDeviceName, "(Unallocated2)(10485.76 GB)");
    // The found-files page saves the result in the background from the device of this test.
    WaitForStateSave();
}

// Cancel answered Yes: the page stays with its list and buttons, nothing is built.
TEST_F(DeviceListPageTest, CancelledScanReturnsToTheList) {
    GatedDevice device(fattest::LoadImage("fat16"), 512);
    device.gateSector = 10000;
    ScriptedMessageBoxes boxes({ui::kIdYes});
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!device.waiting.load() || page->SearchPanel() == nullptr) return;
        probe.stop();
        page->SearchPanel()->UpdateProgress(9, 1);
        SaveScreenshot(*host, "device_list_page_scanning");
        page->SearchPanel()->CancelButton()->click();
        device.open = 1;
    });
    probe.start();
    Press(0, VolumeRow(device, "Card"));
    CDataBase* db = CDataBase::GetInstance();
    EXPECT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(db->m_bSearchCancelled.load(), 1);
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
    EXPECT_EQ(ResultRoot(), nullptr);
    EXPECT_EQ(page->SearchPanel(), nullptr);
    EXPECT_TRUE(ListShown());
    EXPECT_EQ(db->m_nSearchDlgLayout, CSearchDlg::kStrip);
    for (Cpage::HostButton button : {Cpage::kScan, Cpage::kBack, Cpage::kRefresh, Cpage::kHome})
        EXPECT_TRUE(host->Button(button)->isVisible()) << button;
}

// A paused scan shows what it found so far; Resume continues the same scan from the block
// where it stopped and ends with the result of a scan never paused.
TEST_F(DeviceListPageTest, PausedScanResumesFromItsBlock) {
    CDataBase* db = CDataBase::GetInstance();
    std::vector<std::string> expected;
    size_t expectedHits = 0;
    uint32_t expectedFiles = 0;
    {
        MemoryImageDevice device(fattest::LoadImage("fat16"), 512);
        Press(0, VolumeRow(device, "Card"));
        ASSERT_NE(ResultRoot(), nullptr);
        expected = ChildNames(ResultRoot());
        expectedHits = page->RawFileInfoList()->GetCount();
        RootStatistics stats;
        ResultRoot()->GetStatistics(&stats);
        expectedFiles = stats.nFileCount;
        host->FileFoundPage()->ResetPage();
    }

    GatedDevice device(fattest::LoadImage("fat16"), 512);
    device.gateSector = 15000;
    ScriptedMessageBoxes boxes({ui::kIdYes});
    QTimer probe;
    PauseAtGate(probe, device, *page);
    Press(0, VolumeRow(device, "Card"));
    ASSERT_EQ(db->m_bScanSuspended.load(), 1);
    const uint64_t resumeBlock = db->m_nResumeBlock;
    EXPECT_GT(resumeBlock, 0u);
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    ASSERT_NE(ResultRoot(), nullptr);
    const CSearchMachine* machine = page->SearchMachine();
    const CRawFileInfoList* hits = page->RawFileInfoList();
    EXPECT_LE(hits->GetCount(), expectedHits);

    // The strip's own Resume button: the whole resumed scan runs inside its click, and the
    // strip, which the found-files page lets go, lives until that click has ended.
    QPointer<CSearchDlg> strip = host->FileFoundPage()->ScanStrip();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->ResumeButton()->isVisible());
    strip->ResumeButton()->click();
    EXPECT_EQ(host->FileFoundPage()->ScanStrip(), nullptr);
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(strip, nullptr);
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_EQ(page->SearchMachine(), machine);  // the same machine and hits went on
    EXPECT_EQ(page->RawFileInfoList(), hits);
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    ASSERT_NE(ResultRoot(), nullptr);
    EXPECT_EQ(ChildNames(ResultRoot()), expected);
    EXPECT_EQ(hits->GetCount(), expectedHits);
    RootStatistics stats;
    ResultRoot()->GetStatistics(&stats);
    EXPECT_EQ(stats.nFileCount, expectedFiles);
    // The found-files page saves the result in the background from the device of this test.
    WaitForStateSave();
}

// A slow block holds the scan's next report back. Before it the panel shows what the scan
// has done: the report the once-a-second refresh held back comes within the second, and a
// resumed scan shows, on its new panel, the blocks scanned and the photos found before the
// pause, its first block not yet read.
TEST_F(DeviceListPageTest, WhileASlowBlockHoldsTheNextReportThePanelShowsTheProgressMade) {
    CDataBase* db = CDataBase::GetInstance();
    GatedDevice device(fattest::LoadImage("fat16"), 512);
    const uint64_t total = device.GetSectorCount();
    device.gateSector = 15000;
    ScriptedMessageBoxes boxes({ui::kIdYes});
    struct Shown { std::string scanned, percent, all, jpg; };
    auto shown = [&] {
        CSearchDlg* panel = page->SearchPanel();
        return Shown{panel->ControlText(CSearchDlg::kIdScanned).toStdString(),
                     panel->ControlText(CSearchDlg::kIdPercent).toStdString(),
                     panel->ControlText(CSearchDlg::kIdAllCount).toStdString(),
                     panel->ControlText(CSearchDlg::kIdJpgCount).toStdString()};
    };
    // At the gate the scan has reported block 14, the one before it.
    const std::string blockFourteen = std::to_string(14 * 999) + " / " + std::to_string(total);
    Shown atGate;
    QElapsedTimer waited;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!device.waiting.load() || page->SearchPanel() == nullptr) return;
        if (!waited.isValid()) waited.start();
        if (shown().scanned != blockFourteen && waited.elapsed() < 10000) return;
        probe.stop();
        atGate = shown();
        page->SearchPanel()->PauseButton()->click();
        device.open = 1;
    });
    probe.start();
    Press(0, VolumeRow(device, "Card"));
    EXPECT_EQ(atGate.scanned, blockFourteen);
    ASSERT_EQ(db->m_bScanSuspended.load(), 1);
    const uint64_t resumeBlock = db->m_nResumeBlock;
    const std::string photos = std::to_string(db->m_nFoundPhotos.load());
    const std::string jpgs = std::to_string(db->m_nFoundJpg.load());
    ASSERT_NE(photos, "0");
    const uint64_t range = db->m_nProgressRange;

    // Resumed with its first block behind the gate: the new panel shows the scan as it stood.
    device.waiting = 0;
    device.open = 0;
    device.gateSector = resumeBlock * 1000;
    Shown atResume;
    QTimer resumeProbe;
    resumeProbe.setInterval(1);
    QObject::connect(&resumeProbe, &QTimer::timeout, [&] {
        if (!device.waiting.load() || page->SearchPanel() == nullptr) return;
        resumeProbe.stop();
        atResume = shown();
        SaveScreenshot(*host, "scan_panel_resumed_before_its_first_block");
        device.open = 1;
    });
    resumeProbe.start();
    QPointer<CSearchDlg> strip = host->FileFoundPage()->ScanStrip();
    ASSERT_NE(strip, nullptr);
    strip->ResumeButton()->click();
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_EQ(atResume.scanned, std::to_string(resumeBlock * 999) + " / " + std::to_string(total));
    EXPECT_EQ(atResume.percent, std::to_string(resumeBlock * 100 / range) + "%");
    EXPECT_EQ(atResume.all, photos);
    EXPECT_EQ(atResume.jpg, jpgs);
    WaitForStateSave();
}

// Scan mode 1 searches the whole disk and hands over to the select-partition page; the saved
// state finds its disk again, and a saved scan whose disk is gone cannot be resumed.
TEST_F(DeviceListPageTest, LostPartitionSearchSavesAndResumes) {
    CDataBase* db = CDataBase::GetInstance();
    SetLocalTime(9, 5);
    std::string statePath;
    {
        RegisteredImage image("fat/fixtures/mbr", folder, 512);
        ASSERT_EQ(db->m_DiskList.size(), 1u);
        DeviceListItemInfo row;
        row.kind = DeviceListItemInfo::kHardDisk;
        row.name = "Image disk";
        row.diskEntry = std::make_shared<DiskEntryRecord>(MakeDiskEntryRecord(db->m_DiskList.front(), "Image disk"));
        Press(1, row);
        EXPECT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
        EXPECT_EQ(select->listings, 1);
        EXPECT_EQ(select->cleared, 1);
        EXPECT_EQ(select->GetPrevPage(), page);
        EXPECT_EQ(select->GetRawFileInfoList(), page->RawFileInfoList());
        EXPECT_EQ(select->layoutAtEntry, CSearchDlg::kLostPartitionListing);
        EXPECT_EQ(db->m_bSaveStateAfterListing, 1);
        ASSERT_FALSE(db->m_FoundPartitions.empty());

        StateStatusBlock().nameMade = 0;
        StartSaveStates(page);
        WaitForStateSave();
        ASSERT_EQ(StateStatusBlock().saveResult.load(), 1);
        statePath = StateStatusBlock().saveName;
        char description[260] = {};
        ASSERT_EQ(ReadStateHeader(description, statePath), 1);
        EXPECT_EQ(std::string(description), "Recovery:Lost Partition RecoveryDate:2026-12-14:9:5Info:Image disk");

        // The same disk present: the saved scan resumes onto it.
        DeviceListItemInfo saved;
        saved.kind = DeviceListItemInfo::kSavedScan;
        saved.name = "Image disk";
        saved.savedKind = 1;
        saved.path = statePath;
        host->m_DiskEntries = {row.diskEntry};
        ScriptedMessageBoxes none;
        Press(2, saved);
        EXPECT_TRUE(none.asked.empty());
        EXPECT_EQ(page->ResumedDisk(), row.diskEntry.get());
        EXPECT_EQ(db->m_pCurrentDevice, db->m_DiskList.front().get());
        EXPECT_EQ(page->SearchMachine()->GetDevice(), db->m_DiskList.front().get());
        EXPECT_EQ(db->m_nResumedStateKind, 1);
        EXPECT_EQ(db->m_nSearchDlgLayout, CSearchDlg::kStrip);
    }

    // Another disk in its place: the saved scan's disk is missing.
    RegisteredImage other("fat/fixtures/fat16", folder, 512);
    host->m_DiskEntries = {std::make_shared<DiskEntryRecord>(MakeDiskEntryRecord(db->m_DiskList.front(), "Other"))};
    DeviceListItemInfo saved;
    saved.kind = DeviceListItemInfo::kSavedScan;
    saved.name = "Image disk";
    saved.savedKind = 1;
    saved.path = statePath;
    ScriptedMessageBoxes boxes({ui::kIdOk});
    Press(2, saved);
    EXPECT_EQ(boxes.asked,
              std::vector<std::string>{"Resume fail, please check the device which you want to recover.|Vantor"});
    EXPECT_EQ(boxes.LastFlags(), ui::kMbOk | ui::kMbIconExclamation);
    EXPECT_EQ(page->Hint(), "Please select the scan result you want to recover, and click scan. ");
    EXPECT_EQ(page->ResumedDisk(), nullptr);
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
    EXPECT_EQ(db->m_nSearchDlgLayout, CSearchDlg::kStrip);
    EXPECT_TRUE(ListShown());
    for (Cpage::HostButton button : {Cpage::kResume, Cpage::kBack, Cpage::kDelete})
        EXPECT_TRUE(host->Button(button)->isVisible()) << button;
    // The saved-scan list stays usable: the row is still there to delete.
    std::string path;
    EXPECT_TRUE(page->GetSelectedStatePath(path));
    EXPECT_EQ(path, statePath);
}

// Every file of the tree as "path size", for comparing two results.
std::multiset<std::string> Listing(CNode* top, const std::string& prefix = "") {
    std::multiset<std::string> out;
    for (CNode* c = top->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        const std::string path = prefix + "/" + NameOf(c);
        iFileInformation* record = c->GetRecord();
        out.insert(path + " " + std::to_string(record != nullptr ? record->GetSize() : 0));
        for (const std::string& below : Listing(c, path)) out.insert(below);
    }
    return out;
}

// Every regular file below `folder` by its path relative to it, with its SHA-256.
std::map<std::string, std::string> HashesBelow(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = testsha::HexOfFile(e.path().string());
    return out;
}

// The SHA-256 of every live photo (JPG or PNG) the oracle of a FAT fixture lists.
std::set<std::string> LiveFileHashes(const std::string& oracle) {
    std::set<std::string> out;
    std::ifstream in(std::string(OPR_TEST_DATA_DIR) + "/engine/" + oracle + "/files.tsv");
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (cells.size() < 4 || cells[3] != "0") continue;
        std::string name = cells[0];
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        const std::string extension = name.size() > 4 ? name.substr(name.size() - 4) : "";
        if (extension == ".jpg" || extension == ".png") out.insert(cells[2]);
    }
    return out;
}

// A lost-file scan of a partition of a disk image is saved in the background; after Home,
// the saved-scan listing shows it, Resume loads it onto the found-files page with the same
// files, and those recover byte for byte as before the save.
TEST_F(DeviceListPageTest, SavedLostFileScanIsListedAndResumedOntoTheFoundFiles) {
    CDataBase* db = CDataBase::GetInstance();
    SetLocalTime(15, 30);
    RegisteredImage image("fat/fixtures/mbr", folder, 512);
    CPartitionListCtrl* list = host->PartitionList();
    host->ScanModePage()->OnLostFileRecovery();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
    int partition = -1;
    for (int i = 0; i < list->GetRowCount() && partition < 0; ++i)
        if (list->View()->Row(i)->item.volume) partition = i;
    ASSERT_GE(partition, 0);
    const std::string partitionName = list->View()->Row(partition)->Name();
    list->SelectRow(partition);
    StateStatusBlock().nameMade = 0;
    host->OnNextButton();  // Scan
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    CFileFoundPage* found = host->FileFoundPage();
    CRootNode* root = found->GetResultRoot();
    ASSERT_NE(root, nullptr);
    const std::string deviceName = db->m_strCurrentDeviceName;
    EXPECT_EQ(deviceName.rfind(partitionName + "(", 0), 0u) << deviceName;
    const std::multiset<std::string> before = Listing(root);
    ASSERT_GT(before.size(), 10u);
    const QString totals = found->StatusText();

    // The page's own background save, from showing the result.
    WaitForStateSave();
    ASSERT_EQ(StateStatusBlock().saveResult.load(), 1);
    const fs::path state = folder / "states" / "ts1.rs";
    EXPECT_EQ(StateStatusBlock().saveName, state.string());
    ASSERT_TRUE(fs::exists(state));

    recover_test::ScratchFolder firstTarget;
    root->SetSubtreeCheck(root, nullptr, iFileInformation::kChecked);
    found->UpdateStatusText();
    ui::Hooks().pickFolder = [&](const std::string&) { return firstTarget.Path().string(); };
    host->OnNextButton();  // Recover
    const std::map<std::string, std::string> first = HashesBelow(firstTarget.Path() / "Recovered Files");
    std::set<std::string> firstHashes;
    for (const auto& [path, sha] : first) firstHashes.insert(sha);
    const std::set<std::string> photos = LiveFileHashes("fat/fixtures/mbr.oracle");
    EXPECT_GE(photos.size(), 5u);
    for (const std::string& sha : photos) EXPECT_EQ(firstHashes.count(sha), 1u) << sha;

    {
        ScriptedMessageBoxes home({ui::kIdYes});
        host->OnHomeButton();
        EXPECT_EQ(home.asked, std::vector<std::string>{"Did you want to return to main page?|Orvane Photo Recovery"});
    }
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kScanMode);
    EXPECT_EQ(found->GetResultRoot(), nullptr);

    host->ScanModePage()->OnScanResultList();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
    EXPECT_EQ(db->m_nScanSource, 2);
    ASSERT_EQ(list->GetRowCount(), 1);
    const DeviceListItemInfo& saved = list->View()->Row(0)->item;
    EXPECT_EQ(saved.kind, DeviceListItemInfo::kSavedScan);
    EXPECT_EQ(saved.name, deviceName);
    EXPECT_EQ(saved.column2, "Lost File Recovery");
    EXPECT_EQ(saved.altColumn3, "2026-12-14:15:30");
    EXPECT_EQ(saved.savedKind, 0);
    EXPECT_EQ(saved.path, state.string());
    EXPECT_TRUE(host->Button(Cpage::kResume)->isVisible());

    list->SelectRow(0);
    {
        ScriptedMessageBoxes none;
        host->Button(Cpage::kResume)->click();
        EXPECT_TRUE(none.asked.empty());
    }
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    EXPECT_TRUE(found->isVisible());
    EXPECT_TRUE(host->Button(Cpage::kRecover)->isVisible());
    EXPECT_EQ(db->m_nSearchDlgLayout, CSearchDlg::kStrip);
    CRootNode* resumed = found->GetResultRoot();
    ASSERT_NE(resumed, nullptr);
    EXPECT_EQ(NameOf(resumed), deviceName);
    EXPECT_EQ(Listing(resumed), before);
    EXPECT_EQ(found->StatusText().toStdString(), totals.toStdString());
    EXPECT_NE(page->ResumedVolume(), nullptr);
    SaveScreenshot(*host, "resumed_lost_file_scan");

    recover_test::ScratchFolder secondTarget;
    resumed->SetSubtreeCheck(resumed, nullptr, iFileInformation::kChecked);
    found->UpdateStatusText();
    ui::Hooks().pickFolder = [&](const std::string&) { return secondTarget.Path().string(); };
    host->OnNextButton();  // Recover
    EXPECT_EQ(HashesBelow(secondTarget.Path() / "Recovered Files"), first);
    // A later save of this run goes to a new file: the resumed one is kept.
    EXPECT_TRUE(fs::exists(state));

    // Another disk in the image's place: the saved scan's partition is missing.
    {
        ScriptedMessageBoxes home({ui::kIdYes});
        host->OnHomeButton();
    }
    RegisteredImage other("fat/fixtures/fat16", folder, 512);
    host->ScanModePage()->OnScanResultList();
    ASSERT_EQ(list->GetRowCount(), 1);
    list->SelectRow(0);
    ScriptedMessageBoxes boxes({ui::kIdOk});
    host->Button(Cpage::kResume)->click();
    EXPECT_EQ(boxes.asked,
              std::vector<std::string>{"Resume fail, please check the device which you want to recover.|Vantor"});
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
    EXPECT_EQ(page->ResumedVolume(), nullptr);
    EXPECT_TRUE(ListShown());
}

// A new scan frees the last scan's controllers, hits and machine only once the background
// save that still writes them has ended.
TEST_F(DeviceListPageTest, LastScanIsFreedAfterTheSaveReadingIt) {
    MemoryImageDevice device(fattest::LoadImage("fat16"), 512);
    DeviceListItemInfo row;
    row.kind = DeviceListItemInfo::kHardDisk;
    row.name = "Card";
    row.diskEntry = std::make_shared<DiskEntryRecord>();
    row.diskEntry->device = &device;
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    Press(1, row);
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    ASSERT_EQ(page->Controllers().size(), 4u);  // FAT, exFAT, NTFS and carving
    const size_t hits = page->RawFileInfoList()->GetCount();
    ASSERT_GT(hits, 0u);

    select->slowlySaves = page;
    StateStatusBlock().nameMade = 0;
    StartSaveStates(select);
    Press(1, row);  // a new search of the same disk while the save runs
    EXPECT_EQ(StateStatusBlock().saveResult.load(), 1);
    EXPECT_EQ(select->listings, 2);
    EXPECT_EQ(page->RawFileInfoList()->GetCount(), hits);
    select->slowlySaves = nullptr;
    // Freed once: the page lets go of everything and a second release finds nothing to free.
    page->DeleteScanObjects();
    page->DeleteScanObjects();
    EXPECT_EQ(page->SearchMachine(), nullptr);
    EXPECT_TRUE(page->Controllers().empty());
    EXPECT_EQ(select->GetRawFileInfoList(), nullptr);
    // The found-files page saves the result in the background from the device of this test.
    WaitForStateSave();
}

}  // namespace
