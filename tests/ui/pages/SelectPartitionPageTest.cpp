// The select-partition page and its found-partition list over a disk whose partition table
// was wiped (tests/ui/pages/fixtures/make_lost_partitions.sh): the listing of the inferred
// partitions, ticking, opening them into the trees the Sleuth Kit lists, the page's
// messages, a saved lost-partition search listed and resumed, and the list's drawing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <zlib.h>

#include "ui/PageTestSupport.h"
#include "ui/UiTestSupport.h"
#include "disk/CDevice.h"
#include "disk/DiskEntryRecord.h"
#include "disk/DiskEnumeration.h"
#include "engine/model/CRootNode.h"
#include "engine/model/DisplayText.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/root_node_info.h"
#include "engine/raw/RawFileTypeRegistry.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/search/IFileSystemSearchController.h"
#include "platform/DiskCatalog.h"
#include "support/GatedDevice.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CDiskListCtrl.h"
#include "ui/controls/CListHeader.h"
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

const std::string kFixtures = std::string(OPR_TEST_DATA_DIR) + "/ui/pages/fixtures/";
const std::string kCaption = "|Orvane Photo Recovery";

std::vector<uint8_t> Gunzip(const std::string& path) {
    std::vector<uint8_t> bytes;
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) return bytes;
    uint8_t buffer[1 << 16];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    gzclose(in);
    return bytes;
}

// Where the fixture script put each volume: name -> first sector.
std::map<std::string, uint64_t> Layout() {
    std::map<std::string, uint64_t> starts;
    std::ifstream in(kFixtures + "lost_partitions.layout");
    std::string name;
    uint64_t start = 0, sectors = 0;
    while (in >> name >> start >> sectors) starts[name] = start;
    return starts;
}

