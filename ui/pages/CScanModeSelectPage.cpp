/*
 * Handles the three start buttons of the first page. Each listing opens a page-host job, disables
 * the buttons and empties the device lists. It then enumerates disks on a worker thread while the
 * window thread keeps pumping events. After that it fills the host's partition list with rows for
 * its mode and calls OnNext on the host's current page, which for this page moves to the
 * device-list page. Enumeration results reach the page through the shared CDataBase instance and
 * are copied into m_ScanDisks; the scan source and sector size are written back there.
 */
#include "ui/pages/CScanModeSelectPage.h"

#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <cstring>
#include <thread>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/DiskEntryRecord.h"
#include "disk/DiskEnumeration.h"
#include "disk/FileSystemKind.h"
#include "disk/UnallocatedAreas.h"
#include "disk/VolumeRecord.h"
#include "engine/model/DisplayText.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/controls/CProgressBar.h"
#include "ui/controls/DeviceListItemInfo.h"
#include "ui/pages/CSearchingDeviceDlg.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

namespace {

// This is the storage bus type that the lost-partition listing shows as a USB disk; any other type
// is shown as a hard disk.
constexpr int kUsbBus = 7;
// This is the size of the buffer each state file's header description is read into; its last byte
// is then forced to zero so the text always ends.
constexpr size_t kDescriptionBytes = 260;

CDataBase* Db() { return CDataBase::GetInstance(); }

// Keeps the window alive for `ms` milliseconds.
void PumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // User input waits until the pause ends, while painting and timers keep running.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::string Between(const std::string& text, size_t from, size_t to) {
    // The result is empty when `to` is not after `from`; for example, from 9 and to 4 gives "".
    return to > from ? text.substr(from, to - from) : std::string();
}

}  // namespace

CScanModeSelectPage::CScanModeSelectPage(QWidget* parent)
    : CPagePlus(parent),
      m_btnLostFileRecovery(new CButtonEx(170, 171, 170, 0, this)),
      m_btnScanResultList(new CButtonEx(174, 175, 174, 0, this)),
      m_btnLostPartitionRecovery(new CButtonEx(920, 921, 920, 0, this)),
      m_bmpBanner(258),
      m_bmpTypeStrip(253) {
    m_btnLostFileRecovery->SetCommandId(1008);
    m_btnScanResultList->SetCommandId(1009);
    m_btnLostPartitionRecovery->SetCommandId(1007);
    m_btnLostFileRecovery->setToolTip(QStringLiteral("Lost File Recovery"));
    m_btnScanResultList->setToolTip(QStringLiteral("Scan Result List"));
    m_btnLostPartitionRecovery->setToolTip(QStringLiteral("Lost Partition Recovery"));
    connect(m_btnLostFileRecovery, &CButtonEx::clicked, this, [this] { OnLostFileRecovery(); });
    connect(m_btnScanResultList, &CButtonEx::clicked, this, [this] { OnScanResultList(); });
    connect(m_btnLostPartitionRecovery, &CButtonEx::clicked, this, [this] { OnLostPartitionRecovery(); });
}

CScanModeSelectPage::~CScanModeSelectPage() = default;

void CScanModeSelectPage::RepositionControls() {
    const int w = width();
    // The lost-file and saved-scan buttons flank the centre, starting 205 pixels left of it and 35
    // pixels right of it; the partition button is centred below them at y 272.
    m_btnLostFileRecovery->move(w / 2 - 205, 102);
    m_btnScanResultList->move(w / 2 + 35, 100);
    m_btnLostPartitionRecovery->move(w / 2 - m_btnLostPartitionRecovery->width() / 2, 272);
}

void CScanModeSelectPage::DrawPage(QPainter& dc) {
    const int w = width();
    m_bmpBanner.DrawTransparent(dc, w / 2 - 300, 0);
    m_bmpTypeStrip.DrawTransparent(dc, w / 2 - 240, height() - 80);
    // The extras are drawn after both bitmaps, so overrides draw on top of them.
    DrawPageExtras(dc);
}

