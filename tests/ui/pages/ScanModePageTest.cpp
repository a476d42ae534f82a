// The scan-mode page listing real disk images presented as the machine's physical drives:
// partitions, a dynamic volume, unallocated areas, whole disks and saved scans, each row
// with its texts and icon; a loop device attached read-only like `losetup -r -P`, named by its
// backing file; scans saved in the user's data folder and resumed from there.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/DiskEntryRecord.h"
#include "disk/DiskEnumeration.h"
#include "disk/VolumeRecord.h"
#include "engine/model/CRootNode.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/IRSData.h"
#include "platform/DiskCatalog.h"
#include "platform/FaultyDisk.h"
#include "platform/FileSystem.h"
#include "support/LdmImageBuilder.h"
#include "support/LoopDevice.h"
#include "support/PluggableDisks.h"
#include "ui/UiTestSupport.h"
#include "ui/app/UiHooks.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CDiskListCtrl.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/CSearchingDeviceDlg.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

namespace {

std::vector<uint8_t> Gunzip(const std::string& path) {
    std::vector<uint8_t> bytes;
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) return bytes;
    std::vector<uint8_t> buffer(1 << 16);
    int n = 0;
    while ((n = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0) bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    gzclose(in);
    return bytes;
}

// Unpacks a gzipped fixture into a file, piece by piece; answers the file's path.
std::string GunzipTo(const std::string& gzPath, const std::string& path) {
    gzFile in = gzopen(gzPath.c_str(), "rb");
    if (in == nullptr) return std::string();
    std::ofstream out(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    int n = 0;
    while ((n = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0) out.write(buffer.data(), n);
    gzclose(in);
    return path;
}

const std::string kAreasFixture = std::string(OPR_TEST_DATA_DIR) + "/ui/fixtures/areas.img.gz";
// A 24 MiB disk with one FAT16 partition holding photos.
const std::string kMbrFixture = std::string(OPR_TEST_DATA_DIR) + "/engine/fat/fixtures/mbr.img.gz";

// The saved scans ("ts" N ".rs") in `folder`.
std::set<std::string> SavedScansIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ts", 0) == 0 && name.size() > 5 && name.compare(name.size() - 3, 3, ".rs") == 0) names.insert(name);
    }
    return names;
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        hadOld_ = std::getenv(name) != nullptr;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

// A disk image file in the test's own folder.
std::string WriteImage(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// One row as "kind|cell|cell|cell".
std::string RowText(const DeviceListRowRecord& row) {
    std::string text = std::to_string(row.cells[0].kind);
    for (const DeviceListCellRecord& cell : row.cells) text += "|" + cell.text;
    return text;
}

// The drives a test opened through the catalog and that are still open, each behind a
// FaultyDisk, so that the test can pull the disk under whatever handle reads it. A drive may
// outlive the object (the window still holds it).
class OpenDrives {
public:
    OpenDrives() {
        platform::DiskCatalog::SetDriveWrapper([open = open_](std::unique_ptr<platform::DiskHandle> drive, int) {
            return std::unique_ptr<platform::DiskHandle>(std::make_unique<Tracked>(std::move(drive), open));
        });
    }
    ~OpenDrives() { platform::DiskCatalog::SetDriveWrapper(nullptr); }
    OpenDrives(const OpenDrives&) = delete;
    OpenDrives& operator=(const OpenDrives&) = delete;

    // The next read of any of them at `sector` or beyond pulls the disk; PlugBackIn ends it.
    void PullAtSector(uint64_t sector) {
        std::lock_guard<std::mutex> guard(open_->lock);
        for (platform::FaultyDisk* drive : open_->drives) drive->PullAtSector(sector, platform::ReadFault::kGone);
    }
    void PlugBackIn() {
        std::lock_guard<std::mutex> guard(open_->lock);
        for (platform::FaultyDisk* drive : open_->drives) drive->PlugBackIn();
    }

private:
    struct Open {
        std::mutex lock;
        std::set<platform::FaultyDisk*> drives;
    };
    class Tracked : public platform::FaultyDisk {
    public:
        Tracked(std::unique_ptr<platform::DiskHandle> drive, std::shared_ptr<Open> open)
            : FaultyDisk(std::move(drive), 512), open_(std::move(open)) {
            std::lock_guard<std::mutex> guard(open_->lock);
            open_->drives.insert(this);
        }
        ~Tracked() override {
            std::lock_guard<std::mutex> guard(open_->lock);
            open_->drives.erase(this);
        }

    private:
        std::shared_ptr<Open> open_;
    };
    std::shared_ptr<Open> open_ = std::make_shared<Open>();
};

class ScanModePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        platform::DiskCatalog::ClearImages();
        folder = UiOutputDir() + "/devices_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        QDir(QString::fromStdString(folder)).removeRecursively();
        QDir().mkpath(QString::fromStdString(folder));
        SetStateFolder(folder);
        host = std::make_unique<Cpage>();
        host->resize(736, 496);  // inside the main window's sunken edge
        host->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        host.reset();
        ClearDeviceLists();
        platform::DiskCatalog::ClearImages();
        QDir(QString::fromStdString(folder)).removeRecursively();
        ResetWindowState();
    }

    CScanModeSelectPage* Page() const { return host->ScanModePage(); }
    CPartitionListCtrl* List() const { return host->PartitionList(); }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int i = 0; i < List()->GetRowCount(); ++i) rows.push_back(RowText(*List()->View()->Row(i)));
        return rows;
    }
    std::vector<std::string> HeaderTexts() const {
        return {List()->Header()->ItemText(0).toStdString(), List()->Header()->ItemText(1).toStdString(),
                List()->Header()->ItemText(2).toStdString()};
    }
    // The images of the listing: the partitioned disk with a gap, two dynamic disks with a
    // striped NTFS volume, and a blank disk of 3 TiB (sparse).
    void RegisterDisks() {
        areasImage = GunzipTo(kAreasFixture, folder + "areas.img");
        platform::DiskCatalog::RegisterImage(areasImage, 512);
        const std::vector<uint8_t> ntfs = Gunzip(std::string(OPR_TEST_DATA_DIR) + "/engine/ntfs/fixtures/ntfs512.img.gz");
        ASSERT_FALSE(ntfs.empty());
        LdmImageBuilder ldm;
        ldm.AddDisk(18700);
        ldm.AddDisk(18700);
        const int striped = ldm.AddVolume({"Volume1", 3, 0x07, 32768, {{1, {{1, 0, 16384, 0, 1}, {0, 0, 16384, 0, 0}}}}});
        ldm.SetContent(striped, ntfs);
        int n = 0;
        for (const auto& image : ldm.Build()) platform::DiskCatalog::RegisterImage(WriteImage(folder, "dyn" + std::to_string(n++) + ".img", image), 512);
        bigImage = folder + "big.img";
        std::ofstream(bigImage).close();
        std::filesystem::resize_file(bigImage, uint64_t(3) << 40);
        platform::DiskCatalog::RegisterImage(bigImage, 512);
    }
    static std::string DiskText(const std::string& name) {
        return name + "  " + GetBusTypeName(15);
    }
    void WriteSavedScan(int n, const std::string& description) {
        IRSData* writer = GetStateWriter();
        const std::string path = folder + "ts" + std::to_string(n) + ".rs";
        ASSERT_TRUE(writer->Open(path.c_str(), true));
        writer->SetVersion(2);
        writer->SetDescription(description.c_str());
        writer->BeginSection(GUID_RS_PAGE_KINDS);
        const uint8_t none[4] = {};
        writer->Write(none, 4);
        writer->EndSection();
        ASSERT_TRUE(writer->Close());
    }

    // The physical-drive number of the loop device `name`: -1 when it is not listed, kMaxDrives
    // when more disks come before it than the program examines.
    static int DriveNumberOf(const std::string& name) {
        const std::vector<std::string> disks = platform::DiskCatalog::ListWholeDisks("/sys/block");
        const auto found = std::find(disks.begin(), disks.end(), name);
        if (found == disks.end()) return -1;
        return std::min(int(found - disks.begin()), int(platform::DiskCatalog::kMaxDrives));
    }
    // The first row of the device list whose item `matches`; -1 when none does.
    template <typename Match>
    int RowWhere(Match matches) const {
        for (int i = 0; i < List()->GetRowCount(); ++i)
            if (matches(List()->View()->Row(i)->item)) return i;
        return -1;
    }
    // Home, answered Yes, once the background save has ended.
    void GoHome() {
        WaitForStateSave();
        ScriptedMessageBoxes home({ui::kIdYes});
        host->OnHomeButton();
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kScanMode);
    }
    static std::string NameOf(CNode* node) {
        iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
        return record != nullptr && record->GetName() != nullptr ? record->GetName() : "";
    }

    std::string folder;
    std::string areasImage;
    std::string bigImage;
    std::unique_ptr<Cpage> host;
};

