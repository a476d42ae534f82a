// The found-files page over the result of a real scan: the tabs, the status line, ticking
// and recovering into a folder (byte for byte), cancelling, the scanned-disk question, a
// saved and resumed result, previews, and Back.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

#include "disk/CDevice.h"
#include "engine/model/DisplayText.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/model/root_node_info.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/recover/RecoverTestSupport.h"
#include "engine/state/CRSDataEx.h"
#include "platform/LinuxDisk.h"
#include "support/FaultyImageDrive.h"
#include "support/MountedExt4.h"
#include "ui/UiTestSupport.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CEditPlus.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileTreeCtrl.h"
#include "ui/controls/CTabCtrlPlus.h"
#include "ui/controls/CTempPathNameSignle.h"
#include "ui/controls/FileTreeModel.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CRecoveringDlg.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanResultFixture.h"
#include "ui/pages/ScanStateDriver.h"
#include "ui/pages/CSearchDlg.h"
#include "ui/preview/CFilePreViewDlg.h"
#include "ui/preview/CImageWindow.h"

namespace fs = std::filesystem;
using recover_test::ScratchFolder;
using scanresult::ExpectedFile;

namespace {

scanresult::ScannedDisk& Disk() {
    static scanresult::ScannedDisk disk;
    return disk;
}

// Every regular file below `folder` by its path relative to it, with its SHA-256.
std::map<std::string, std::string> HashesBelow(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = testsha::HexOfFile(e.path().string());
    return out;
}

// The path with the extension of its last element in capitals.
std::string FatStyleName(std::string path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return path;
    for (size_t i = dot; i < path.size(); ++i) path[i] = char(std::toupper(static_cast<unsigned char>(path[i])));
    return path;
}

// The node at a '/'-joined path of names below `top`, or null.
CNode* Find(CNode* top, const std::string& path) {
    CNode* node = top;
    size_t start = 0;
    while (node != nullptr && start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        CNode* match = nullptr;
        for (CNode* c = node->GetFirstChild(); c != nullptr && match == nullptr; c = c->GetNextSibling())
            if (c->GetRecord() != nullptr && name == c->GetRecord()->GetName()) match = c;
        node = match;
        start = end + 1;
    }
    return node;
}

// The "Found Files(n)" child of the result that holds `path`, by its name; "" when none.
std::string VolumeHolding(CNode* root, const std::string& path) {
    for (CNode* c = root->GetFirstChild(); c != nullptr; c = c->GetNextSibling())
        if (Find(c, path) != nullptr) return c->GetRecord()->GetName();
    return "";
}

// Every file of the tree as "path size", for comparing two results.
std::multiset<std::string> Listing(CNode* top, const std::string& prefix = "") {
    std::multiset<std::string> out;
    for (CNode* c = top->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        iFileInformation* r = c->GetRecord();
        const std::string path = prefix + "/" + (r ? r->GetName() : "?");
        out.insert(path + " " + std::to_string(r ? r->GetSize() : 0));
        for (const std::string& below : Listing(c, path)) out.insert(below);
    }
    return out;
}

// A carved-style record of `size` bytes from `sector` of the fixture disk; with `sector` 0
// a record without data runs, so that nothing can be copied.
std::unique_ptr<iFileInformation> CarvedRecord(const std::string& name, uint64_t sector, uint64_t size,
                                               uint16_t attributes = iFileInformation::kAttrArchive) {
    if (sector == 0) {
        auto* record = CreateNTFSFileProperties();
        CNTFSFileProperties::Description d;
        d.name = name.c_str();
        d.size = size;
        d.attributes = attributes;
        record->Fill(d);
        return std::unique_ptr<iFileInformation>(record);
    }
    auto record = std::unique_ptr<CRawFileInformation>(CreateRawFileInformation());
    record->AssignName(name.c_str());
    CRawFileInfo hit;
    hit.m_nFirstSector = sector;
    hit.m_nSize = size;
    record->SetFoundFile(hit);
    record->SetAttributes(attributes);
    return record;
}

CNode* AddNode(CNode* parent, std::unique_ptr<iFileInformation> record) {
    CNode* node = CreateNode();
    node->SetRecord(std::move(record));
    parent->AddChild(node);
    return node;
}

// A folder "Notes" in the carved-files tree with a photo, a text file and a file whose data
// cannot be copied (no data runs).
struct NotesFolder {
    explicit NotesFolder(CRootNode* root) {
        CNode* carved = Find(root, "All RAW Files");
        folder = AddNode(carved, CarvedRecord("Notes", 0, 0, iFileInformation::kAttrFolder));
        const auto [sector, size] = Disk().photoPlaces[0];
        photo = AddNode(folder, CarvedRecord("holiday.jpg", sector, size));
        text = AddNode(folder, CarvedRecord("notes.txt", Disk().textSector, sizeof Disk().kText - 1));
        broken = AddNode(folder, CarvedRecord("broken.jpg", 0, 5000));
    }
    CNode* folder;
    CNode* photo;
    CNode* text;
    CNode* broken;
};

class FileFoundPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        Disk();  // scanned once, before the state below is set (a scan resets it)
        ResetWindowState();
        CDataBase* db = CDataBase::GetInstance();
        db->m_nBytesPerSector = 512;
        db->m_nScanSource = 1;  // no background save unless a test asks for one
        db->m_pCurrentDevice = Disk().device.get();
        page.resize(740, 420);
        page.show();
    }
    void TearDown() override {
        page.ResetPage();
        CDataBase::GetInstance()->m_pCurrentDevice = nullptr;
        ui::ResetUiHooks();
    }
    // The page with a fresh result, filled.
    CRootNode* Fill() {
        CRootNode* root = Disk().BuildResult();
        page.SetResultRoot(root);
        page.RefreshFileList();
        return root;
    }
    // Ticks the whole result through the path tree's box on its top item.
    void TickAll(CRootNode* root) {
        root->SetSubtreeCheck(root, nullptr, iFileInformation::kChecked);
        page.UpdateStatusText();
    }
    // Shows `folder` in the Path pane and selects the row of `file` there.
    void SelectInPathPane(CNode* folder, CNode* file) {
        CFileNodeList* pane = page.Pane(CFileFoundPage::kPathTab);
        pane->ShowListView();
        pane->ShowFolder(folder);
        const int row = pane->RowOf(file);
        ASSERT_GE(row, 0);
        QAbstractItemView* view = pane->GetCurrentView();
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    CFileFoundPage page;
};