void CScanModeSelectPage::DrawPageExtras(QPainter&) {}

void CScanModeSelectPage::OnNext() {
    Cpage* host = GetPageHost();
    // The device-list page stores this page as its previous page, so GetPrevPage on it leads back
    // here.
    host->Page(kDeviceList)->SetPrevPage(this);
    host->ShowPage(kDeviceList);
}

void CScanModeSelectPage::EnumerateDevices() {
    EnumeratePhysicalDisks();
    EnumerateVolumes();
}

void CScanModeSelectPage::SetHeaderTexts(int mode) {
    CPartitionListCtrl* list = GetPageHost()->PartitionList();
    switch (mode) {
        // Mode 2 is applied by ListSavedScanResults after its rows are added; any other value
        // leaves the headers as they are.
        case 0: list->SetColumnTexts(" Name", " Size", "Details"); break;
        case 1: list->SetColumnTexts(" Name", " Size", " Type"); break;
        case 2: list->SetColumnTexts(" Name", " Recovery Mode", " Resume Time"); break;
        default: break;
    }
}

void CScanModeSelectPage::BeginListing(int mode) {
    Cpage* host = GetPageHost();
    // The buttons stay disabled while the event loop runs during enumeration, so a second listing
    // cannot start on top of this one.
    for (CButtonEx* button : {m_btnLostFileRecovery, m_btnScanResultList, m_btnLostPartitionRecovery})
        button->setEnabled(false);
    ClearDeviceLists();
    // Saved scans set the scan source later in OnScanResultList, so only modes 0 and 1 are stored
    // here.
    if (mode == 0 || mode == 1) {
        Db()->m_nScanSource = mode;
        SetHeaderTexts(mode);
    }
    // Every list the listings fill is emptied first, so no rows or records carry over from an
    // earlier listing.
    m_ScanDisks.clear();
    host->PartitionList()->DeleteAllRows();
    host->m_ListedVolumes.clear();
    host->m_DiskEntries.clear();

    CSearchingDeviceDlg* strip = host->DeviceStrip();
    // The flag is cleared before the worker starts, and the worker sets it once enumeration ends.
    m_bEnumerationDone = 0;
    strip->show();
    strip->raise();
    strip->m_bAnimating = 1;
    strip->Bar()->SetPos(0);
    // The worker reads and writes only the application state's device lists, which this
    // thread leaves alone until the worker has ended.
    std::thread worker([this] {
        EnumerateDevices();
        m_bEnumerationDone = 1;
    });
    // This returns only after the worker has joined, with the window thread handling events
    // meanwhile, so the disk and volume lists are complete before the lines below read them.
    ui::JoinPumping(worker);
    strip->Bar()->SetPos(100);
    // The full bar stays up briefly: 200 ms for lost-file recovery and 500 ms for the other modes.
    PumpFor(mode == 0 ? 200 : 500);
    strip->m_bAnimating = 0;
    strip->hide();
    // Assigning the list here, after the worker ends, gives the listing loops their own vector of
    // disks.
    m_ScanDisks = Db()->m_DiskList;
}

void CScanModeSelectPage::EndListing() {
    for (CButtonEx* button : {m_btnLostFileRecovery, m_btnScanResultList, m_btnLostPartitionRecovery})
        button->setEnabled(true);
    // The buttons are re-enabled before moving on, and the next step is handed to whatever page
    // the host shows now.
    GetPageHost()->CurrentPagePointer()->OnNext();
}

void CScanModeSelectPage::UseSectorSizeOf(CDevice& disk) {
    // A disk reporting zero bytes per sector leaves the value set by an earlier disk in place.
    if (disk.GetBytesPerSector() > 0) Db()->m_nBytesPerSector = disk.GetBytesPerSector();
}

std::shared_ptr<DiskEntryRecord> CScanModeSelectPage::AddDiskEntry(const std::shared_ptr<CDevice>& disk) {
    auto entry = std::make_shared<DiskEntryRecord>(MakeDiskEntryRecord(disk, disk->DisplayName()));
    // The entry goes into the host's list as well as being returned, so rows can point at it
    // through its shared pointer.
    GetPageHost()->m_DiskEntries.push_back(entry);
    return entry;
}