TEST_F(ScanModePageTest, PlacesItsButtonsAndArtwork) {
    host->ShowPage(0);
    EXPECT_EQ(Page()->geometry(), QRect(0, 60, 736, 376));
    EXPECT_EQ(Page()->LostFileButton()->geometry(), QRect(163, 102, 170, 164));
    EXPECT_EQ(Page()->ScanResultButton()->geometry(), QRect(403, 100, 170, 164));
    EXPECT_EQ(Page()->LostPartitionButton()->geometry(), QRect(268, 272, 200, 22));
    EXPECT_EQ(Page()->LostFileButton()->GetCommandId(), 1008);
    EXPECT_EQ(Page()->ScanResultButton()->GetCommandId(), 1009);
    EXPECT_EQ(Page()->LostPartitionButton()->GetCommandId(), 1007);
    for (const auto& [id, size] : std::vector<std::pair<int, QSize>>{{170, {170, 164}}, {171, {170, 164}}, {174, {170, 164}},
                                                                     {175, {170, 164}}, {253, {480, 80}}, {258, {536, 54}},
                                                                     {920, {200, 22}}, {921, {200, 22}}, {142, {64, 16}}})
        EXPECT_EQ(Cbitmap(id).Image().size(), size) << id;
    // The banner at the top, the file-type strip at the bottom, on white.
    const QImage shot = Page()->grab().toImage();
    int banner = 0, strip = 0;
    for (int y = 0; y < 54; ++y)
        for (int x = 68; x < 604; ++x) banner += PixelAt(shot, x, y) != QColor(Qt::white);
    for (int y = 296; y < 376; ++y)
        for (int x = 128; x < 608; ++x) strip += PixelAt(shot, x, y) != QColor(Qt::white);
    EXPECT_GT(banner, 500);
    EXPECT_GT(strip, 2000);
    EXPECT_EQ(PixelAt(shot, 5, 375), QColor(Qt::white)) << "no bottom line on the first page";
    SaveScreenshot(*host, "scan_mode_page");
}