TEST_F(FileFoundPageTest, AFilledResultShowsItsTreesTabsAndTotals) {
    CRootNode* root = Fill();
    std::set<std::string> tops;
    for (CNode* c = root->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) tops.insert(c->GetRecord()->GetName());
    EXPECT_EQ(tops, (std::set<std::string>{"All RAW Files", "Found Files(1)", "Found Files(2)"}));
    EXPECT_EQ(std::string(root->GetRecord()->GetName()), "Raw Files Folder");
    ASSERT_EQ(page.TabStrip()->TabCount(), 2);
    EXPECT_EQ(page.TabStrip()->Tab(0).name, QStringLiteral("Path"));
    EXPECT_EQ(page.TabStrip()->Tab(1).name, QStringLiteral("Type"));
    EXPECT_EQ(page.TabStrip()->GetSelectedTab(), 0);
    // Thumbnails are shown, and the strip's pressed button says so.
    EXPECT_EQ(CDataBase::GetInstance()->m_bThumbnailView, 1);
    EXPECT_FALSE(page.TabStrip()->ThumbnailButton()->isEnabled());
    EXPECT_TRUE(page.TabStrip()->ListButton()->isEnabled());
    EXPECT_EQ(page.Tree(CFileFoundPage::kPathTab)->GetRootNode(), root);

    RootStatistics s;
    root->GetStatistics(&s);
    EXPECT_GT(s.nFileCount, 40u);
    EXPECT_EQ(page.StatusText().toStdString(),
              "Total " + FormatSize(s.nTotalBytes) + " in " + std::to_string(s.nFileCount) + " files,  Selected 0 in 0 files");
    EXPECT_EQ(page.geometry().size(), QSize(740, 420));
    EXPECT_EQ(page.TabStrip()->geometry(), QRect(3, 5, 734, 410));
    SaveScreenshot(page, "file_found_page");

    // Recover with nothing ticked, and with only empty files ticked.
    ScriptedMessageBoxes boxes({ui::kIdOk, ui::kIdOk});
    ui::Hooks().pickFolder = [](const std::string&) -> std::string {
        ADD_FAILURE() << "no folder is asked for";
        return "";
    };
    page.OnNext();
    CNode* empty = nullptr;
    WalkPreOrder(root, [&](CNode* n) {
        if (empty == nullptr && n->GetRecord() && n->GetRecord()->GetSize() == 0 &&
            !(n->GetRecord()->GetAttributes() & iFileInformation::kAttrFolder))
            empty = n;
        return empty == nullptr;
    });
    if (empty != nullptr) {
        root->SetSubtreeCheck(empty, nullptr, iFileInformation::kChecked);
        page.UpdateStatusText();
        EXPECT_EQ(page.SelectedBytes(), 0u);
        page.OnNext();
    } else {
        page.OnNext();
    }
    EXPECT_EQ(boxes.asked, (std::vector<std::string>(2, "Please select files you want to save.|Orvane Photo Recovery")));
}

TEST_F(FileFoundPageTest, TickedFilesAreRecoveredByteForByteThroughTheFolderPicker) {
    CRootNode* root = Fill();
    TickAll(root);
    RootStatistics s;
    root->GetStatistics(&s);
    EXPECT_EQ(page.SelectedText().toStdString(),
              "Selected " + FormatSize(s.nCheckedBytes) + " in " + std::to_string(s.nCheckedFileCount) + " files");
    ScratchFolder target;
    std::string asked;
    ui::Hooks().pickFolder = [&](const std::string& title) {
        asked = title;
        return target.Path().string();
    };
    page.OnNext();
    EXPECT_EQ(asked, "Select a folder to store the selected files");
    EXPECT_EQ(page.RecoveryPanel(), nullptr);
    EXPECT_EQ(CDataBase::GetInstance()->m_bRecovering.load(), 0);
    EXPECT_TRUE(page.TabStrip()->isVisible());

    const std::string out = target / "Recovered Files";
    std::map<std::string, std::string> written;
    for (const auto& [path, sha] : HashesBelow(out)) written[FatStyleName(path)] = sha;
    // Every live file of both volumes, under its volume's folder, byte for byte.
    for (const auto& [oracle, volumeFile] :
         {std::pair{scanresult::FatOracle(), std::string("DCIM/100CANON/IMG_0001.JPG")},
          std::pair{scanresult::NtfsOracle(), std::string("photos/doc_bluebells.jpg")}}) {
        const std::string volume = VolumeHolding(root, volumeFile);
        ASSERT_FALSE(volume.empty()) << volumeFile;
        CNode* volumeNode = Find(root, volume);
        // Every file of the volume that the result lists, byte for byte under its folder.
        size_t listed = 0;
        for (const ExpectedFile& f : oracle) {
            if (Find(volumeNode, f.path) == nullptr && Find(volumeNode, FatStyleName(f.path)) == nullptr) continue;
            ++listed;
            // FAT records give their extensions in capitals.
            const auto it = written.find(FatStyleName(volume + "/" + f.path));
            ASSERT_NE(it, written.end()) << volume << "/" << f.path;
            EXPECT_EQ(it->second, f.sha256) << f.path;
        }
        EXPECT_GE(listed, 5u) << volume;
    }
    // Every photo placed between the volumes, among the carved files.
    std::set<std::string> carved;
    for (const auto& [path, sha] : written)
        if (path.rfind("All RAW Files/", 0) == 0) carved.insert(sha);
    ASSERT_EQ(Disk().photos.size(), 4u);
    for (const ExpectedFile& photo : Disk().photos) EXPECT_EQ(carved.count(photo.sha256), 1u) << photo.path;
    EXPECT_EQ(written.size(), size_t(s.nCheckedFileCount));
}