void CScanModeSelectPage::OnLostFileRecovery() {
    const Cpage::JobScope job;
    BeginListing(0);
    Cpage* host = GetPageHost();
    // The host gets its own copy of the enumerated volumes, which ListPartitions and
    // ListUnallocatedAreas read.
    host->m_ListedVolumes = Db()->m_VolumeList;
    for (const std::shared_ptr<CDevice>& disk : m_ScanDisks) {
        UseSectorSizeOf(*disk);
        const std::shared_ptr<DiskEntryRecord> entry = AddDiskEntry(disk);
        // Each disk's partitions are listed first, then its unallocated areas.
        ListPartitions(disk.get());
        ListUnallocatedAreas(entry, entry->name);
    }
    EndListing();
}

void CScanModeSelectPage::ListPartitions(CDevice* disk) {
    Cpage* host = GetPageHost();
    for (const std::shared_ptr<VolumeRecord>& record : host->m_ListedVolumes) {
        // A volume belongs to the disk of its first extent, so it is listed only under that disk.
        if (record->extents[0].disk != disk) continue;
        DeviceListItemInfo item;
        item.kind = record->usb ? DeviceListItemInfo::kUsb : DeviceListItemInfo::kVolume;
        item.name = GetPartitionDisplayName(record.get());
        // A volume with no device, or with zero sectors, gets no size text and a size of 0.
        const uint64_t sectors = record->device ? record->device->GetSectorCount() : 0;
        if (sectors != 0) item.column2 = FormatSectorSize(sectors);
        item.size = sectors;
        // File system kinds 0 and 8 leave the type column empty.
        if (record->fileSystemKind != 0 && record->fileSystemKind != 8)
            item.altColumn3 = GetVolumeFileSystemName(record->fileSystemKind);
        // strnlen bounds the copy to the field, so a description that fills the field without a
        // terminating zero is cut at the field's end.
        item.details.assign(record->description, strnlen(record->description, sizeof record->description));
        item.volume = record;
        host->PartitionList()->AddDevice(item);
    }
}

void CScanModeSelectPage::ListUnallocatedAreas(const std::shared_ptr<DiskEntryRecord>& entry,
                                               const std::string& diskText) {
    // The list is rebuilt for each disk, so only the volumes on this entry's disk bound the gaps
    // that FindUnallocatedAreas returns.
    m_DiskVolumes.clear();
    for (const std::shared_ptr<VolumeRecord>& record : GetPageHost()->m_ListedVolumes)
        if (record->extents[0].disk == entry->disk) m_DiskVolumes.push_back(record);
    for (const DiskArea& area : FindUnallocatedAreas(m_DiskVolumes, entry->disk->GetSectorCount())) {
        DeviceListItemInfo item;
        item.kind = DeviceListItemInfo::kUnallocated;
        // The counter runs across all disks and is reset only by OnEnterPage, so the names
        // continue as (Unallocated1), (Unallocated2) and so on from one disk to the next.
        item.name = "(Unallocated" + std::to_string(++m_nUnallocatedCount) + ")";
        item.column2 = FormatSectorSize(area.sectorCount);
        item.altColumn3 = "UNKONWN";
        // The details column names the disk the area lies on.
        item.details = diskText;
        item.diskEntry = entry;
        item.isArea = 1;
        // Area rows carry their first sector and sector count instead of a volume.
        item.firstSector = area.firstSector;
        item.sectorCount = area.sectorCount;
        GetPageHost()->PartitionList()->AddDevice(item);
    }
}