// The new-version banner pushes the page down 20 pixels; the page keeps its height (there
// are no buttons below it), so the link's underline stays clear of the file-type pictures.
TEST_F(ScanModePageTest, TheLinkStaysClearOfTheFileTypeStripWithOrWithoutTheBanner) {
    for (int banner : {0, 1}) {
        CDataBase::GetInstance()->m_bNewVersionAvailable = banner;
        host->ShowPage(0);
        QApplication::processEvents();
        const int b = banner ? 20 : 0;
        EXPECT_EQ(Page()->geometry(), QRect(0, 60 + b, 736, 376)) << banner;
        EXPECT_LE(Page()->geometry().bottom(), host->DeviceStrip()->geometry().top()) << banner;
        const QRect link = Page()->LostPartitionButton()->geometry();
        const int stripTop = Page()->height() - 80;
        EXPECT_LT(link.bottom(), stripTop) << banner;
        // Between the link's last row and the pictures' first, a row of white at least.
        const QImage shot = Page()->grab().toImage();
        int firstInk = -1;
        for (int y = link.bottom() + 1; y < Page()->height() && firstInk < 0; ++y)
            for (int x = link.left(); x <= link.right(); ++x)
                if (PixelAt(shot, x, y) != QColor(Qt::white)) {
                    firstInk = y;
                    break;
                }
        EXPECT_GT(firstInk, link.bottom() + 1) << banner;
        SaveScreenshot(*host, banner ? "scan_mode_page_banner" : "scan_mode_page_no_banner");
    }
}

// Each name of the file-type strip is centred under its picture, with room between names.
TEST(ScanModeArtwork, TheFileTypeNamesSitCentredUnderTheirPictures) {
    const QImage strip = Cbitmap(253).Image();
    ASSERT_EQ(strip.size(), QSize(480, 80));
    // Runs of columns with ink in a band of rows, split by at least four white columns (the
    // gaps between letters and inside pictures are narrower).
    auto runs = [&strip](int top, int bottom) {
        std::vector<std::pair<int, int>> found;
        int white = 0;
        for (int x = 0; x < strip.width(); ++x) {
            bool ink = false;
            for (int y = top; y < bottom; ++y) ink |= strip.pixel(x, y) != qRgb(255, 255, 255);
            if (!ink) {
                ++white;
                continue;
            }
            if (found.empty() || white >= 4)
                found.emplace_back(x, x);
            else
                found.back().second = x;
            white = 0;
        }
        return found;
    };
    const std::vector<std::pair<int, int>> pictures = runs(4, 52), names = runs(56, 80);
    ASSERT_EQ(pictures.size(), 7u);
    ASSERT_EQ(names.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        const int picture = (pictures[i].first + pictures[i].second) / 2;
        const int name = (names[i].first + names[i].second) / 2;
        EXPECT_LE(std::abs(picture - name), 2) << i;
        if (i > 0) {
            EXPECT_GE(names[i].first - names[i - 1].second, 6) << i;
        }
    }
}