bool IsImage(const std::string& path) {
    std::string extension;
    const std::string name = path.substr(path.rfind('/') + 1);
    return SplitExtension(name, extension) && ImageExtensionMap().Contains(extension);
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What the trees keep of an fls -r -p listing: the live image files and the folders on
// their paths, in lower case (FAT names carry no case of their own).
std::set<std::string> ExpectedPaths(std::istream& fls) {
    std::set<std::string> files;
    std::string line;
    while (std::getline(fls, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string kind = line.substr(0, tab);
        const std::string path = line.substr(tab + 1);
        if (kind.rfind("r/r", 0) != 0 || kind.find('*') != std::string::npos) continue;
        if (path.empty() || path[0] == '$' || path.find(':') != std::string::npos || !IsImage(path)) continue;
        files.insert(Lower(path));
    }
    std::set<std::string> expected = files;
    for (const std::string& path : files)
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            expected.insert(path.substr(0, slash));
    return expected;
}

// The same of a tree: live image files and the folders above them, below `node`.
void Collect(CNode* node, const std::string& prefix, std::set<std::string>& files) {
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        iFileInformation* record = child->GetRecord();
        if (record == nullptr) continue;
        const std::string path = prefix + record->GetName();
        const bool deleted = (record->GetStatusFlags() & iFileInformation::kStatusDeleted) != 0;
        if ((record->GetAttributes() & iFileInformation::kAttrFolder) != 0)
            Collect(child, path + "/", files);
        else if (!deleted && IsImage(path))
            files.insert(Lower(path));
    }
}

std::set<std::string> TreePaths(CNode* tree) {
    std::set<std::string> files;
    Collect(tree, "", files);
    std::set<std::string> paths = files;
    for (const std::string& path : files)
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            paths.insert(path.substr(0, slash));
    return paths;
}

std::string NameOf(CNode* node) {
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    return record != nullptr && record->GetName() != nullptr ? record->GetName() : "";
}

CNode* ChildNamed(CNode* node, const std::string& name) {
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        if (NameOf(child) == name) return child;
    return nullptr;
}

std::vector<std::string> ChildNames(CNode* node) {
    std::vector<std::string> names;
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        names.push_back(NameOf(child));
    return names;
}

// The fls listing of a volume: run on the disk when the Sleuth Kit is installed, else the
// one the fixture script saved.
std::string FlsListing(const fs::path& disk, uint64_t start, const std::string& saved, std::string& how) {
    const std::string command = "fls -r -p -o " + std::to_string(start) + " '" + disk.string() + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        if (::pclose(pipe) == 0 && !out.empty()) {
            how = "fls run on the wiped disk";
            return out;
        }
    }
    how = "the listing saved by make_lost_partitions.sh (fls is not installed)";
    std::ifstream in(kFixtures + saved);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A device that claims more sectors than it holds, as a disk above 2 TiB does.
class HugeDevice : public MemoryImageDevice {
public:
    HugeDevice() : MemoryImageDevice(std::vector<uint8_t>(4096, 0), 512) {}
    uint64_t GetSectorCount() override { return uint64_t(5000000000); }
};

// A record that counts how many of its kind were freed.
class CountedRecord : public root_node_info {
public:
    explicit CountedRecord(int& freed) : root_node_info("probe"), freed_(freed) {}
    ~CountedRecord() override { ++freed_; }

private:
    int& freed_;
};

// A controller of file-system kind 5 whose every opening, probe or not, gives a tree.
class TreeGivingController : public IFileSystemSearchController {
public:
    void SetDevice(IDevice*) override {}
    void SetBlockSectors(int) override {}
    void ResetSearch() override {}
    void FinishSearch(iSearch*) override {}
    int ExamineSectors(const unsigned char*, uint64_t, uint64_t, SearchSnapshotInfo*) override { return 0; }
    int GetKind() override { return kNtfs; }
    void GetFoundPartitions(PartitionList&, IDevice*) override {}
    void SetRawFileInfoList(CRawFileInfoList*) override {}
    void SetProgressStep(uint64_t) override {}
    void SaveState(IRSData&) override {}
    void LoadState(IRSData&) override {}
    CRootNode* OpenPartition(CSearchedPartitionInfo*, IDevice*, iSearch*) override {
        ++opened;
        CRootNode* root = AllocateRootNode();
        root->SetRecord(std::make_unique<CountedRecord>(freed));
        return root;
    }
    bool SupportsFileSystem(int kind) override { return kind == 5; }
    int opened = 0;
    int freed = 0;
};

class SelectPartitionPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        ResetScanState();
        folder = MakeTestStateFolder("selectpartition");
        StateStatusBlock().nameMade = 0;
        host = std::make_unique<Cpage>();
        host->resize(740, 500);
        host->show();
        QApplication::processEvents();
        page = host->SelectPartitionPage();
        devices = host->DeviceListPage();
        CDataBase::GetInstance()->m_nBytesPerSector = 512;
    }
    void TearDown() override {
        WaitForStateSave();
        host.reset();
        ui::ResetUiHooks();
        ClearDeviceLists();
        platform::DiskCatalog::ClearImages();
        ResetScanState();
        ResetWindowState();
        ForgetTestDevices();
        fs::remove_all(folder);
    }

    // Writes the wiped disk out and registers it as the machine's only physical drive.
    void RegisterDisk(const std::string& image = kFixtures + "lost_partitions.img.gz") {
        const std::vector<uint8_t> bytes = Gunzip(image);
        ASSERT_FALSE(bytes.empty());
        disk = folder / "disk.img";
        std::ofstream(disk, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        platform::DiskCatalog::ClearImages();
        platform::DiskCatalog::RegisterImage(disk.string(), 512);
        ClearDeviceLists();
        EnumeratePhysicalDisks();
        EnumerateVolumes();
        ASSERT_EQ(CDataBase::GetInstance()->m_DiskList.size(), 1u);
    }

    // Searches the registered disk for lost partitions, as the device-list page's Scan does
    // in scan mode 1.
    void SearchDisk() {
        CDataBase* db = CDataBase::GetInstance();
        DeviceListItemInfo row;
        row.kind = DeviceListItemInfo::kHardDisk;
        row.name = "Wiped disk";
        row.diskEntry = std::make_shared<DiskEntryRecord>(MakeDiskEntryRecord(db->m_DiskList.front(), "Wiped disk"));
        host->m_DiskEntries = {row.diskEntry};
        ShowDeviceRow(*host, 1, row);
        host->OnNextButton();
    }

    CDiskListCtrlPlus* List() const { return page->ListView(); }
    std::vector<std::string> RowTexts(int row) const {
        std::vector<std::string> texts;
        for (int column = 1; column < CDiskListModel::kColumnCount; ++column)
            texts.push_back(List()->Model()->index(row, column).data().toString().toStdString());
        return texts;
    }
    // The row of the candidate that starts at `first`, or -1.
    int RowStarting(uint64_t first, uint32_t type) const {
        const auto& rows = List()->Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->m_nFirstSector == first && rows[i]->m_nFileSystemType == type) return int(i);
        return -1;
    }
    void ClickBox(int row) {
        const QPoint box = List()->StateIconRect(row).center();
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, box);
    }
    CRootNode* ResultRoot() const { return host->FileFoundPage()->GetResultRoot(); }
    // Ticks the rows of the FAT32 and NTFS volumes and presses Scan.
    void OpenTheVolumes(int fatRow, int ntfsRow) {
        ClickBox(fatRow);
        ClickBox(ntfsRow);
        host->OnNextButton();
    }
    // The trees of the two volumes equal the Sleuth Kit's listings of the original volumes.
    void ExpectTreesOfTheVolumes(int fatRow, int ntfsRow) {
        CRootNode* root = ResultRoot();
        ASSERT_NE(root, nullptr);
        const std::string fatName = List()->Rows()[size_t(fatRow)]->m_szName;
        const std::string ntfsName = List()->Rows()[size_t(ntfsRow)]->m_szName;
        CNode* fat = ChildNamed(root, fatName);
        CNode* ntfs = ChildNamed(root, ntfsName);
        ASSERT_NE(fat, nullptr) << fatName;
        ASSERT_NE(ntfs, nullptr) << ntfsName;
        const std::map<std::string, uint64_t> layout = Layout();
        std::string how;
        std::istringstream fatFls(FlsListing(disk, layout.at("fat32"), "lost_partitions.fat32.fls", how));
        const std::set<std::string> fatExpected = ExpectedPaths(fatFls);
        EXPECT_EQ(TreePaths(fat), fatExpected) << how;
        std::istringstream ntfsFls(FlsListing(disk, layout.at("ntfs"), "lost_partitions.ntfs.fls", how));
        const std::set<std::string> ntfsExpected = ExpectedPaths(ntfsFls);
        EXPECT_GE(ntfsExpected.size(), 8u);
        EXPECT_EQ(TreePaths(ntfs), ntfsExpected) << how;
    }

    fs::path folder;
    fs::path disk;
    std::unique_ptr<Cpage> host;
    CSelectPartitionPage* page = nullptr;
    CDeviceListPage* devices = nullptr;
};