// Runs `onRead` on the window's thread at the device's first read.
class HookedImage : public IDevice {
public:
    explicit HookedImage(IDevice& inner) : inner_(inner) {}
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

TEST_F(FileFoundPageTest, ACancelledRecoveryStopsAndGivesThePageBack) {
    CRootNode* root = Fill();
    TickAll(root);
    HookedImage device(*Disk().device);
    CDataBase::GetInstance()->m_pCurrentDevice = &device;
    ScriptedMessageBoxes boxes({ui::kIdYes});
    bool panelShown = false;
    device.onRead = [&] {
        ASSERT_NE(page.RecoveryPanel(), nullptr);
        panelShown = page.RecoveryPanel()->isVisible() && !page.TabStrip()->isVisible();
        EXPECT_EQ(page.RecoveryPanel()->geometry(), QRect(5, 30, 730, 120));
        SaveScreenshot(page, "file_found_page_recovering");
        page.RecoveryPanel()->CancelButton()->click();
    };
    ScratchFolder target;
    ui::Hooks().pickFolder = [&](const std::string&) { return target.Path().string(); };
    page.OnNext();
    EXPECT_TRUE(panelShown);
    EXPECT_EQ(boxes.asked, (std::vector<std::string>{"Quit Recovering?|Vantor"}));
    EXPECT_EQ(page.RecoveryPanel(), nullptr);
    EXPECT_TRUE(page.TabStrip()->isVisible());
    EXPECT_EQ(CDataBase::GetInstance()->m_bRecovering.load(), 0);
    // The folder and the file being written when the user cancelled stay; nothing more.
    EXPECT_EQ(HashesBelow(target / "Recovered Files").size(), 1u);
}

TEST_F(FileFoundPageTest, ARecoveryOntoTheScannedDiskIsAskedAboutFirst) {
    ScratchFolder dir;
    MountedExt4 ext4(dir.Path());
    if (!ext4.skip.empty()) GTEST_SKIP() << ext4.skip;
    CatalogImage drive(ext4.loop->Path());
    CDevice scanned(0);
    ASSERT_TRUE(scanned.Open());
    CRootNode* root = Fill();
    CNode* small = Find(root, VolumeHolding(root, "DCIM/100CANON/IMG_0001.JPG") + "/DCIM/100CANON/IMG_0001.JPG");
    ASSERT_NE(small, nullptr);
    root->SetSubtreeCheck(small, nullptr, iFileInformation::kChecked);
    page.UpdateStatusText();
    // The page asks where the device it scanned lies.
    CDataBase::GetInstance()->m_pCurrentDevice = &scanned;
    auto pickMountPoint = [&] { ui::Hooks().pickFolder = [&](const std::string&) { return ext4.mountPoint; }; };
    {
        ScriptedMessageBoxes boxes({ui::kIdNo});
        pickMountPoint();
        page.OnNext();
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_NE(boxes.asked[0].find("disk being scanned"), std::string::npos);
        EXPECT_EQ(boxes.LastFlags(), ui::kMbYesNo | ui::kMbIconExclamation);
        EXPECT_FALSE(fs::exists(ext4.mountPoint + "/Recovered Files"));
    }
    {
        // Confirmed, the recovery goes there.
        CDataBase::GetInstance()->m_pCurrentDevice = &scanned;
        ScriptedMessageBoxes boxes({ui::kIdYes});
        pickMountPoint();
        page.OnNext();
        EXPECT_EQ(boxes.asked.size(), 1u);
        EXPECT_TRUE(fs::is_directory(ext4.mountPoint + "/Recovered Files"));
    }
    CDataBase::GetInstance()->m_pCurrentDevice = Disk().device.get();
}

TEST_F(FileFoundPageTest, ASavedResultResumesWithTheSameFilesAndRecoversThem) {
    CDataBase* db = CDataBase::GetInstance();
    db->m_strCurrentDeviceName = "Raw Files Folder";
    CRootNode* root = Fill();
    const std::multiset<std::string> before = Listing(root);
    ScratchFolder dir;
    const std::string state = dir / "ts1.rs";
    // The page's own background save uses the same writer: it ends first.
    WaitForStateSave();
    {
        IRSData* writer = GetStateWriter();
        ASSERT_TRUE(writer->Open(state.c_str(), true));
        writer->SetVersion(2);
        ASSERT_TRUE(page.SavePageState(*writer, nullptr));
        ASSERT_TRUE(writer->Close());
    }
    ScratchFolder firstTarget;
    TickAll(root);
    ui::Hooks().pickFolder = [&](const std::string&) { return firstTarget.Path().string(); };
    page.OnNext();
    page.ResetPage();
    EXPECT_EQ(page.GetResultRoot(), nullptr);

    CFileFoundPage resumed;
    resumed.resize(740, 420);
    {
        IRSData* reader = GetStateReader();
        ASSERT_TRUE(reader->Open(state.c_str(), false));
        ASSERT_TRUE(resumed.LoadPageState(*reader, nullptr));
        reader->Close();
    }
    resumed.RefreshFileList();
    CRootNode* loaded = resumed.GetResultRoot();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::string(loaded->GetRecord()->GetName()), "Raw Files Folder");
    EXPECT_EQ(Listing(loaded), before);
    RootStatistics a, b;
    root = nullptr;
    loaded->GetStatistics(&b);
    EXPECT_GT(b.nFileCount, 40u);

    ScratchFolder secondTarget;
    loaded->SetSubtreeCheck(loaded, nullptr, iFileInformation::kChecked);
    resumed.UpdateStatusText();
    ui::Hooks().pickFolder = [&](const std::string&) { return secondTarget.Path().string(); };
    resumed.OnNext();
    EXPECT_EQ(HashesBelow(secondTarget / "Recovered Files"), HashesBelow(firstTarget / "Recovered Files"));
    resumed.ResetPage();
}

