// The scan-mode page listing real disk images presented as the machine's physical drives:
// partitions, a dynamic volume, unallocated areas, whole disks and saved scans, each row
// with its texts and icon; a loop device attached read-only like `losetup -r -P`.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <QApplication>
#include <QDir>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/DiskEntryRecord.h"
#include "disk/DiskEnumeration.h"
#include "disk/VolumeRecord.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/IRSData.h"
#include "platform/DiskCatalog.h"
#include "support/LdmImageBuilder.h"
#include "support/LoopDevice.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/CSearchingDeviceDlg.h"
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
    WriteSavedScan(200, "Recovery:Lost File RecoveryDate:2026-12-3 11:30Info:beyond the probed numbers");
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
                          "5|(Unallocated1)(94.88 MB)|Partition Recovery|2026-12-3 11:30",
                          "5|QEMU HARDDISK  ATA|Lost Partition Recovery|2026-12-2 10:0",
                          "5|(FAT16)PHOTOS(4.10 MB)|Lost File Recovery|2026-12-1 9:5",
                      }));
    EXPECT_EQ(List()->View()->RowKind(0), 0);
    EXPECT_EQ(List()->View()->RowKind(1), 1);
    EXPECT_EQ(List()->GetRowPath(1), folder + "ts5.rs");
    host->ShowPage(1);
    List()->SelectRow(1);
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

TEST_F(ScanModePageTest, ALoopDeviceAttachedReadOnlyIsListedWithItsPartitions) {
    if (geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    const std::string image = GunzipTo(kAreasFixture, folder + "loop.img");
    LoopDevice loop(image, 512, true, LO_FLAGS_PARTSCAN);
    if (loop.Name().empty()) GTEST_SKIP() << "no loop device could be attached here (no /dev/loop-control or none free)";
    const std::vector<std::string> disks = platform::DiskCatalog::ListWholeDisks("/sys/block");
    const auto found = std::find(disks.begin(), disks.end(), loop.Name());
    ASSERT_NE(found, disks.end()) << loop.Name() << " is not listed";
    if (found - disks.begin() >= platform::DiskCatalog::kMaxDrives) GTEST_SKIP() << "more than 20 disks before it";
    const int number = int(found - disks.begin());

    Page()->OnLostFileRecovery();
    std::shared_ptr<DiskEntryRecord> entry;
    for (const auto& e : host->m_DiskEntries)
        if (e->disk->GetDiskNumber() == number) entry = e;
    ASSERT_NE(entry, nullptr);
    std::vector<std::string> mine;
    for (int i = 0; i < List()->GetRowCount(); ++i) {
        const DeviceListRowRecord* row = List()->View()->Row(i);
        const bool onLoop = row->item.volume ? row->item.volume->extents[0].disk == entry->disk
                                             : row->item.diskEntry == entry;
        if (onLoop) mine.push_back(RowText(*row));
    }
    const std::string text = entry->name;
    EXPECT_EQ(mine, (std::vector<std::string>{"3|(FAT16)PHOTOS|4.10 MB|" + text, "3|Partition|4.10 MB|" + text,
                                              "4|(Unallocated1)|94.88 MB|" + text}))
        << "the loop disk lists like any disk";
}

}  // namespace