// The wiped disk's volumes are listed after "Raw Partition" with their texts and unticked
// boxes; a click on a box ticks it without selecting the row, a click on the text selects
// the row and leaves the tick; Scan with nothing ticked is refused; the ticked volumes open
// into the trees the Sleuth Kit lists, below one result root, newest row first.
TEST_F(SelectPartitionPageTest, WipedDiskListsItsVolumesAndOpensTheTickedOnes) {
    RegisterDisk();
    SearchDisk();
    // The listing's background save reads the window's clock through the hooks that the
    // scripted boxes below put back: it ends first.
    WaitForStateSave();
    CDataBase* db = CDataBase::GetInstance();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    EXPECT_FALSE(page->IsListing());
    EXPECT_EQ(page->WaitingDialog(), nullptr);
    EXPECT_EQ(db->m_nResumedStateKind, 3);
    EXPECT_EQ(page->Hint(), CSelectPartitionPage::kHint);
    for (Cpage::HostButton button : {Cpage::kScan, Cpage::kBack, Cpage::kHome, Cpage::kSupport})
        EXPECT_TRUE(host->Button(button)->isVisible()) << button;

    // "Raw Partition" first, over the whole disk.
    const uint64_t sectors = db->m_DiskList.front()->GetSectorCount();
    ASSERT_GE(List()->GetItemCount(), 3);
    EXPECT_EQ(RowTexts(0), (std::vector<std::string>{"Raw Partition", "RAW", FormatSectorSize(sectors), "0"}));
    const std::map<std::string, uint64_t> layout = Layout();
    const int ntfsRow = RowStarting(layout.at("ntfs"), 4);
    ASSERT_GT(ntfsRow, 0);
    int fatRow = -1;
    for (int row = 1; row < List()->GetItemCount(); ++row) {
        const CSearchedPartitionInfo* candidate = List()->Rows()[size_t(row)];
        EXPECT_EQ(RowTexts(row)[0], "Partition" + std::to_string(row)) << row;
        EXPECT_EQ(candidate->m_nCheckState, 0);
        if (candidate->m_nFileSystemType == 3 && candidate->m_nFirstSector > layout.at("fat32")) fatRow = row;
    }
    ASSERT_GT(fatRow, 0);
    EXPECT_EQ(RowTexts(ntfsRow), (std::vector<std::string>{"Partition" + std::to_string(ntfsRow), "NTFS",
                                                           FormatSectorSize(List()->Rows()[size_t(ntfsRow)]->m_nSize),
                                                           std::to_string(layout.at("ntfs"))}));
    EXPECT_EQ(RowTexts(fatRow)[1], "FAT32");
    EXPECT_EQ(List()->Header()->ItemText(1), "Partiton");
    EXPECT_EQ(List()->Header()->ItemText(4), "Start LBA");

    // Scan with nothing ticked.
    {
        ScriptedMessageBoxes boxes({ui::kIdOk});
        host->OnNextButton();
        EXPECT_EQ(boxes.asked, std::vector<std::string>{"Please select a partition at first!" + kCaption});
        EXPECT_EQ(boxes.LastFlags(), ui::kMbOk | ui::kMbIconExclamation);
        EXPECT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    }

    // Ticks, and selection by the text.
    ClickBox(fatRow);
    EXPECT_EQ(List()->Rows()[size_t(fatRow)]->m_nCheckState, 2);
    EXPECT_EQ(List()->SelectedRow(), -1);
    const QRect text = List()->visualRect(List()->Model()->index(ntfsRow, 1));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, text.center());
    EXPECT_EQ(List()->SelectedRow(), ntfsRow);
    EXPECT_EQ(List()->Rows()[size_t(ntfsRow)]->m_nCheckState, 0);
    ClickBox(fatRow);
    EXPECT_EQ(List()->Rows()[size_t(fatRow)]->m_nCheckState, 0);
    List()->setFocus();
    QApplication::processEvents();
    SaveScreenshot(*host, "select_partition_page");

    OpenTheVolumes(fatRow, ntfsRow);
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    EXPECT_EQ(page->ScanStrip(), nullptr);
    EXPECT_EQ(db->m_nSearchDlgLayout, CSearchDlg::kStrip);
    EXPECT_EQ(host->FileFoundPage()->GetPrevPage(), page);
    // Trees go in at the head: the later row comes first.
    const std::string fatName = List()->Rows()[size_t(fatRow)]->m_szName;
    const std::string ntfsName = List()->Rows()[size_t(ntfsRow)]->m_szName;
    EXPECT_EQ(ChildNames(ResultRoot()), (fatRow < ntfsRow ? std::vector<std::string>{ntfsName, fatName}
                                                            : std::vector<std::string>{fatName, ntfsName}));
    ExpectTreesOfTheVolumes(fatRow, ntfsRow);
    RootStatistics stats;
    ResultRoot()->GetStatistics(&stats);
    EXPECT_GE(stats.nFileCount, 10u);
}