TEST_F(FileFoundPageTest, PreviewGateBySizeEncryptionAndRecord) {
    struct Case {
        uint64_t size;
        uint16_t attributes;
        bool previewed;
        std::string image;
    };
    const Case cases[] = {
        {41943040, 0x20, true, ""},
        {41943041, 0x20, false, CFileFoundPage::kPreviewFailure},
        {10, 0x40, false, CFileFoundPage::kFailureEncrypted},
        {100u << 20, 0x40, false, CFileFoundPage::kFailureEncrypted},
    };
    for (const Case& c : cases) {
        recover_test::Tree tree;
        CNode* node = tree.Add(nullptr, "f.jpg", c.size, c.attributes);
        EXPECT_EQ(page.CheckPreviewable(node), c.previewed) << c.size;
        if (!c.previewed) {
            EXPECT_EQ(page.FailureImage(), c.image);
        }
    }
    CNode bare;
    EXPECT_FALSE(page.CheckPreviewable(&bare));
    EXPECT_EQ(page.FailureImage(), CFileFoundPage::kFailureError);
}

// A file the preview does not show opens on its picture saying why, filling the image page
// at its own size: from the program's own copies where no "res" folder is found (the
// program run from anywhere), from the res folder where there is one.
TEST_F(FileFoundPageTest, TheFailurePicturesShowWithoutAResFolder) {
    CRootNode* root = Fill();
    NotesFolder notes(root);
    CNode* film = AddNode(notes.folder, CarvedRecord("holiday film.mov", 0, CFileFoundPage::kPreviewSizeLimit + 1));
    CNode* secret = AddNode(notes.folder, CarvedRecord("secret.jpg", 0, 5000,
                                                       iFileInformation::kAttrArchive | iFileInformation::kAttrEncrypted));
    struct Case { CNode* file; const char* picture; const char* shot; };
    const Case cases[] = {{film, CFileFoundPage::kPreviewFailure, "file_found_preview_too_large"},
                          {secret, CFileFoundPage::kFailureEncrypted, "file_found_preview_encrypted"},
                          {notes.broken, CFileFoundPage::kFailureError, "file_found_preview_not_read"}};
    ScratchFolder elsewhere;
    struct BackHome {
        QString folder = QDir::currentPath();
        ~BackHome() { QDir::setCurrent(folder); }
    } home;
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(elsewhere.Path().string())));
    // The preview path of `file` and what the preview's image page shows; a screenshot named `shot`.
    auto shown = [&](CNode* file, const char* shot) {
        SelectInPathPane(notes.folder, file);
        QImage page_;
        std::string path;
        page.SetPreviewHook([&](CFilePreViewDlg& dialog) {
            QTimer::singleShot(0, &dialog, [&] {
                path = page.PreviewPath();
                const std::string name = file->GetRecord()->GetName();
                EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kImagePage) << name;
                EXPECT_FALSE(dialog.HintLine()->isVisible());
                EXPECT_FALSE(dialog.HexButton()->isVisible());
                EXPECT_EQ(dialog.FileNameLine()->text().toStdString(), "File Name: " + name);
                // The picture is the image page's own size: drawn as it is, not scaled.
                EXPECT_EQ(dialog.ImageWindow()->ImageRect(), dialog.ImageWindow()->viewport()->rect());
                EXPECT_EQ(dialog.ImageWindow()->DrawRect(dialog.ImageWindow()->viewport()->size()),
                          dialog.ImageWindow()->viewport()->rect());
                page_ = dialog.ImageWindow()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
                if (shot != nullptr) SaveScreenshot(dialog, shot);
                dialog.accept();
            });
        });
        page.PreviewFocusedFile();
        page.SetPreviewHook(nullptr);
        return std::make_pair(path, page_);
    };
    auto inside = [](const QImage& image) { return image.copy(image.rect().adjusted(1, 1, -1, -1)); };
    std::vector<QImage> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const auto [path, image] = shown(c.file, c.shot);
        EXPECT_EQ(path, c.picture);
        const QImage own(QStringLiteral(":/res/") + QFileInfo(QString::fromLatin1(c.picture)).fileName());
        ASSERT_EQ(own.size(), QSize(720, 529));
        EXPECT_EQ(inside(image), inside(own.convertToFormat(QImage::Format_RGB32)));
        pictures.push_back(image);
    }
    // Each says its own reason.
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);
    // A res folder in the current folder comes first.
    QImage mine(720, 529, QImage::Format_RGB32);
    mine.fill(QColor(10, 200, 30));
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("res")));
    ASSERT_TRUE(mine.save(QStringLiteral("res/preview_failure.bmp"), "BMP"));
    EXPECT_EQ(inside(shown(film, nullptr).second), inside(mine));
}

TEST_F(FileFoundPageTest, SearchAddsTheSearchTabAndAMissRemovesIt) {
    Fill();
    CTabCtrlPlus* tabs = page.TabStrip();
    page.SearchFiles(QStringLiteral("no such name"));
    EXPECT_EQ(tabs->TabCount(), 2);
    page.SearchFiles(QStringLiteral("IMG"));
    ASSERT_EQ(tabs->TabCount(), 3);
    EXPECT_EQ(tabs->Tab(2).name, QStringLiteral("Search"));
    EXPECT_EQ(tabs->GetSelectedTab(), 2);
    EXPECT_EQ(CDataBase::GetInstance()->m_nResultView, 2);
    EXPECT_EQ(page.CurrentPane(), page.Pane(CFileFoundPage::kSearchTab));
    // Case-sensitive: the lower-case text finds nothing and closes the tab.
    page.SearchFiles(QStringLiteral("img_0001"));
    EXPECT_EQ(tabs->TabCount(), 2);
    EXPECT_EQ(tabs->GetSelectedTab(), 0);
    EXPECT_EQ(CDataBase::GetInstance()->m_nResultView, 0);
    // Through the tab strip's own button, with trailing blanks cut.
    tabs->SearchBox()->setText(QStringLiteral("IMG  "));
    tabs->SearchButton()->click();
    EXPECT_EQ(tabs->TabCount(), 3);
    page.ResetPage();
    EXPECT_EQ(tabs->TabCount(), 2);
    EXPECT_TRUE(tabs->SearchBox()->text().isEmpty());
}