TEST_F(ScanModePageTest, LostFileListingShowsPartitionsDynamicVolumesAndUnallocatedAreas) {
    RegisterDisks();
    CDataBase* db = CDataBase::GetInstance();
    QTest::mouseClick(Page()->LostFileButton(), Qt::LeftButton);
    EXPECT_EQ(host->CurrentPage(), 1);
    EXPECT_EQ(db->m_nScanSource, 0);
    EXPECT_FALSE(host->DeviceStrip()->isVisible());
    EXPECT_EQ(host->DeviceStrip()->Bar()->GetPos(), 100);
    EXPECT_TRUE(Page()->LostFileButton()->isEnabled());
    EXPECT_EQ(HeaderTexts(), (std::vector<std::string>{" Name", " Size", "Details"}));
    const std::string areas = DiskText("areas.img");
    const std::string dyn0 = DiskText("dyn0.img");
    const std::string dyn1 = DiskText("dyn1.img");
    const std::string big = DiskText("big.img");
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "3|(FAT16)PHOTOS|4.10 MB|" + areas,
                          "3|Partition|4.10 MB|" + areas,
                          "4|(Unallocated1)|94.88 MB|" + areas,
                          "3|(NTFS)ntfs512|16.38 MB|" + dyn0,
                          "4|(Unallocated2)|3145.73 GB|" + big,
                      }));
    ASSERT_EQ(host->m_DiskEntries.size(), 4u);
    EXPECT_STREQ(host->m_DiskEntries[0]->name, areas.c_str());
    EXPECT_EQ(host->m_ListedVolumes.size(), db->m_VolumeList.size());
    // The rows carry their records: the partition's volume, the area's disk entry.
    const DeviceListRowRecord* area = List()->View()->Row(2);
    EXPECT_EQ(area->item.diskEntry, host->m_DiskEntries[0]);
    EXPECT_EQ(area->item.isArea, 1);
    EXPECT_EQ(area->item.firstSector, 10240u);
    EXPECT_EQ(area->item.sectorCount, 189760u);
    EXPECT_EQ(area->item.altColumn3, "UNKONWN");
    const DeviceListRowRecord* whole = List()->View()->Row(4);
    EXPECT_EQ(whole->item.firstSector, 0u) << "a disk without volumes is one area from sector 0";
    EXPECT_EQ(whole->item.sectorCount, uint64_t(3) << 31) << "3 TiB counted in 64 bits";
    EXPECT_EQ(List()->View()->Row(0)->item.altColumn3, "FAT16");
    EXPECT_EQ(List()->View()->Row(0)->item.volume->extents[0].firstSector, 2048u);
    EXPECT_EQ(List()->View()->Row(3)->item.volume->kind, 1) << "the dynamic volume";
    EXPECT_EQ(List()->View()->Row(3)->item.altColumn3, "NTFS");

    // Selecting by click and by keys; the selected row's record for the page that scans it.
    host->ShowPage(1);
    QApplication::processEvents();
    QTest::mouseClick(List()->View()->viewport(), Qt::LeftButton, {}, QPoint(200, 130));
    EXPECT_EQ(List()->GetSelectedIndex(), 2);
    QTest::keyClick(List()->View(), Qt::Key_Down);
    ASSERT_NE(List()->SelectedItem(), nullptr);
    EXPECT_EQ(List()->SelectedItem()->name, "(NTFS)ntfs512");
    EXPECT_EQ(List()->SelectedItem()->Source(), List()->SelectedItem()->volume.get());
    SaveScreenshot(*host, "device_list_lost_file_recovery");

    // Listing again (Refresh) empties the host's records first; rows never outlive theirs.
    const std::weak_ptr<DiskEntryRecord> oldEntry = host->m_DiskEntries[0];
    host->OnRefreshButton();
    EXPECT_TRUE(oldEntry.expired());
    EXPECT_EQ(Rows().size(), 5u);
    EXPECT_EQ(List()->View()->Row(2)->Name(), "(Unallocated3)") << "numbering restarts only when the page is entered";
    host->ShowPage(0);
    Page()->OnLostFileRecovery();
    EXPECT_EQ(List()->View()->Row(2)->Name(), "(Unallocated1)");
}

TEST_F(ScanModePageTest, LostPartitionListingHasOneRowPerWholeDisk) {
    RegisterDisks();
    QTest::mouseClick(Page()->LostPartitionButton(), Qt::LeftButton);
    EXPECT_EQ(host->CurrentPage(), 1);
    EXPECT_EQ(CDataBase::GetInstance()->m_nScanSource, 1);
    EXPECT_EQ(HeaderTexts(), (std::vector<std::string>{" Name", " Size", " Type"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "1|" + DiskText("areas.img") + "|122.88 MB|HARD DISK",
                          "1|" + DiskText("dyn0.img") + "|9.35 MB|HARD DISK",
                          "1|" + DiskText("dyn1.img") + "|9.35 MB|HARD DISK",
                          "1|" + DiskText("big.img") + "|3145.73 GB|HARD DISK",
                      }));
    EXPECT_EQ(List()->View()->Row(3)->item.size, uint64_t(3) << 31);
    EXPECT_EQ(List()->View()->Row(1)->item.diskEntry, host->m_DiskEntries[1]);
    EXPECT_EQ(List()->View()->Row(1)->item.diskEntry->disk, CDataBase::GetInstance()->m_DiskList[1].get());
    host->ShowPage(1);
    List()->SelectRow(3);
    QApplication::processEvents();
    SaveScreenshot(*host, "device_list_lost_partition_search");
}