// The search is saved once its partitions are listed, shows in the saved-scan list as a
// lost-partition search, and resumes on the page of its candidates, which open as before.
TEST_F(SelectPartitionPageTest, ALostPartitionSearchIsSavedListedAndResumed) {
    SetLocalTime(15, 7);
    RegisterDisk();
    SearchDisk();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    std::vector<std::vector<std::string>> listed;
    for (int row = 0; row < List()->GetItemCount(); ++row) listed.push_back(RowTexts(row));
    WaitForStateSave();
    ASSERT_EQ(StateStatusBlock().saveResult.load(), 1);
    const std::string saved = StateStatusBlock().saveName;

    // Listed among the saved scans.
    host->ShowPage(CPagePlus::kScanMode);
    host->ScanModePage()->OnScanResultList();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
    CPartitionListCtrl* scans = host->PartitionList();
    int savedRow = -1;
    for (int row = 0; row < scans->GetRowCount(); ++row)
        if (scans->GetRowPath(row) == saved) savedRow = row;
    ASSERT_GE(savedRow, 0);
    scans->SelectRow(savedRow);
    ASSERT_NE(scans->SelectedItem(), nullptr);
    EXPECT_EQ(scans->SelectedItem()->name, "Wiped disk");
    EXPECT_EQ(scans->SelectedItem()->savedKind, 1);

    // Resumed.
    ScriptedMessageBoxes none;
    host->OnNextButton();
    EXPECT_TRUE(none.asked.empty());
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    std::vector<std::vector<std::string>> restored;
    for (int row = 0; row < List()->GetItemCount(); ++row) restored.push_back(RowTexts(row));
    EXPECT_EQ(restored, listed);
    SaveScreenshot(*host, "select_partition_page_resumed");

    const std::map<std::string, uint64_t> layout = Layout();
    const int ntfsRow = RowStarting(layout.at("ntfs"), 4);
    int fatRow = -1;
    for (int row = 1; row < List()->GetItemCount(); ++row)
        if (List()->Rows()[size_t(row)]->m_nFileSystemType == 3) fatRow = row;
    ASSERT_GT(ntfsRow, 0);
    ASSERT_GT(fatRow, 0);
    OpenTheVolumes(fatRow, ntfsRow);
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    EXPECT_EQ(CDataBase::GetInstance()->m_nProgressRange.load(), 20000u);
    ExpectTreesOfTheVolumes(fatRow, ntfsRow);
}

