// The exFAT camera card (tests/engine/exfat/fixtures, written through exfat-fuse) taken
// through the window as a user takes it: offered as a disk, searched by Lost Partition
// Recovery, its exFAT volume ticked and opened, the tree, thumbnails and Type groups looked
// at, a folder of long accented names and some photos ticked and recovered into a folder,
// byte for byte against what the script wrote. The same card behind an MBR partition of type
// 0x07 is listed as exFAT by both searches. Screenshots of each step go to ui_output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/exfat/ExFatImages.h"
#include "disk/DiskEntryRecord.h"
#include "disk/VolumeRecord.h"
#include "disk/FileSystemKind.h"
#include "engine/model/CRootNode.h"
#include "engine/model/DisplayText.h"
#include "engine/recover/RecoverTestSupport.h"
#include "engine/recover/RecoveredName.h"
#include "engine/recover/Sha256.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/ScanStateReset.h"
#include "ui/FileTreeFixture.h"
#include "ui/PageTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CDiskListCtrl.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileTreeCtrl.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/PaneTestSupport.h"
#include "ui/controls/CTabCtrlPlus.h"
#include "ui/controls/CThumbnailWorker.h"
#include "ui/controls/CThumbnailsCtrl.h"
#include "ui/controls/FileTreeModel.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CRecoveringDlg.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/CSelectPartitionPage.h"

namespace {

namespace fs = std::filesystem;
using exfattest::FsstatNumber;
using exfattest::ReadRows;

const std::string kAccented = "Vacances d'été 2024 – Côte d'Azur, Provence et Camargue";

// A file the fixture script wrote, from its written.tsv.
struct WrittenFile {
    std::string path;
    uint64_t size = 0;
    std::string sha256;
    bool deleted = false;
};

std::vector<WrittenFile> Written(const std::string& image) {
    std::vector<WrittenFile> files;
    for (const auto& row : ReadRows(image + ".oracle/written.tsv", 1))
        if (row.size() >= 4) files.push_back({row[0], std::stoull(row[1]), row[2], row[3] == "1"});
    return files;
}

// The paths of the deleted files whose clusters another file took since (fls marks them
// deleted and icat does not give them back whole).
std::set<std::string> TakenAgain(const std::string& image) {
    std::set<std::string> paths;
    for (const auto& row : ReadRows(image + ".oracle/files.tsv", 1))
        if (row.size() >= 9 && row[3] == "1" && row[8] == "0") paths.insert(row[0]);
    return paths;
}

// The node at a '/'-joined path of names below `top`, or null (NameOf and ChildNames are
// the model tests', through FileTreeFixture.h).
CNode* Find(CNode* top, const std::string& path) {
    CNode* node = top;
    for (size_t start = 0; node != nullptr && start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        CNode* match = nullptr;
        for (CNode* c = node->GetFirstChild(); c != nullptr && match == nullptr; c = c->GetNextSibling())
            if (NameOf(c) == path.substr(start, end - start)) match = c;
        node = match;
        start = end + 1;
    }
    return node;
}

int ChildCount(CNode* node) {
    int count = 0;
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) ++count;
    return count;
}

uint16_t Status(CNode* node) { return node->GetRecord()->GetStatusFlags(); }

// The opened volume holds every file the script wrote at its path, with its size; the
// deleted ones, and the files of the deleted folder, are marked deleted as a FAT volume's
// are, and those whose clusters were taken again are marked so too; live files carry no mark.
void ExpectTreeAsWritten(CNode* volume, const std::string& image) {
    const std::set<std::string> taken = TakenAgain(image);
    EXPECT_EQ(taken.size(), 4u);
    size_t deleted = 0;
    for (const WrittenFile& file : Written(image)) {
        SCOPED_TRACE(file.path);
        CNode* node = Find(volume, file.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetRecord()->GetSize(), file.size);
        EXPECT_EQ((node->GetRecord()->GetAttributes() & iFileInformation::kAttrFolder) != 0, false);
        const uint16_t expected = !file.deleted ? 0
                                  : taken.count(file.path) != 0
                                      ? iFileInformation::kStatusDeleted | iFileInformation::kStatusOverwritten
                                      : iFileInformation::kStatusDeleted;
        EXPECT_EQ(Status(node), expected);
        deleted += file.deleted;
    }
    EXPECT_EQ(deleted, 22u);
    CNode* gone = Find(volume, "DCIM/102CANON");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(Status(gone), iFileInformation::kStatusDeleted);
    EXPECT_EQ(Status(Find(volume, "DCIM/100CANON")), 0);
}