TEST_F(FileFoundPageTest, PreviewShowsAnImageTextAndHexFromAPrivateCopyThatIsRemoved) {
    CRootNode* root = Fill();
    CNode* volume = Find(root, VolumeHolding(root, "DCIM/100CANON/IMG_0001.JPG"));
    CNode* photos = Find(volume, "DCIM/100CANON");
    CNode* photo = Find(photos, "IMG_0002.JPG");
    ASSERT_NE(photo, nullptr);
    NotesFolder notes(root);

    const std::string privateFolder = CTempPathNameSignle::GetInstance().Folder();
    auto look = [&](CNode* folder, CNode* file, int expectedPage, const std::string& shot) {
        SelectInPathPane(folder, file);
        bool seen = false;
        std::string copy;
        page.SetPreviewHook([&](CFilePreViewDlg& dialog) {
            QTimer::singleShot(0, &dialog, [&] {
                seen = true;
                copy = page.PreviewPath();
                EXPECT_EQ(dialog.CurrentPage(), expectedPage) << file->GetRecord()->GetName();
                EXPECT_EQ(page.PreviewName(), file->GetRecord()->GetName());
                EXPECT_EQ(copy.rfind(privateFolder, 0), 0u) << copy;
                EXPECT_EQ(fs::file_size(copy), file->GetRecord()->GetSize());
                SaveScreenshot(dialog, shot);
                if (expectedPage == CFilePreViewDlg::kTextPage) {
                    dialog.ShowHexView();
                    EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kHexPage);
                    SaveScreenshot(dialog, shot + "_hex");
                }
                dialog.accept();
            });
        });
        page.TabStrip()->PreviewButton()->click();
        page.SetPreviewHook(nullptr);
        EXPECT_TRUE(seen);
        // The copy went with the preview.
        EXPECT_FALSE(copy.empty());
        EXPECT_FALSE(fs::exists(copy));
    };
    look(photos, photo, CFilePreViewDlg::kImagePage, "file_found_preview_image");
    look(notes.folder, notes.text, CFilePreViewDlg::kTextPage, "file_found_preview_text");
}

TEST_F(FileFoundPageTest, AFailedCopyShowsTheFailureImageWithThisFilesName) {
    CRootNode* root = Fill();
    NotesFolder notes(root);
    // Preview the photo, then step through the folder to the file that cannot be copied.
    SelectInPathPane(notes.folder, notes.photo);
    std::string firstCopy;
    std::string shownPath, shownName;
    page.SetPreviewHook([&](CFilePreViewDlg& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            firstCopy = page.PreviewPath();
            EXPECT_TRUE(fs::exists(firstCopy));
            for (int step = 0; step < 3 && page.PreviewName() != "broken.jpg"; ++step) {
                if (page.HasNextFile())
                    dialog.OnNextFile();
                else
                    dialog.OnPreviousFile();
            }
            shownPath = page.PreviewPath();
            shownName = page.PreviewName();
            dialog.accept();
        });
    });
    page.PreviewFocusedFile();
    page.SetPreviewHook(nullptr);
    EXPECT_EQ(shownPath, CFileFoundPage::kFailureError);
    EXPECT_EQ(shownName, "broken.jpg");
    EXPECT_FALSE(firstCopy.empty());
    EXPECT_FALSE(fs::exists(firstCopy));
    // No copy is left behind, by the good preview or the failed one.
    for (const auto& e : fs::recursive_directory_iterator(CTempPathNameSignle::GetInstance().Folder()))
        EXPECT_FALSE(e.is_regular_file() &&
                     (e.path().filename() == "broken.jpg" || e.path().filename() == "holiday.jpg"))
            << e.path();
}

TEST_F(FileFoundPageTest, APreviewCopyOfAHostileNameStaysInThePrivateFolder) {
    CRootNode* root = Fill();
    CNode* volume = Find(root, VolumeHolding(root, "DCIM/100CANON/IMG_0001.JPG"));
    CNode* folder = Find(volume, "DCIM/100CANON");
    CNode* file = Find(folder, "IMG_0001.JPG");
    file->GetRecord()->SetName("../../../../tmp/evil\n.jpg");
    SelectInPathPane(folder, file);
    std::string copy;
    page.SetPreviewHook([&](CFilePreViewDlg& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            copy = page.PreviewPath();
            EXPECT_TRUE(fs::exists(copy));
            dialog.accept();
        });
    });
    page.PreviewFocusedFile();
    page.SetPreviewHook(nullptr);
    const fs::path folderPath = CTempPathNameSignle::GetInstance().Folder();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(fs::path(copy).lexically_normal().string().rfind(folderPath.lexically_normal().string(), 0), 0u) << copy;
    EXPECT_EQ(fs::path(copy).filename().string().find('\n'), std::string::npos);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists("/tmp/evil\n.jpg"));
}

TEST_F(FileFoundPageTest, ResetWhileThumbnailsAreBeingMadeFreesTheTreeSafely) {
    for (int round = 0; round < 3; ++round) {
        CRootNode* root = Fill();
        CNode* volume = Find(root, VolumeHolding(root, "Many"));
        ASSERT_NE(volume, nullptr);
        CFileNodeList* pane = page.Pane(CFileFoundPage::kPathTab);
        pane->ShowThumbnailView();
        pane->ShowFolder(Find(volume, "Many"));
        ui::PumpOnce();
        page.ResetPage();
        EXPECT_EQ(page.GetResultRoot(), nullptr);
        EXPECT_EQ(pane->RowCount(), 0);
    }
}