// A volume formatted again over an older one: the old volume's scoreless evidence is not
// offered, the new volume opens into the tree the Sleuth Kit lists of it, and the old
// volume's photos come back through "Raw Partition".
TEST_F(SelectPartitionPageTest, AVolumeFormattedOverAnOlderOne) {
    RegisterDisk(std::string(OPR_TEST_DATA_DIR) + "/engine/ntfs/fixtures/reformat512.img.gz");
    SearchDisk();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    int scoreless = 0;
    for (const auto& candidate : CDataBase::GetInstance()->m_FoundPartitions)
        if (candidate->m_nScore == 0) ++scoreless;
    EXPECT_EQ(scoreless, 1);
    ASSERT_EQ(List()->GetItemCount(), 2);
    EXPECT_EQ(RowTexts(1), (std::vector<std::string>{"Partition1", "NTFS", FormatSectorSize(List()->Rows()[1]->m_nSize), "0"}));
    EXPECT_EQ(List()->Rows()[1]->m_nSectorsPerCluster, 4);  // the new volume's 2 KiB clusters
    ClickBox(0);
    ClickBox(1);
    host->OnNextButton();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    CRootNode* root = ResultRoot();
    ASSERT_NE(root, nullptr);
    // The carved-files tree keeps its own name: carved records are not renamed.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Partition1", "All RAW Files"}));
    CNode* carved = ChildNamed(root, "All RAW Files");
    ASSERT_NE(carved, nullptr);
    ASSERT_NE(ChildNamed(carved, "JPG (JPG picture)"), nullptr);
    // The new volume's own tree is what fls lists of it; the old volume's folders that
    // survived come as found files of their own, each a path of the old volume.
    const std::string extra = "extra found files/folder(1)/";
    std::set<std::string> own, old;
    for (const std::string& path : TreePaths(ChildNamed(root, "Partition1"))) {
        if (path.rfind(extra, 0) == 0) old.insert(path.substr(extra.size()));
        else if (path.rfind("extra found files", 0) != 0) own.insert(path);
    }
    std::ifstream before(kFixtures + "lost_partitions.ntfs.fls");  // the volume before it was formatted again
    const std::set<std::string> oldExpected = ExpectedPaths(before);
    EXPECT_TRUE(old.count("photos/doc_bluebells.jpg"));
    for (const std::string& path : old) EXPECT_TRUE(oldExpected.count(path)) << path;
    std::string how;
    std::istringstream fls(FlsListing(disk, 0, "", how));
    if (how.rfind("fls run", 0) != 0) GTEST_SKIP() << "fls is not installed; no listing of this volume was saved";
    EXPECT_EQ(own, ExpectedPaths(fls)) << how;
}