// Every regular file below `folder` by its path relative to it, with its SHA-256.
std::map<std::string, std::string> HashesBelow(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = testsha::HexOfFile(e.path().string());
    return out;
}

// The path a recovery gives a file of the volume: each name as it is, shortened only where
// it is longer than the target's 255 bytes.
std::string RecoveredPath(const std::string& path) {
    fs::path out;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        out /= SafeFileName(path.substr(start, end - start));
        start = end + 1;
    }
    return out.string();
}

// Runs `onRead` on the window's thread at the first read of the disk, then reads on.
class HookedDisk : public IDevice {
public:
    explicit HookedDisk(IDevice& inner) : inner_(inner) {}
    bool ReadSectors(void* b, uint64_t s, uint64_t n, int bps) override {
        if (reads++ == 0 && onRead) ui::SendToUi(onRead);
        return inner_.ReadSectors(b, s, n, bps);
    }
    uint64_t GetSectorCount() override { return inner_.GetSectorCount(); }
    bool Open() override { return true; }
    bool Close() override { return true; }
    std::function<void()> onRead;
    int reads = 0;

private:
    IDevice& inner_;
};

class ExFatCardWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        ResetScanState();
        folder = MakeTestStateFolder("exfatcard");
        StateStatusBlock().nameMade = 0;
        host = std::make_unique<Cpage>();
        host->resize(740, 500);
        host->show();
        QApplication::processEvents();
        CDataBase::GetInstance()->m_nBytesPerSector = 512;
        CDataBase::GetInstance()->m_bThumbnailView = 1;
    }
    void TearDown() override {
        WaitForStateSave();
        CThumbnailWorker::JoinStoppedWorkers();
        host.reset();
        image.reset();
        ui::ResetUiHooks();
        ClearDeviceLists();
        platform::DiskCatalog::ClearImages();
        ResetScanState();
        ResetWindowState();
        ForgetTestDevices();
        fs::remove_all(folder);
    }

    // Offers the fixture image `name` as the machine's only disk.
    void RegisterCard(const std::string& name) {
        image.reset();
        image = std::make_unique<RegisteredImage>("exfat/fixtures/" + name, folder, 512);
        ASSERT_EQ(CDataBase::GetInstance()->m_DiskList.size(), 1u);
    }

    // Lost Partition Recovery over the registered disk, as the device list's Scan starts it.
    void SearchForLostPartitions() {
        CDataBase* db = CDataBase::GetInstance();
        DeviceListItemInfo row;
        row.kind = DeviceListItemInfo::kHardDisk;
        row.name = "Camera card";
        row.diskEntry = std::make_shared<DiskEntryRecord>(MakeDiskEntryRecord(db->m_DiskList.front(), "Camera card"));
        host->m_DiskEntries = {row.diskEntry};
        ShowDeviceRow(*host, 1, row);
        host->OnNextButton();
        WaitForStateSave();
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    }

    CDiskListCtrlPlus* List() const { return host->SelectPartitionPage()->ListView(); }
    std::vector<std::string> RowTexts(int row) const {
        std::vector<std::string> texts;
        for (int column = 1; column < CDiskListModel::kColumnCount; ++column)
            texts.push_back(List()->Model()->index(row, column).data().toString().toStdString());
        return texts;
    }
    // The one row of an exFAT volume, with its name, "exFAT", the volume's size and where
    // its clusters begin (as the FAT rows give theirs).
    int ExFatRow(const std::string& image, uint64_t volumeStart) {
        int found = -1;
        for (int row = 1; row < List()->GetItemCount(); ++row)
            if (List()->Rows()[size_t(row)]->m_nFileSystemType == uint32_t(kFsExFat)) {
                EXPECT_EQ(found, -1) << "a second exFAT row";
                found = row;
            }
        if (found < 0) return found;
        const uint64_t sectors = uint64_t(FsstatNumber(image, "Range: 0 - ") + 1);
        const uint64_t heap = volumeStart + uint64_t(FsstatNumber(image, "** Cluster Heap: "));
        EXPECT_EQ(RowTexts(found), (std::vector<std::string>{"Partition" + std::to_string(found), "exFAT",
                                                            FormatSectorSize(sectors), std::to_string(heap)}));
        EXPECT_EQ(List()->Rows()[size_t(found)]->m_nSize, sectors);
        return found;
    }
    void ClickRowBox(int row) {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, List()->StateIconRect(row).center());
    }
    // Ticks the row and presses Scan: the found-files page shows the volume's tree.
    CNode* OpenRow(int row) {
        ClickRowBox(row);
        EXPECT_EQ(List()->Rows()[size_t(row)]->m_nCheckState, 2);
        host->OnNextButton();
        EXPECT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
        CRootNode* root = Page()->GetResultRoot();
        if (root == nullptr) return nullptr;
        const std::string name = List()->Rows()[size_t(row)]->m_szName;
        EXPECT_EQ(ChildNames(root), name);
        return Find(root, name);
    }

    CFileFoundPage* Page() const { return host->FileFoundPage(); }
    CFileTreeCtrl* PathTree() const { return Page()->Tree(CFileFoundPage::kPathTab); }
    CFileNodeList* PathPane() const { return Page()->Pane(CFileFoundPage::kPathTab); }
    // The item of the path tree at `labels` from its top.
    QModelIndex PathItem(const std::vector<std::string>& labels) const {
        FileTreeModel& model = *PathTree()->Model();
        QModelIndex index;
        for (const std::string& label : labels) {
            index = Child(model, index, label);
            if (!index.isValid()) break;
        }
        return index;
    }
    // Selects a folder in the path tree, as a click on its label does.
    void ShowFolder(const std::vector<std::string>& labels) {
        const QModelIndex index = PathItem(labels);
        ASSERT_TRUE(index.isValid()) << labels.back();
        PathTree()->Tree()->scrollTo(index);
        PathTree()->Tree()->setCurrentIndex(index);
        QApplication::processEvents();
    }
    // The rows whose cells the thumbnail view shows now: the pane makes theirs.
    static std::vector<int> RowsOnScreen(CFileNodeList* pane) {
        CThumbnailsCtrl* view = pane->ThumbnailView();
        std::vector<int> rows;
        for (int row = 0; row < pane->RowCount(); ++row)
            if (view->CellRect(row).intersects(view->viewport()->rect())) rows.push_back(row);
        return rows;
    }
    void WaitForThumbnails(CFileNodeList* pane) {
        QApplication::processEvents();
        const std::vector<int> rows = RowsOnScreen(pane);
        EXPECT_FALSE(rows.empty());
        ASSERT_TRUE(panetest::PumpUntil([&] {
            for (int row : rows)
                if (!pane->ThumbnailDone(pane->NodeAt(row))) return false;
            return true;
        }));
        QApplication::processEvents();
    }
    // Ticks a file by a click on its box in the path pane's list.
    void TickInPane(CNode* file) {
        CListCtrlPlus* list = PathPane()->ListView();
        const int row = PathPane()->RowOf(file);
        ASSERT_GE(row, 0) << NameOf(file);
        list->scrollTo(list->model()->index(row, 0));
        QApplication::processEvents();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->CheckBoxRect(row).center());
        EXPECT_EQ(file->GetRecord()->GetCheckState(), iFileInformation::kChecked) << NameOf(file);
    }

    fs::path folder;
    std::unique_ptr<RegisteredImage> image;
    std::unique_ptr<Cpage> host;
};