TEST_F(FileFoundPageTest, ABackgroundSaveEndsBeforeTheTreeIsFreed) {
    ScratchFolder states;
    SetStateFolder(states.Path().string() + "/");
    CDataBase::GetInstance()->m_nScanSource = 0;
    StateStatusBlock().nameMade = 0;
    Fill();  // starts saving the state in the background
    page.ResetPage();
    WaitForStateSave();
    EXPECT_EQ(StateStatusBlock().saveResult.load(), 1);
    EXPECT_TRUE(fs::exists(states / "ts1.rs"));
    StateStatusBlock().nameMade = 0;
    SetStateFolder("");
}

}  // namespace

namespace {

TEST_F(FileFoundPageTest, ARecoveryThatCannotWriteSaysSo) {
    CRootNode* root = Fill();
    TickAll(root);
    ScratchFolder dir;
    {
        // A file where a folder was asked for.
        const std::string file = dir / "not a folder";
        std::ofstream(file) << "x";
        ScriptedMessageBoxes boxes({ui::kIdOk});
        ui::Hooks().pickFolder = [&](const std::string&) { return file; };
        page.OnNext();
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0],
                  "The folder you selected cannot be used for the recovered files. Please select another "
                  "folder.|Orvane Photo Recovery");
        EXPECT_EQ(boxes.LastFlags(), ui::kMbOk | ui::kMbIconExclamation);
    }
    if (geteuid() != 0) GTEST_SKIP() << "a small file system needs root to mount";
    // A target with room for a few files only.
    const std::string small = dir / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    ScriptedMessageBoxes boxes({ui::kIdOk});
    ui::Hooks().pickFolder = [&](const std::string&) { return small; };
    page.OnNext();
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].rfind("The folder you selected ran out of room while \"", 0), 0u) << boxes.asked[0];
    EXPECT_TRUE(fs::is_directory(small + "/Recovered Files"));
    ::umount2(small.c_str(), MNT_DETACH);
}

TEST_F(FileFoundPageTest, BackAsksAndInLostFileModeFreesTheScanAndShowsTheDeviceList) {
    CFileFoundPage* found = new CFileFoundPage;
    CDeviceListPage* list = new CDeviceListPage;
    Cpage host(std::array<CPagePlus*, 4>{nullptr, list, nullptr, found});
    host.resize(740, 500);
    host.show();
    CDataBase* db = CDataBase::GetInstance();
    db->m_nScanSource = 1;
    found->SetResultRoot(Disk().BuildResult());
    found->RefreshFileList();
    host.ShowPage(CPagePlus::kFileFound);
    {
        ScriptedMessageBoxes boxes({ui::kIdNo});
        found->OnBack();
        EXPECT_EQ(boxes.asked, (std::vector<std::string>{
                                   "Are you sure of abandoning these searched files?|Orvane Photo Recovery"}));
        EXPECT_NE(found->GetResultRoot(), nullptr);
        EXPECT_EQ(host.CurrentPage(), CPagePlus::kFileFound);
    }
    // A paused lost-file scan: the strip sits above the tabs until Back discards the scan.
    db->m_nScanSource = 0;
    db->m_bScanSuspended = 1;
    db->m_nProgressRange = 1000;
    db->m_nResumeBlock = 400;
    found->OnEnterPage();
    ASSERT_NE(found->ScanStrip(), nullptr);
    EXPECT_TRUE(found->ScanStrip()->ResumeButton()->isVisible());
    EXPECT_FALSE(found->ScanStrip()->PauseButton()->isVisible());
    EXPECT_EQ(found->TabStrip()->geometry().top(), 35);
    SaveScreenshot(host, "file_found_page_suspended");
    {
        ScriptedMessageBoxes boxes({ui::kIdYes});
        found->OnBack();
    }
    EXPECT_EQ(found->GetResultRoot(), nullptr);
    EXPECT_EQ(found->ScanStrip(), nullptr);
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_EQ(db->m_nResumeBlock.load(), 0u);
    EXPECT_EQ(list->SearchMachine(), nullptr);
    EXPECT_EQ(host.CurrentPage(), CPagePlus::kDeviceList);
    WaitForStateSave();
}

}  // namespace

namespace {

constexpr const char* kDiskStopped = "The disk stopped responding. Check that it is still connected, then try again.";

// The scanned disk written out as a drive image and read as a drive that can fail: a bad
// area of `bad` (first sector and count) and, when a test says so, pulled.
struct FailingDiskCopy {
    explicit FailingDiskCopy(std::vector<std::pair<uint64_t, uint64_t>> bad = {}) {
        const std::vector<uint8_t>& bytes = Disk().device->Bytes();
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     std::streamsize(bytes.size()));
        drive = std::make_unique<FaultyImageDrive>(image, std::move(bad));
    }
    CDevice* Device() const { return &drive->device; }

    ScratchFolder folder;
    const std::string image = folder / "card.img";
    std::unique_ptr<FaultyImageDrive> drive;
};

// Previews the focused photo and, while it is shown, pulls `disk` with `fault` and steps to a
// neighbouring photo: true when that ended the preview.
bool PullWhilePreviewingAndStep(CFileFoundPage& page, FailingDiskCopy& disk, platform::ReadFault fault) {
    bool closed = false;
    page.SetPreviewHook([&](CFilePreViewDlg& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kImagePage);
            disk.drive->Disk().Pull(fault);
            if (page.HasNextFile())
                dialog.OnNextFile();
            else
                dialog.OnPreviousFile();
            closed = !dialog.isVisible();
            if (!closed) dialog.accept();
        });
    });
    page.PreviewFocusedFile();
    return closed;
}

// Recovers the ticked files of `page`, read from `disk`, into `target` picked as the folder.
void RecoverFrom(CFileFoundPage& page, const FailingDiskCopy& disk, const ScratchFolder& target) {
    CDataBase::GetInstance()->m_pCurrentDevice = disk.Device();
    ui::Hooks().pickFolder = [&](const std::string&) { return target.Path().string(); };
    page.OnNext();
    CDataBase::GetInstance()->m_pCurrentDevice = Disk().device.get();
}