// The messages of Scan and Back, with their captions; Scan of a candidate that yields no
// tree shows the list again with its ticks cleared; Back abandons the search and frees the
// scan's controllers, hits and machine once.
TEST_F(SelectPartitionPageTest, MessagesAndBackFreeTheScanOnce) {
    RegisterDisk();
    SearchDisk();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    CDataBase* db = CDataBase::GetInstance();
    WaitForStateSave();

    // A candidate no controller opens.
    auto unknown = std::make_shared<CSearchedPartitionInfo>();
    unknown->m_nFileSystemType = 6;
    std::snprintf(unknown->m_szName, sizeof unknown->m_szName, "Partition9");
    List()->Rows().push_back(unknown.get());
    List()->SetItemCount(int(List()->Rows().size()));
    const int row = List()->GetItemCount() - 1;
    ClickBox(row);
    {
        ScriptedMessageBoxes boxes({ui::kIdOk});
        host->OnNextButton();
        EXPECT_EQ(boxes.asked, std::vector<std::string>{"No files found!" + kCaption});
        EXPECT_EQ(boxes.LastFlags(), ui::kMbOk | ui::kMbIconInformation);
    }
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    EXPECT_EQ(unknown->m_nCheckState, 0);
    EXPECT_FALSE(page->PartitionListCtrl()->isHidden());
    EXPECT_EQ(page->Hint(), CSelectPartitionPage::kHint);
    EXPECT_EQ(page->ScanStrip(), nullptr);
    EXPECT_EQ(ResultRoot(), nullptr);
    List()->Rows().pop_back();
    List()->SetItemCount(int(List()->Rows().size()));

    // Back before the background save has started.
    db->m_bStateSaveStarted = 0;
    {
        ScriptedMessageBoxes boxes({ui::kIdOk});
        host->OnBackButton();
        EXPECT_EQ(boxes.asked, std::vector<std::string>{"Please wait for manage files" + kCaption});
        EXPECT_EQ(boxes.LastFlags(), ui::kMbOk | ui::kMbIconInformation);
    }
    db->m_bStateSaveStarted = 1;
    {
        ScriptedMessageBoxes boxes({ui::kIdNo});
        host->OnBackButton();
        EXPECT_EQ(boxes.asked, std::vector<std::string>{"Are you sure of abandoning these searched files?" + kCaption});
        EXPECT_EQ(boxes.LastFlags(), ui::kMbYesNo | ui::kMbIconQuestion);
        EXPECT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
        EXPECT_NE(devices->SearchMachine(), nullptr);
    }
    ScriptedMessageBoxes yes({ui::kIdYes});
    host->OnBackButton();
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
    EXPECT_EQ(devices->SearchMachine(), nullptr);
    EXPECT_TRUE(devices->Controllers().empty());
    EXPECT_EQ(devices->RawFileInfoList(), nullptr);
    EXPECT_EQ(page->GetRawFileInfoList(), nullptr);
    EXPECT_EQ(List()->GetItemCount(), 0);
    EXPECT_TRUE(db->m_FoundPartitions.empty());
    EXPECT_EQ(db->m_nProgressRange.load(), 0u);
    // Resetting again, and the device-list page's own release, find nothing left to free.
    page->ResetPage();
    devices->ResetPage();
    devices->DeleteScanObjects();
    EXPECT_EQ(devices->SearchMachine(), nullptr);
}

// While the candidates are probed, Scan is refused and Back and Home are not offered.
TEST_F(SelectPartitionPageTest, ScanIsRefusedWhileCandidatesAreProbed) {
    RegisterDisk();
    SearchDisk();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    WaitForStateSave();
    ScriptedMessageBoxes boxes({ui::kIdOk});
    bool pressed = false;
    bool backShown = true, homeShown = true;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!page->IsListing() || pressed) return;
        pressed = true;
        backShown = host->Button(Cpage::kBack)->isVisible();
        homeShown = host->Button(Cpage::kHome)->isVisible();
        // Every box is ticked: nothing but the listing may stop the opening.
        for (CSearchedPartitionInfo* candidate : List()->Rows()) candidate->m_nCheckState = 2;
        SaveScreenshot(*host, "select_partition_page_probing");
        host->OnNextButton();
    });
    probe.start();
    CDataBase::GetInstance()->m_bSaveStateAfterListing = 0;
    page->ListFoundPartitions();
    probe.stop();
    ASSERT_TRUE(pressed);
    EXPECT_FALSE(backShown);
    EXPECT_FALSE(homeShown);
    EXPECT_EQ(boxes.asked, std::vector<std::string>{"Please wait for the search to stop." + kCaption});
    EXPECT_EQ(boxes.LastFlags(), ui::kMbOk | ui::kMbIconExclamation);
    EXPECT_EQ(ResultRoot(), nullptr);
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    EXPECT_TRUE(host->Button(Cpage::kBack)->isVisible());
    EXPECT_TRUE(host->Button(Cpage::kHome)->isVisible());
}