// The plain card, from the list of lost partitions to the recovered files.
TEST_F(ExFatCardWindowTest, TheCardGoesFromLostPartitionRecoveryToRecover) {
    RegisterCard("card");
    SearchForLostPartitions();
    ASSERT_EQ(List()->GetItemCount(), 2);
    EXPECT_EQ(RowTexts(0)[0], "Raw Partition");
    const int row = ExFatRow("card", 0);
    ASSERT_EQ(row, 1);
    ClickRowBox(row);
    List()->setFocus();
    QApplication::processEvents();
    SaveScreenshot(*host, "exfat_card_partition_list");
    ClickRowBox(row);  // unticked again: OpenRow ticks it

    CNode* volume = OpenRow(row);
    ASSERT_NE(volume, nullptr);
    ExpectTreeAsWritten(volume, "card");

    // The path tree: the disk, the volume, its three folders, the camera's folders under
    // DCIM, the deleted one among them, and the long accented name whole.
    FileTreeModel& model = *PathTree()->Model();
    ASSERT_EQ(Labels(model).size(), 1u);
    const std::string top = Labels(model)[0];
    EXPECT_EQ(Labels(model, PathItem({top})), std::vector<std::string>{"Partition1"});
    EXPECT_EQ(Labels(model, PathItem({top, "Partition1"})), (std::vector<std::string>{"DCIM", "MISC", kAccented}));
    EXPECT_EQ(Labels(model, PathItem({top, "Partition1", "DCIM"})),
              (std::vector<std::string>{"100CANON", "101CANON", "102CANON", "CANONMSC"}));
    PathTree()->Tree()->expandAll();

    // The camera's folder in the list: every photo and the movie, deleted ones included.
    ShowFolder({top, "Partition1", "DCIM", "100CANON"});
    Page()->TabStrip()->ListButton()->click();
    ASSERT_EQ(PathPane()->GetCurrentView(), PathPane()->ListView());
    EXPECT_EQ(PathPane()->RowCount(), ChildCount(Find(volume, "DCIM/100CANON")));
    EXPECT_EQ(PathPane()->RowCount(), 53);
    SaveScreenshot(*host, "exfat_card_tree");

    // The long names in the list, whole.
    ShowFolder({top, "Partition1", kAccented});
    std::set<std::string> shown;
    for (int r = 0; r < PathPane()->RowCount(); ++r) shown.insert(NameOf(PathPane()->NodeAt(r)));
    std::set<std::string> written;
    for (const WrittenFile& file : Written("card"))
        if (file.path.rfind(kAccented + "/", 0) == 0) written.insert(file.path.substr(kAccented.size() + 1));
    EXPECT_EQ(shown, written);
    EXPECT_EQ(written.size(), 7u);
    SaveScreenshot(*host, "exfat_card_long_names");

    // Thumbnails of the long-named folder's photos, the ones in FAT chains with gaps
    // included, kept to compare with the recovered files.
    Page()->TabStrip()->ThumbnailButton()->click();
    ASSERT_EQ(PathPane()->GetCurrentView(), PathPane()->ThumbnailView());
    WaitForThumbnails(PathPane());
    std::map<std::string, QImage> thumbnails;
    for (int r = 0; r < PathPane()->RowCount(); ++r) {
        CNode* node = PathPane()->NodeAt(r);
        const QPixmap* pixmap = PathPane()->ThumbnailFor(node);
        EXPECT_NE(pixmap, nullptr) << NameOf(node);
        if (pixmap != nullptr) thumbnails[NameOf(node)] = pixmap->toImage().convertToFormat(QImage::Format_ARGB32);
    }
    SaveScreenshot(*host, "exfat_card_thumbnails");
    // The camera's folder: every photo on screen has one, the deleted ones too (their
    // clusters are still their own).
    ShowFolder({top, "Partition1", "DCIM", "100CANON"});
    WaitForThumbnails(PathPane());
    for (int r : RowsOnScreen(PathPane())) {
        CNode* node = PathPane()->NodeAt(r);
        const std::string name = NameOf(node);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".JPG") {
            EXPECT_NE(PathPane()->ThumbnailFor(node), nullptr) << name;
        }
    }
    SaveScreenshot(*host, "exfat_card_thumbnails_camera");

    // The Type tab: pictures by extension, the lower-case ".jpg" of the long names with the
    // camera's ".JPG"; the movie under Multimedia.
    QTest::mouseClick(Page()->TabStrip(), Qt::LeftButton, {}, Page()->TabStrip()->Tab(1).rect.center());
    ASSERT_EQ(Page()->TabStrip()->GetSelectedTab(), 1);
    CFileTreeCtrl* typeTree = Page()->Tree(CFileFoundPage::kTypeTab);
    FileTreeModel& types = *typeTree->Model();
    ASSERT_EQ(Labels(types).size(), 1u);
    const QModelIndex all = types.index(0, 0);
    const std::vector<std::string> categories = Labels(types, all);
    EXPECT_TRUE(std::find(categories.begin(), categories.end(), "Picture") != categories.end());
    EXPECT_TRUE(std::find(categories.begin(), categories.end(), "Multimedia") != categories.end());
    const QModelIndex pictures = Child(types, all, "Picture");
    const std::vector<std::string> pictureGroups = Labels(types, pictures);
    EXPECT_TRUE(std::find(pictureGroups.begin(), pictureGroups.end(), ".JPG") != pictureGroups.end());
    EXPECT_TRUE(std::find(pictureGroups.begin(), pictureGroups.end(), ".PNG") != pictureGroups.end());
    EXPECT_EQ(Labels(types, Child(types, all, "Multimedia")), std::vector<std::string>{".MOV"});
    typeTree->Tree()->expandAll();
    typeTree->Tree()->setCurrentIndex(Child(types, pictures, ".JPG"));
    QApplication::processEvents();
    CFileNodeList* typePane = Page()->Pane(CFileFoundPage::kTypeTab);
    size_t jpegs = 0;
    for (const WrittenFile& file : Written("card")) {
        const std::string extension = file.path.substr(file.path.size() - 4);
        jpegs += extension == ".JPG" || extension == ".jpg";
    }
    EXPECT_EQ(typePane->RowCount(), int(jpegs));
    WaitForThumbnails(typePane);
    SaveScreenshot(*host, "exfat_card_type_groups");
    QTest::mouseClick(Page()->TabStrip(), Qt::LeftButton, {}, Page()->TabStrip()->Tab(0).rect.center());
    ASSERT_EQ(Page()->TabStrip()->GetSelectedTab(), 0);

    // Ticks: the long-named folder by its box in the tree, and three photos of the camera's
    // folder in the list, a deleted one whose clusters are still free among them.
    ClickBox(*PathTree(), PathItem({top, "Partition1", kAccented}));
    ShowFolder({top, "Partition1", "DCIM", "100CANON"});
    Page()->TabStrip()->ListButton()->click();
    const std::vector<std::string> photos = {"DCIM/100CANON/IMG_0001.JPG", "DCIM/100CANON/IMG_0003.JPG",
                                             "DCIM/100CANON/IMG_0051.JPG"};
    for (const std::string& photo : photos) TickInPane(Find(volume, photo));
    std::map<std::string, std::string> expected;
    uint64_t expectedBytes = 0;
    for (const WrittenFile& file : Written("card")) {
        if (file.path.rfind(kAccented + "/", 0) != 0 && std::find(photos.begin(), photos.end(), file.path) == photos.end())
            continue;
        expected["Partition1/" + RecoveredPath(file.path)] = file.sha256;
        expectedBytes += file.size;
    }
    ASSERT_EQ(expected.size(), 10u);
    EXPECT_EQ(Page()->SelectedBytes(), expectedBytes);
    EXPECT_EQ(Page()->SelectedText().toStdString(), "Selected " + FormatSize(expectedBytes) + " in 10 files");
    SaveScreenshot(*host, "exfat_card_ticked");

    // Recover into a folder of the test's own, the recovery panel caught at its first read.
    recover_test::ScratchFolder target;
    ui::Hooks().pickFolder = [&](const std::string&) { return target.Path().string(); };
    CDataBase* db = CDataBase::GetInstance();
    IDevice* disk = db->m_pCurrentDevice;
    ASSERT_NE(disk, nullptr);
    HookedDisk hooked(*disk);
    bool panelShown = false;
    hooked.onRead = [&] {
        panelShown = Page()->RecoveryPanel() != nullptr && Page()->RecoveryPanel()->isVisible();
        SaveScreenshot(*host, "exfat_card_recovering");
    };
    db->m_pCurrentDevice = &hooked;
    ScriptedMessageBoxes none;
    host->OnNextButton();
    db->m_pCurrentDevice = disk;
    EXPECT_TRUE(none.asked.empty()) << ::testing::PrintToString(none.asked);
    EXPECT_TRUE(panelShown);
    EXPECT_EQ(Page()->RecoveryPanel(), nullptr);
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    QApplication::processEvents();
    SaveScreenshot(*host, "exfat_card_recovered");

    // The folders and names as they are on the card, and the bytes the script wrote.
    const fs::path out = target.Path() / "Recovered Files";
    ASSERT_TRUE(fs::is_directory(out)) << ::testing::PrintToString(HashesBelow(target.Path()));
    EXPECT_EQ(HashesBelow(out), expected);
    for (const auto& [name, made] : thumbnails) {
        SCOPED_TRACE(name);
        const fs::path file = out / "Partition1" / kAccented / SafeFileName(name);
        const QImage direct = CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(file.string()))
                                  .convertToFormat(QImage::Format_ARGB32);
        EXPECT_FALSE(direct.isNull());
        EXPECT_EQ(made, direct);
    }
}