// A folder `name` in the carved-files tree holding, walked in the order given, a carved
// record "name" of each photo placed on the disk by its index.
CNode* AddPhotoFolder(CRootNode* root, const std::string& name,
                      const std::vector<std::pair<std::string, size_t>>& photos) {
    CNode* folder = AddNode(Find(root, "All RAW Files"), CarvedRecord(name, 0, 0, iFileInformation::kAttrFolder));
    // Children are walked newest first.
    for (auto it = photos.rbegin(); it != photos.rend(); ++it) {
        const auto [sector, size] = Disk().photoPlaces[it->second];
        AddNode(folder, CarvedRecord(it->first, sector, size));
    }
    return folder;
}

TEST_F(FileFoundPageTest, FilesTheDiskCouldNotWhollyReadAreNamedAndListedInTheRecoveredFolder) {
    CRootNode* root = Fill();
    // Seven records of the first photo, whose third sector cannot be read, and a whole one.
    std::vector<std::pair<std::string, size_t>> photos;
    for (int i = 1; i <= 7; ++i) photos.push_back({"p" + std::to_string(i) + ".jpg", 0});
    photos.push_back({"whole.jpg", 1});
    CNode* folder = AddPhotoFolder(root, "Damaged", photos);
    root->SetSubtreeCheck(folder, nullptr, iFileInformation::kChecked);
    page.UpdateStatusText();
    FailingDiskCopy disk({{Disk().photoPlaces[0].first + 2, 1}});
    ASSERT_TRUE(disk.drive->Opened());
    ScratchFolder target;
    ScriptedMessageBoxes boxes({ui::kIdOk});
    RecoverFrom(page, disk, target);

    const std::string out = target / "Recovered Files";
    const std::string list = out + "/Unreadable Files.txt";
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0],
              "Parts of 7 recovered files could not be read from the disk:\n"
              "All RAW Files/Damaged/p1.jpg\nAll RAW Files/Damaged/p2.jpg\nAll RAW Files/Damaged/p3.jpg\n"
              "All RAW Files/Damaged/p4.jpg\nAll RAW Files/Damaged/p5.jpg\nand 2 more\n"
              "They were written with zeros where the disk could not be read. The full list is in \"" +
                  list + "\".|Orvane Photo Recovery");
    EXPECT_EQ(boxes.LastFlags(), ui::kMbOk | ui::kMbIconExclamation);
    // Every file is there, whole in size, the damaged ones with one sector of zeros.
    const std::string sha = Disk().photos[1].sha256;
    EXPECT_EQ(testsha::HexOfFile(out + "/All RAW Files/Damaged/whole.jpg"), sha);
    std::vector<uint8_t> expected(Disk().device->Bytes().begin() + std::ptrdiff_t(Disk().photoPlaces[0].first * 512),
                                  Disk().device->Bytes().begin() +
                                      std::ptrdiff_t(Disk().photoPlaces[0].first * 512 + Disk().photoPlaces[0].second));
    std::fill(expected.begin() + 1024, expected.begin() + 1536, 0);
    EXPECT_TRUE(recover_test::ReadFile(out + "/All RAW Files/Damaged/p7.jpg") == expected);
    std::string lines;
    for (int i = 1; i <= 7; ++i)
        lines += "All RAW Files/Damaged/p" + std::to_string(i) + ".jpg\t1 unreadable sector (512 bytes)\n";
    const std::vector<uint8_t> written = recover_test::ReadFile(list);
    EXPECT_EQ(std::string(written.begin(), written.end()), lines);
}

TEST_F(FileFoundPageTest, ARecoveryWhoseDiskIsPulledSaysItStoppedRespondingAndNamesWhatCouldNotBeRead) {
    CRootNode* root = Fill();
    // Walked in the order of the disk: a.jpg crosses a bad sector, the disk is pulled in c.jpg.
    CNode* folder = AddPhotoFolder(root, "Pulled", {{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2}});
    root->SetSubtreeCheck(folder, nullptr, iFileInformation::kChecked);
    page.UpdateStatusText();
    FailingDiskCopy disk({{Disk().photoPlaces[0].first + 1, 1}});
    ASSERT_TRUE(disk.drive->Opened());
    disk.drive->Disk().PullAtSector(Disk().photoPlaces[2].first + 1, platform::ReadFault::kGone);
    ScratchFolder target;
    ScriptedMessageBoxes boxes({ui::kIdOk});
    RecoverFrom(page, disk, target);

    const std::string out = target / "Recovered Files";
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0], std::string(kDiskStopped) +
                                  "\n\nPart of 1 recovered file could not be read from the disk:\n"
                                  "All RAW Files/Pulled/a.jpg\nIt was written with zeros where the disk could not "
                                  "be read. The full list is in \"" +
                                  out + "/Unreadable Files.txt\".|Orvane Photo Recovery");
    EXPECT_EQ(HashesBelow(out).size(), 3u);  // a.jpg, b.jpg and the list
    EXPECT_EQ(testsha::HexOfFile(out + "/All RAW Files/Pulled/b.jpg"), Disk().photos[1].sha256);
    EXPECT_FALSE(fs::exists(out + "/All RAW Files/Pulled/c.jpg"));
    EXPECT_TRUE(page.TabStrip()->isVisible());
    EXPECT_EQ(page.RecoveryPanel(), nullptr);
}