TEST_F(ScanModePageTest, SavedScansAreListedNewestNumberFirstAndDamagedOnesLeftOut) {
    WriteSavedScan(0, "Recovery:Lost File RecoveryDate:2026-12-1 9:5Info:(FAT16)PHOTOS(4.10 MB)");
    WriteSavedScan(5, "Recovery:Lost Partition RecoveryDate:2026-12-2 10:0Info:QEMU HARDDISK  ATA");
    WriteSavedScan(7, "Recovery:Lost File RecoveryDate:2026-12-3 11:30Info:(Unallocated1)(94.88 MB)IsUnAllocated");
    WriteSavedScan(3, "Recovery:Something ElseDate:2026-12-3 11:30Info:x");
    WriteSavedScan(200, "Recovery:Lost File RecoveryDate:2026-12-5 9:0Info:the two hundred and first");
    WriteSavedScan(4096, "Recovery:Lost File RecoveryDate:2026-12-6 9:0Info:many scans later");
    // Not a name a save makes.
    WriteSavedScan(12, "Recovery:Lost File RecoveryDate:2026-12-7 9:0Info:renamed");
    std::filesystem::rename(folder + "ts12.rs", folder + "ts012.rs");
    std::ofstream(folder + "ts9.rs") << "not a scan-state file at all";
    {
        // A valid file cut short.
        WriteSavedScan(11, "Recovery:Lost File RecoveryDate:2026-12-4 8:0Info:cut");
        std::filesystem::resize_file(folder + "ts11.rs", 20);
    }
    QTest::mouseClick(Page()->ScanResultButton(), Qt::LeftButton);
    CDataBase* db = CDataBase::GetInstance();
    EXPECT_EQ(host->CurrentPage(), 1);
    EXPECT_EQ(db->m_nScanSource, 2);
    EXPECT_EQ(db->m_bStateSaveStarted, 1);
    EXPECT_EQ(HeaderTexts(), (std::vector<std::string>{" Name", " Recovery Mode", " Resume Time"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "5|many scans later|Lost File Recovery|2026-12-6 9:0",
                          "5|the two hundred and first|Lost File Recovery|2026-12-5 9:0",
                          "5|(Unallocated1)(94.88 MB)|Partition Recovery|2026-12-3 11:30",
                          "5|QEMU HARDDISK  ATA|Lost Partition Recovery|2026-12-2 10:0",
                          "5|(FAT16)PHOTOS(4.10 MB)|Lost File Recovery|2026-12-1 9:5",
                      }));
    EXPECT_EQ(List()->View()->RowKind(2), 0);
    EXPECT_EQ(List()->View()->RowKind(3), 1);
    EXPECT_EQ(List()->GetRowPath(0), folder + "ts4096.rs");
    EXPECT_EQ(List()->GetRowPath(3), folder + "ts5.rs");
    host->ShowPage(1);
    List()->SelectRow(3);
    QApplication::processEvents();
    SaveScreenshot(*host, "device_list_saved_scans");
}

TEST(ScanModeDescriptions, ParsesModeDateAndInfo) {
    struct Case { const char* text; bool listed; const char* mode; int kind; const char* date; const char* info; };
    const Case cases[] = {
        {"Recovery:Lost File RecoveryDate:1-2-3 4:5Info:disk", true, "Lost File Recovery", 0, "1-2-3 4:5", "disk"},
        {"Recovery:Lost Partition RecoveryDate:dInfo:", true, "Lost Partition Recovery", 1, "d", ""},
        {"Recovery:Lost File RecoveryDate:dInfo:IsUnAllocated", true, "Lost File Recovery", 0, "d", "IsUnAllocated"},
        {"Recovery:Lost File RecoveryDate:dInfo:areaIsUnAllocated", true, "Partition Recovery", 0, "d", "area"},
        {"Recovery:Lost File Recovery", false, "", 0, "", ""},
        {"Date:Recovery:Lost File Recovery", false, "", 0, "", ""},
        {"", false, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        CScanModeSelectPage::SavedScanDescription d;
        EXPECT_EQ(CScanModeSelectPage::ParseSavedScanDescription(c.text, d), c.listed) << c.text;
        if (!c.listed) continue;
        EXPECT_EQ(d.mode, c.mode) << c.text;
        EXPECT_EQ(d.savedKind, c.kind) << c.text;
        EXPECT_EQ(d.date, c.date) << c.text;
        EXPECT_EQ(d.info, c.info) << c.text;
    }
}

// A loop device attached read-only is listed like any disk: its partitions and its
// unallocated area, numbered after the areas the page gave the disks listed before it. The
// listing is of a made-up machine, never of this machine's other disks: the loop device among
// image disks named to list before it ("hd..") and after it ("sd.."), blank ones holding one
// area each, small ones none.
TEST_F(ScanModePageTest, ALoopDeviceAttachedReadOnlyIsListedWithItsPartitions) {
    if (geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    const std::string image = GunzipTo(kAreasFixture, folder + "loop.img");
    LoopDevice loop(image, 512, true, LO_FLAGS_PARTSCAN);
    if (loop.Name().empty()) GTEST_SKIP() << "no loop device could be attached here (no /dev/loop-control or none free)";
    const std::string blank = folder + "blank.img", small = folder + "small.img";
    for (const auto& [path, sectors] : {std::pair{blank, 200000}, std::pair{small, 50000}}) {
        std::ofstream(path).close();
        std::filesystem::resize_file(path, uint64_t(sectors) * 512);
    }
    struct Case {
        std::vector<std::pair<std::string, std::string>> disks;  // kernel name, image
        int areasBefore;
    };
    const Case cases[] = {
        {{}, 0},
        {{{"hda", blank}}, 1},
        {{{"hda", blank}, {"hdb", small}, {"sda", blank}}, 1},
        {{{"hda", blank}, {"hdb", blank}, {"hdc", small}, {"sda", blank}, {"sdb", blank}}, 2},
    };
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.disks.size()) + " other disks";
        PluggableDisks machine;
        ASSERT_TRUE(machine.Ready());
        for (const auto& [name, path] : c.disks) machine.Plug(name, path, {});
        machine.LinkMachineDisk(loop.Name());
        const int number = machine.Number(loop.Name());
        ASSERT_GE(number, 0) << loop.Name() << " is not listed";

        host->ShowPage(CPagePlus::kScanMode);  // entering the page numbers the areas from 1
        Page()->OnLostFileRecovery();
        std::shared_ptr<DiskEntryRecord> entry;
        for (const auto& e : host->m_DiskEntries)
            if (e->disk->GetDiskNumber() == number) entry = e;
        ASSERT_NE(entry, nullptr) << where;
        EXPECT_EQ(host->m_DiskEntries.size(), c.disks.size() + 1) << where;
        std::vector<std::string> mine;
        int areasBefore = 0;
        for (int i = 0; i < List()->GetRowCount(); ++i) {
            const DeviceListRowRecord* row = List()->View()->Row(i);
            const bool onLoop = row->item.volume ? row->item.volume->extents[0].disk == entry->disk
                                                 : row->item.diskEntry == entry;
            if (onLoop)
                mine.push_back(RowText(*row));
            else if (mine.empty() && row->item.isArea != 0)
                ++areasBefore;
        }
        EXPECT_EQ(areasBefore, c.areasBefore) << where;
        const std::string text = entry->name;
        EXPECT_EQ(text, DiskText("loop.img")) << "a loop device is named by its backing file";
        EXPECT_EQ(mine, (std::vector<std::string>{"3|(FAT16)PHOTOS|4.10 MB|" + text, "3|Partition|4.10 MB|" + text,
                                                  "4|(Unallocated" + std::to_string(areasBefore + 1) + ")|94.88 MB|" + text}))
            << "the loop disk lists like any disk, with " << where;
        if (c.areasBefore == 2) SaveScreenshot(*host, "device_list_loop_device_among_other_disks");
    }
}