// The card behind an MBR partition of type 0x07: Lost Partition Recovery lists its exFAT
// volume where the partition puts it and opens it into the tree the script wrote.
TEST_F(ExFatCardWindowTest, AnMbrPartitionOfType07IsListedAsExFat) {
    RegisterCard("mbr");
    SearchForLostPartitions();
    const int row = ExFatRow("mbr", 2048);
    ASSERT_GT(row, 0);
    SaveScreenshot(*host, "exfat_mbr_partition_list");
    CNode* volume = OpenRow(row);
    ASSERT_NE(volume, nullptr);
    ExpectTreeAsWritten(volume, "mbr");
    EXPECT_NE(Find(volume, kAccented), nullptr);
}

// Lost File Recovery's device list names the volume by its file system and label, whether
// it fills the card or lies in a partition of type 0x07.
TEST_F(ExFatCardWindowTest, TheDeviceListNamesTheVolumeExFat) {
    struct Case {
        const char* image;
        const char* name;
        uint64_t firstSector;
    };
    for (const Case& c : {Case{"card", "(exFAT)EOS_DIGITAL", 0}, Case{"mbr", "(exFAT)PARTITION1", 2048}}) {
        SCOPED_TRACE(c.image);
        RegisterCard(c.image);
        host->ShowPage(CPagePlus::kScanMode);
        host->ScanModePage()->OnLostFileRecovery();
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kDeviceList);
        CPartitionListCtrl* devices = host->PartitionList();
        std::vector<const DeviceListItemInfo*> volumes;
        for (int i = 0; i < devices->GetRowCount(); ++i)
            if (devices->View()->Row(i)->item.volume != nullptr) volumes.push_back(&devices->View()->Row(i)->item);
        ASSERT_EQ(volumes.size(), 1u);
        EXPECT_EQ(volumes[0]->name, c.name);
        EXPECT_EQ(volumes[0]->altColumn3, "exFAT");
        EXPECT_EQ(volumes[0]->column2, FormatSectorSize(uint64_t(FsstatNumber(c.image, "Range: 0 - ") + 1)));
        EXPECT_EQ(volumes[0]->volume->extents[0].firstSector, c.firstSector);
        SaveScreenshot(*host, std::string("exfat_") + c.image + "_device_list");
    }
}

}  // namespace