// A search paused before the NTFS volume lists what it found so far under the strip with
// its Resume button; the host's Resume takes the strip away and the same search goes on
// to list both volumes.
TEST_F(SelectPartitionPageTest, APausedSearchResumesFromThePage) {
    GatedDevice device(Gunzip(kFixtures + "lost_partitions.img.gz"), 512);
    device.gateSector = 30000;
    CDataBase* db = CDataBase::GetInstance();
    DeviceListItemInfo row;
    row.kind = DeviceListItemInfo::kHardDisk;
    row.name = "Wiped disk";
    row.diskEntry = std::make_shared<DiskEntryRecord>();
    row.diskEntry->device = &device;
    std::snprintf(row.diskEntry->name, sizeof row.diskEntry->name, "Wiped disk");
    ShowDeviceRow(*host, 1, row);
    ScriptedMessageBoxes boxes({ui::kIdYes});
    QTimer probe;
    PauseAtGate(probe, device, *devices);
    host->OnNextButton();
    ASSERT_EQ(db->m_bScanSuspended.load(), 1);
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    ASSERT_NE(page->ScanStrip(), nullptr);
    EXPECT_TRUE(page->ScanStrip()->isVisible());
    EXPECT_TRUE(page->ScanStrip()->ResumeButton()->isVisible());
    EXPECT_EQ(page->ScanStrip()->geometry(), QRect(0, 0, page->width(), 30));
    EXPECT_EQ(page->PartitionListCtrl()->geometry().top(), 60);
    const std::map<std::string, uint64_t> layout = Layout();
    EXPECT_EQ(RowStarting(layout.at("ntfs"), 4), -1);
    SaveScreenshot(*host, "select_partition_page_paused");

    WaitForStateSave();
    host->OnResumeButton();
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    EXPECT_EQ(page->ScanStrip(), nullptr);
    EXPECT_EQ(page->PartitionListCtrl()->geometry().top(), 30);
    EXPECT_GT(RowStarting(layout.at("ntfs"), 4), 0);
    EXPECT_EQ(RowTexts(0)[0], "Raw Partition");
    // The finished search is saved in the background from this test's device.
    WaitForStateSave();
}

// Twenty-five candidates of a good rank: twenty are probed, every probe's tree is freed, ten
// are listed as Partition1 to Partition10; a duplicate is passed over, a FAT candidate whose
// probe finds no file is not listed.
TEST_F(SelectPartitionPageTest, ProbesAreCappedNamedAndTheirTreesFreed) {
    MemoryImageDevice device(std::vector<uint8_t>(64 * 512, 0), 512);
    CDataBase* db = CDataBase::GetInstance();
    DeviceListItemInfo row;
    row.kind = DeviceListItemInfo::kHardDisk;
    row.name = "Blank";
    row.diskEntry = std::make_shared<DiskEntryRecord>();
    row.diskEntry->device = &device;
    ShowDeviceRow(*host, 1, row);
    host->OnNextButton();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    WaitForStateSave();
    ASSERT_NE(devices->SearchMachine(), nullptr);
    TreeGivingController giving;
    devices->SearchMachine()->AddController(&giving);

    PartitionList candidates;
    auto fat = std::make_shared<CSearchedPartitionInfo>();
    fat->m_nFileSystemType = 2;
    fat->m_dRank = 1.0;
    fat->m_nSize = 999;
    candidates.push_back(fat);
    for (int i = 0; i < 25; ++i) {
        auto c = std::make_shared<CSearchedPartitionInfo>();
        c->m_nFileSystemType = 5;
        c->m_dRank = 0.5;
        c->m_nSize = uint64_t(1000 + i);
        c->m_nFirstSector = uint64_t(100 * i);
        std::snprintf(c->m_szName, sizeof c->m_szName, "old");
        candidates.push_back(c);
        if (i == 0) {
            auto twin = std::make_shared<CSearchedPartitionInfo>(*c);  // same hits, size and type
            candidates.push_back(twin);
        }
    }
    auto low = std::make_shared<CSearchedPartitionInfo>();
    low->m_nFileSystemType = 5;
    low->m_dRank = 0.1;
    candidates.insert(candidates.begin(), low);
    db->m_FoundPartitions = candidates;
    db->m_bSaveStateAfterListing = 0;
    page->ListFoundPartitions();

    // The FAT candidate and eleven of kind 5 are probed: the eleventh kept ends the pass.
    EXPECT_EQ(giving.opened, 11);
    EXPECT_EQ(giving.freed, giving.opened);
    ASSERT_EQ(List()->GetItemCount(), 11);
    EXPECT_EQ(RowTexts(0)[0], "Raw Partition");
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(RowTexts(i)[0], "Partition" + std::to_string(i));
        EXPECT_EQ(List()->Rows()[size_t(i)]->m_nFileSystemType, 5u);
        EXPECT_EQ(List()->Rows()[size_t(i)]->m_nFirstSector, uint64_t(100 * (i - 1)));
    }
    EXPECT_EQ(fat->m_szName[0], '\0');  // the FAT candidate found no file
    EXPECT_TRUE(CSelectPartitionPage::IsDuplicatePartition(candidates[3].get()));
    EXPECT_FALSE(CSelectPartitionPage::IsDuplicatePartition(candidates[2].get()));
    EXPECT_EQ(low->m_szName[0], '\0');
    db->m_FoundPartitions.clear();
}