// A loop device is listed under its backing file's name in the lost-partition list too; the
// search over it is saved under that name and opens into a root of that name; attached again
// later under another kernel name, the saved scan is listed under the same name and resumes
// onto it.
TEST_F(ScanModePageTest, ALoopDeviceIsNamedByItsBackingFileAndItsSavedScanResumes) {
    if (geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    CDataBase* db = CDataBase::GetInstance();
    const std::string image = GunzipTo(kMbrFixture, folder + "card.img");
    const std::string text = DiskText("card.img");
    StateStatusBlock().nameMade = 0;
    std::string statePath;
    std::string firstName;
    {
        LoopDevice loop(image, 512, true, LO_FLAGS_PARTSCAN);
        if (loop.Name().empty()) GTEST_SKIP() << "no loop device could be attached here (no /dev/loop-control or none free)";
        firstName = loop.Name();
        const int number = DriveNumberOf(loop.Name());
        ASSERT_GE(number, 0) << loop.Name() << " is not listed";
        if (number >= platform::DiskCatalog::kMaxDrives) GTEST_SKIP() << "more than 20 disks before it";

        Page()->OnLostPartitionRecovery();
        const int row = RowWhere([&](const DeviceListItemInfo& item) {
            return item.diskEntry != nullptr && item.diskEntry->disk->SourcePath() == loop.Path();
        });
        ASSERT_GE(row, 0);
        EXPECT_EQ(List()->View()->Row(row)->item.name, text);
        List()->SelectRow(row);
        host->OnNextButton();  // Scan: the search for lost partitions
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
        EXPECT_EQ(db->m_strCurrentDeviceName, text);
        WaitForStateSave();
        ASSERT_EQ(StateStatusBlock().saveResult.load(), 1);
        statePath = StateStatusBlock().saveName;
        char description[260] = {};
        ASSERT_EQ(ReadStateHeader(description, statePath), 1);
        const std::string saved = description;
        EXPECT_EQ(saved.substr(saved.find("Info:")), "Info:" + text) << saved;

        // The found partition opens below a root named after the disk.
        CDiskListCtrlPlus* found = host->SelectPartitionPage()->ListView();
        ASSERT_GE(found->Rows().size(), 2u);
        QTest::mouseClick(found->viewport(), Qt::LeftButton, Qt::NoModifier, found->StateIconRect(1).center());
        host->OnNextButton();
        ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
        EXPECT_EQ(NameOf(host->FileFoundPage()->GetResultRoot()), text);
        GoHome();
        // The window ends, as the program would, letting its disks go: the loop device is
        // detached for good.
        host.reset();
        ClearDeviceLists();
    }
    // The detach waited for anything else holding the device (LoopDevice).
    const std::string backingFile = "/sys/block/" + firstName + "/loop/backing_file";
    ASSERT_TRUE(platform::ReadFirstLine(backingFile).empty()) << firstName << " is still attached";
    host = std::make_unique<Cpage>();
    host->resize(736, 496);
    host->show();
    QApplication::processEvents();

    // In a later run, attached again behind another loop device: another kernel name, the
    // same disk.
    const std::string spacerImage = folder + "spacer.img";
    std::ofstream(spacerImage).close();
    std::filesystem::resize_file(spacerImage, 1 << 20);
    LoopDevice spacer(spacerImage, 512);
    LoopDevice loop(image, 512, true, LO_FLAGS_PARTSCAN);
    if (loop.Name().empty()) GTEST_SKIP() << "the loop device could not be attached again";
    EXPECT_NE(loop.Name(), firstName);
    const int number = DriveNumberOf(loop.Name());
    ASSERT_GE(number, 0);
    if (number >= platform::DiskCatalog::kMaxDrives) GTEST_SKIP() << "more than 20 disks before it";
    Page()->OnScanResultList();
    const int row = RowWhere([&](const DeviceListItemInfo& item) { return item.path == statePath; });
    ASSERT_GE(row, 0);
    EXPECT_EQ(List()->View()->Row(row)->item.name, text);
    EXPECT_EQ(List()->View()->Row(row)->item.savedKind, 1);
    List()->SelectRow(row);
    {
        ScriptedMessageBoxes none;
        host->Button(Cpage::kResume)->click();
        EXPECT_TRUE(none.asked.empty());
    }
    EXPECT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    const DiskEntryRecord* resumed = host->DeviceListPage()->ResumedDisk();
    ASSERT_NE(resumed, nullptr);
    EXPECT_EQ(resumed->disk->SourcePath(), loop.Path());
    EXPECT_EQ(std::string(resumed->name), text);
    GoHome();
}

// With no folder set, a scan's state goes to the user's data folder, made private to the user
// when missing, and nothing is written beside the program; the Scan Result List reads that
// folder, and Resume loads the scan from it.
TEST_F(ScanModePageTest, ScansAreSavedInTheUsersDataFolderAndResumedFromThere) {
    CDataBase* db = CDataBase::GetInstance();
    const std::string dataHome = folder + "home/.local/share";
    ScopedEnvironment data("XDG_DATA_HOME", dataHome);
    ResetStateFolder();
    StateStatusBlock().nameMade = 0;
    const std::string dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString() + "/";
    ASSERT_EQ(dataFolder.rfind(dataHome + "/", 0), 0u) << dataFolder;
    EXPECT_EQ(StateFolder(), dataFolder);
    ASSERT_FALSE(std::filesystem::exists(folder + "home"));
    const std::string programFolder = platform::ExecutableFolder();
    ASSERT_FALSE(programFolder.empty());
    const std::set<std::string> besideTheProgram = SavedScansIn(programFolder);

    platform::DiskCatalog::RegisterImage(GunzipTo(kMbrFixture, folder + "card.img"), 512);
    Page()->OnLostFileRecovery();
    const int partition = RowWhere([](const DeviceListItemInfo& item) { return item.volume != nullptr; });
    ASSERT_GE(partition, 0);
    List()->SelectRow(partition);
    host->OnNextButton();  // Scan
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    const std::string deviceName = db->m_strCurrentDeviceName;
    WaitForStateSave();
    ASSERT_EQ(StateStatusBlock().saveResult.load(), 1);
    EXPECT_EQ(StateStatusBlock().saveName, dataFolder + "ts1.rs");
    EXPECT_TRUE(std::filesystem::is_regular_file(dataFolder + "ts1.rs"));
    for (const std::string& made : {folder + "home", dataHome, dataFolder})
        EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all) << made;
    EXPECT_EQ(SavedScansIn(programFolder), besideTheProgram) << "nothing is saved beside the program";
    GoHome();

    Page()->OnScanResultList();
    ASSERT_EQ(List()->GetRowCount(), 1);
    EXPECT_EQ(List()->View()->Row(0)->item.path, dataFolder + "ts1.rs");
    EXPECT_EQ(List()->View()->Row(0)->item.name, deviceName);
    List()->SelectRow(0);
    {
        ScriptedMessageBoxes none;
        host->Button(Cpage::kResume)->click();
        EXPECT_TRUE(none.asked.empty());
    }
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    CRootNode* resumed = host->FileFoundPage()->GetResultRoot();
    ASSERT_NE(resumed, nullptr);
    EXPECT_EQ(NameOf(resumed), deviceName);
    EXPECT_NE(resumed->GetFirstChild(), nullptr);
    GoHome();
    EXPECT_EQ(SavedScansIn(programFolder), besideTheProgram);
}