void CScanModeSelectPage::OnLostPartitionRecovery() {
    const Cpage::JobScope job;
    BeginListing(1);
    for (const std::shared_ptr<CDevice>& disk : m_ScanDisks) {
        UseSectorSizeOf(*disk);
        const uint64_t sectors = disk->GetSectorCount();
        StorageDescriptorRecord descriptor;
        disk->QueryStorageDescriptor(&descriptor);
        const std::shared_ptr<DiskEntryRecord> entry = AddDiskEntry(disk);
        DeviceListItemInfo item;
        // Only the descriptor's bus type is used, to choose the row's icon kind.
        item.kind = descriptor.busType == kUsbBus ? DeviceListItemInfo::kUsb : DeviceListItemInfo::kHardDisk;
        item.name = entry->name;
        item.column2 = FormatSectorSize(sectors);
        item.size = sectors;
        item.diskEntry = entry;
        GetPageHost()->PartitionList()->AddDevice(item);
    }
    EndListing();
}

void CScanModeSelectPage::OnScanResultList() {
    const Cpage::JobScope job;
    BeginListing(2);
    // Each disk still gets an entry in the host's list, though no disk row is added in this mode.
    for (const std::shared_ptr<CDevice>& disk : m_ScanDisks) AddDiskEntry(disk);
    // The scan source is set here because BeginListing stores it only for modes 0 and 1.
    Db()->m_nScanSource = 2;
    ListSavedScanResults();
    Db()->m_bStateSaveStarted = 1;
    EndListing();
}

bool CScanModeSelectPage::ParseSavedScanDescription(const std::string& text, SavedScanDescription& out) {
    static const std::string kLostPartition = "Lost Partition Recovery";
    static const std::string kLostFile = "Lost File Recovery";
    constexpr size_t kModeStart = 9;  // after "Recovery:"
    const size_t date = text.find("Date");
    // For example, "Recovery:Lost File RecoveryDate:…Info:…" gives the mode "Lost File Recovery".
    // When "Date" is missing or starts before index 9, the mode is empty and is rejected below.
    out.mode = date != std::string::npos && date >= kModeStart ? Between(text, kModeStart, date) : std::string();
    // The mode must match exactly, with no surrounding spaces, or the file is not listed.
    if (out.mode == kLostPartition)
        out.savedKind = 1;
    else if (out.mode == kLostFile)
        out.savedKind = 0;
    else
        return false;
    const size_t dateField = text.find("Date:");
    const size_t infoField = text.find("Info:");
    // The date is the text between "Date:" and "Info:"; unless both are present it is empty.
    out.date = dateField != std::string::npos && infoField != std::string::npos
                   ? Between(text, dateField + 5, infoField)
                   : std::string();
    // The info is everything after "Info:" to the end of the text.
    out.info = infoField != std::string::npos ? text.substr(infoField + 5) : std::string();
    const size_t unallocated = out.info.find("IsUnAllocated");
    // A marker at index 0 is ignored. Otherwise the info is cut just before the marker and the
    // mode shown becomes "Partition Recovery", while savedKind keeps the value the original mode
    // gave.
    if (unallocated != std::string::npos && unallocated > 0) {
        out.info.resize(unallocated);
        out.mode = "Partition Recovery";
    }
    return true;
}

void CScanModeSelectPage::ListSavedScanResults() {
    CPartitionListCtrl* list = GetPageHost()->PartitionList();
    // State files whose header cannot be read, or whose description names neither recovery mode,
    // are skipped.
    for (const std::string& path : ListStateFiles()) {
        char buffer[kDescriptionBytes] = {};
        if (!ReadStateHeader(buffer, path)) continue;
        buffer[kDescriptionBytes - 1] = 0;
        SavedScanDescription saved;
        if (!ParseSavedScanDescription(buffer, saved)) continue;
        DeviceListItemInfo item;
        item.kind = DeviceListItemInfo::kSavedScan;
        // The name column shows the info, the second column the mode and the third the date; the
        // file's path is kept with the row.
        item.name = saved.info;
        item.column2 = saved.mode;
        item.altColumn3 = saved.date;
        item.path = path;
        item.savedKind = saved.savedKind;
        list->AddDevice(item);
    }
    // The saved-scan headers are set only here, because BeginListing leaves the headers unchanged
    // for mode 2.
    SetHeaderTexts(2);
}