// A preview asked while the scan is paused reads back first what was read from the disk:
// another card put in the reader meanwhile, which the same handle reads now, is not shown for
// the photo; with the card back, the photo is.
TEST_F(FileFoundPageTest, APreviewDuringAPauseShowsNothingOfAnotherCardInTheReader) {
    CRootNode* root = Fill();
    CNode* folder = AddPhotoFolder(root, "Paused", {{"a.jpg", 0}, {"b.jpg", 1}});
    FailingDiskCopy disk;
    ASSERT_TRUE(disk.drive->Opened());
    const std::vector<uint8_t>& card = Disk().device->Bytes();
    std::vector<uint8_t> block(1000 * 512);
    for (uint64_t s = 0; s < card.size() / 512; s += 1000)
        ReadSectorsOrZero(*disk.Device(), block.data(), s, std::min<uint64_t>(1000, card.size() / 512 - s), 512);
    disk.Device()->SetPaused(true);  // as the scan machine leaves it paused
    std::vector<uint8_t> other = card;
    for (size_t i = 512; i < other.size(); ++i) other[i] ^= 0x5A;
    CDataBase::GetInstance()->m_pCurrentDevice = disk.Device();
    SelectInPathPane(folder, Find(folder, "b.jpg"));

    PutCard(disk.image, other);
    {
        ScriptedMessageBoxes boxes({ui::kIdOk});
        page.SetPreviewHook([&](CFilePreViewDlg& dialog) {
            ADD_FAILURE() << "a preview opened";
            QTimer::singleShot(0, &dialog, [&] { dialog.accept(); });
        });
        page.PreviewFocusedFile();
        EXPECT_EQ(boxes.asked, (std::vector<std::string>{std::string(kDiskStopped) + "|Orvane Photo Recovery"}));
    }
    PutCard(disk.image, card);
    {
        ScriptedMessageBoxes none;
        bool shown = false;
        page.SetPreviewHook([&](CFilePreViewDlg& dialog) {
            QTimer::singleShot(0, &dialog, [&] {
                shown = dialog.CurrentPage() == CFilePreViewDlg::kImagePage;
                dialog.accept();
            });
        });
        page.PreviewFocusedFile();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(none.asked.empty());
    }
    page.SetPreviewHook(nullptr);
    CDataBase::GetInstance()->m_pCurrentDevice = Disk().device.get();
}

// Pulled while a photo is shown, and another card (the card's sector 0, other bytes after it)
// put in the reader while the drive is waited for: stepping to the next photo shows nothing of
// that card and says the disk stopped responding.
TEST_F(FileFoundPageTest, APreviewShowsNothingOfAnotherCardPutInWhileTheDriveIsWaitedFor) {
    CRootNode* root = Fill();
    CNode* folder = AddPhotoFolder(root, "Swapped", {{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2}});
    FailingDiskCopy disk;
    ASSERT_TRUE(disk.drive->Opened());
    std::vector<uint8_t> otherBytes = Disk().device->Bytes();
    for (size_t i = 512; i < otherBytes.size(); ++i) otherBytes[i] ^= 0x5A;
    const std::string other = disk.folder / "other.img";
    std::ofstream(other, std::ios::binary)
        .write(reinterpret_cast<const char*>(otherBytes.data()), std::streamsize(otherBytes.size()));
    disk.drive->Clock().OnPause([&](std::chrono::milliseconds waited) {
        if (waited.count() >= 750 && disk.drive->Disk().Pulled())
            disk.drive->Disk().PutIn(platform::LinuxDisk::Open(other));
    });
    CDataBase::GetInstance()->m_pCurrentDevice = disk.Device();
    SelectInPathPane(folder, Find(folder, "b.jpg"));
    ScriptedMessageBoxes boxes({ui::kIdOk});
    EXPECT_TRUE(PullWhilePreviewingAndStep(page, disk, platform::ReadFault::kUnreadable));
    EXPECT_FALSE(disk.drive->Disk().Pulled());  // the other card went in
    EXPECT_EQ(boxes.asked, (std::vector<std::string>{std::string(kDiskStopped) + "|Orvane Photo Recovery"}));
    EXPECT_TRUE(page.PreviewDiskStopped());
    page.SetPreviewHook(nullptr);
    CDataBase::GetInstance()->m_pCurrentDevice = Disk().device.get();
}

TEST_F(FileFoundPageTest, APreviewWhoseDiskStopsRespondingSaysSoInsteadOfShowingZeros) {
    CRootNode* root = Fill();
    CNode* folder = AddPhotoFolder(root, "Pulled", {{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2}});
    FailingDiskCopy disk;
    ASSERT_TRUE(disk.drive->Opened());
    CDataBase::GetInstance()->m_pCurrentDevice = disk.Device();
    SelectInPathPane(folder, Find(folder, "b.jpg"));
    // Unplugged while a photo is shown: stepping to the next one ends the preview.
    {
        ScriptedMessageBoxes boxes({ui::kIdOk});
        EXPECT_TRUE(PullWhilePreviewingAndStep(page, disk, platform::ReadFault::kGone));
        EXPECT_EQ(boxes.asked, (std::vector<std::string>{std::string(kDiskStopped) + "|Orvane Photo Recovery"}));
        EXPECT_TRUE(page.PreviewDiskStopped());
    }
    // Still unplugged, and gone from the machine's disks: the preview says so at once and
    // opens no window.
    platform::DiskCatalog::ClearImages();
    {
        ScriptedMessageBoxes boxes({ui::kIdOk});
        page.SetPreviewHook([&](CFilePreViewDlg& dialog) {
            ADD_FAILURE() << "a preview opened";
            QTimer::singleShot(0, &dialog, [&] { dialog.accept(); });
        });
        page.PreviewFocusedFile();
        EXPECT_EQ(boxes.asked, (std::vector<std::string>{std::string(kDiskStopped) + "|Orvane Photo Recovery"}));
    }
    page.SetPreviewHook(nullptr);
    CDataBase::GetInstance()->m_pCurrentDevice = Disk().device.get();
    // No cut copy stays behind.
    const std::set<std::string> names{"a.jpg", "b.jpg", "c.jpg"};
    for (const auto& e : fs::recursive_directory_iterator(CTempPathNameSignle::GetInstance().Folder()))
        EXPECT_FALSE(e.is_regular_file() && names.count(e.path().filename().string()) != 0) << e.path();
}

}  // namespace