// Every new scan of a run saves to a file of its own, the first free number; a scan paused
// and resumed goes on saving to its own file; a saved scan resumed from Scan Result List is
// never written. Three new scans (lost files, lost partitions, lost files again), then a
// fourth that the disk pauses and Resume finishes: four files, each listed and resumed, and
// none changed by that.
TEST_F(ScanModePageTest, EveryNewScanOfARunSavesToAFileOfItsOwn) {
    CDataBase* db = CDataBase::GetInstance();
    OpenDrives drives;
    platform::DiskCatalog::RegisterImage(GunzipTo(kMbrFixture, folder + "card.img"), 512);
    std::map<std::string, std::string> files;  // each saved scan's bytes
    auto expectFiles = [&](std::set<std::string> names) {
        EXPECT_EQ(SavedScansIn(folder), names);
        for (const auto& [name, bytes] : files) EXPECT_TRUE(Slurp(folder + name) == bytes) << name << " was changed";
    };
    auto scanForFiles = [&] {
        Page()->OnLostFileRecovery();
        const int row = RowWhere([](const DeviceListItemInfo& item) { return item.volume != nullptr; });
        ASSERT_GE(row, 0);
        List()->SelectRow(row);
    };
    auto saved = [&](const std::string& name) {
        WaitForStateSave();
        ASSERT_EQ(StateStatusBlock().saveResult.load(), 1);
        EXPECT_EQ(StateStatusBlock().saveName, folder + name);
    };

    scanForFiles();
    host->OnNextButton();  // Scan
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    saved("ts1.rs");
    expectFiles({"ts1.rs"});
    files["ts1.rs"] = Slurp(folder + "ts1.rs");
    GoHome();

    Page()->OnLostPartitionRecovery();
    // The listing is done when the call returns: a card missing from it was not found at all.
    ASSERT_GE(RowWhere([](const DeviceListItemInfo& item) { return item.diskEntry != nullptr; }), 0)
        << "listed: " << ::testing::PrintToString(Rows()) << "; the card's image "
        << (std::filesystem::exists(folder + "card.img") ? "is in place" : "is gone");
    List()->SelectRow(RowWhere([](const DeviceListItemInfo& item) { return item.diskEntry != nullptr; }));
    host->OnNextButton();  // Scan: the search for lost partitions
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kSelectPartition);
    saved("ts2.rs");
    expectFiles({"ts1.rs", "ts2.rs"});
    files["ts2.rs"] = Slurp(folder + "ts2.rs");
    GoHome();

    scanForFiles();
    host->OnNextButton();
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    saved("ts3.rs");
    expectFiles({"ts1.rs", "ts2.rs", "ts3.rs"});
    files["ts3.rs"] = Slurp(folder + "ts3.rs");
    GoHome();

    // The fourth stops when the disk stops responding: what it found so far is saved.
    scanForFiles();
    drives.PullAtSector(16000);
    {
        ScriptedMessageBoxes none;
        host->OnNextButton();
        EXPECT_TRUE(none.asked.empty());
        // The pause's save runs in the background, reading the hooks' clock: it ends before
        // the boxes put the hooks back.
        WaitForStateSave();
    }
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    ASSERT_EQ(db->m_bScanSuspended.load(), 1);
    saved("ts4.rs");
    expectFiles({"ts1.rs", "ts2.rs", "ts3.rs", "ts4.rs"});
    const std::string paused = Slurp(folder + "ts4.rs");
    // Back in, Resume finishes the same scan, saved again to its own file.
    drives.PlugBackIn();
    ASSERT_NE(host->FileFoundPage()->ScanStrip(), nullptr);
    {
        ScriptedMessageBoxes none;
        host->FileFoundPage()->ScanStrip()->ResumeButton()->click();
        EXPECT_TRUE(none.asked.empty());
        WaitForStateSave();  // the finished scan's save, before the boxes put the hooks back
    }
    ASSERT_EQ(db->m_bScanSuspended.load(), 0);
    ASSERT_EQ(host->CurrentPage(), CPagePlus::kFileFound);
    saved("ts4.rs");
    files["ts4.rs"] = Slurp(folder + "ts4.rs");
    EXPECT_TRUE(files["ts4.rs"] != paused) << "the resumed scan's result was not saved to its file";
    expectFiles({"ts1.rs", "ts2.rs", "ts3.rs", "ts4.rs"});
    GoHome();

    // Each is listed and resumes onto its page; none is written by that.
    const std::map<std::string, int> pageOf = {{"ts1.rs", CPagePlus::kFileFound},
                                               {"ts2.rs", CPagePlus::kSelectPartition},
                                               {"ts3.rs", CPagePlus::kFileFound},
                                               {"ts4.rs", CPagePlus::kFileFound}};
    for (const auto& [name, resumedPage] : pageOf) {
        SCOPED_TRACE(name);
        Page()->OnScanResultList();
        ASSERT_EQ(List()->GetRowCount(), 4);
        const int row = RowWhere([&, &name = name](const DeviceListItemInfo& item) { return item.path == folder + name; });
        ASSERT_GE(row, 0);
        List()->SelectRow(row);
        {
            ScriptedMessageBoxes none;
            host->Button(Cpage::kResume)->click();
            EXPECT_TRUE(none.asked.empty());
        }
        EXPECT_EQ(host->CurrentPage(), resumedPage);
        GoHome();
        expectFiles({"ts1.rs", "ts2.rs", "ts3.rs", "ts4.rs"});
    }
}

}  // namespace