// Sizes and first sectors are shown whole: above 2 TiB the low 32 bits alone are wrong.
TEST_F(SelectPartitionPageTest, SizesAndStartsAboveTwoTebibytes) {
    CSearchedPartitionInfo candidate;
    candidate.m_nFileSystemType = 4;
    candidate.m_nFirstSector = uint64_t(1) << 32;
    candidate.m_nSize = 5000000000u;
    std::snprintf(candidate.m_szName, sizeof candidate.m_szName, "Partition1");
    EXPECT_EQ(CDiskListCtrlPlus::GetPartitionColumnText(candidate, 4), "4294967296");
    EXPECT_EQ(CDiskListCtrlPlus::GetPartitionColumnText(candidate, 3).toStdString(), FormatSectorSize(5000000000u));
    EXPECT_NE(FormatSectorSize(5000000000u), FormatSectorSize(705032704u));
    EXPECT_EQ(CDiskListCtrlPlus::GetPartitionColumnText(candidate, 2), "NTFS");
    EXPECT_EQ(CDiskListCtrlPlus::GetPartitionColumnText(candidate, 1), "Partition1");
    EXPECT_EQ(CDiskListCtrlPlus::GetPartitionColumnText(candidate, 0), "");

    // The raw entry of a disk of 5,000,000,000 sectors.
    HugeDevice huge;
    DiskEntryRecord entry{};
    entry.device = &huge;
    CDataBase* db = CDataBase::GetInstance();
    db->m_pSelection = &entry;
    db->m_nScannedSectors = 0;
    db->m_FoundPartitions.clear();
    db->m_bSaveStateAfterListing = 0;
    host->ShowPage(CPagePlus::kSelectPartition);
    page->ListFoundPartitions();
    ASSERT_EQ(List()->GetItemCount(), 1);
    EXPECT_EQ(RowTexts(0)[2], FormatSectorSize(5000000000u));
    db->m_pSelection = nullptr;
}

// The list draws its stripes on below the rows, shows a partly checked candidate's filled
// box, gives the names the width the other columns leave, and never reorders the rows.
TEST_F(SelectPartitionPageTest, ListDrawingAndColumns) {
    CDiskListCtrl frame;
    frame.resize(900, 300);
    frame.show();
    CDiskListCtrlPlus* list = frame.List();
    list->InitImageLists();
    EXPECT_EQ(list->Header()->sectionSize(1), list->viewport()->width() - 500);
    EXPECT_EQ(list->Header()->sectionSize(4), 150);
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    for (int i = 0; i < 5; ++i) {
        owned.push_back(std::make_unique<CSearchedPartitionInfo>());
        owned.back()->m_nFirstSector = uint64_t(5 - i);
        owned.back()->m_nCheckState = i == 1 ? 1 : 0;
        std::snprintf(owned.back()->m_szName, sizeof owned.back()->m_szName, "Partition%d", i + 1);
        list->Rows().push_back(owned.back().get());
    }
    list->SetItemCount(5);
    list->SortRows();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list->Rows()[size_t(i)], owned[size_t(i)].get());
    QApplication::processEvents();
    const QImage shot = list->viewport()->grab().toImage();
    SaveScreenshot(frame, "found_partition_list");
    // Rows 0..4 are 20 pixels each; the bands below go on: band 5 (odd) grey, band 6 white.
    const int x = 300;
    EXPECT_EQ(shot.pixelColor(x, 5 * 20 + 10), QColor(243, 243, 243));
    EXPECT_EQ(shot.pixelColor(x, 6 * 20 + 10), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(x, 0 * 20 + 10).rgb(), QColor(Qt::white).rgb());
    // The filled box of the partly checked row differs from the empty box of the others.
    EXPECT_NE(shot.copy(list->StateIconRect(1)), shot.copy(list->StateIconRect(3)));
    EXPECT_EQ(shot.copy(list->StateIconRect(0)), shot.copy(list->StateIconRect(2)));
    // Too narrow for the columns: the names keep their starting width and the list scrolls
    // sideways.
    frame.resize(400, 200);
    QApplication::processEvents();
    EXPECT_EQ(list->Header()->sectionSize(1), 150);
    EXPECT_EQ(list->Header()->sectionSize(4), 150);
    EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
}

}  // namespace
