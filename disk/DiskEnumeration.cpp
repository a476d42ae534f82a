/*
 * Fills the database's disk and volume lists. Disk numbers 0 to 31 are tried, and each disk that
 * opens is kept. Each kept disk's partition table is then read, and every partition that has a
 * window becomes a volume record. Dynamic volumes across all disks come last. LoadPartitionTable
 * sets the database's current sector size, which the scan cache reads when it allocates, so that
 * size follows the disk loaded last.
 */
#include "disk/DiskEnumeration.h"

#include <cstring>

#include "disk/CBasicDevice.h"
#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/DriveLetters.h"
#include "disk/DynamicVolumeRecords.h"
#include "disk/PartitionTable.h"
#include "disk/VolumeRecord.h"

namespace {

constexpr int kDiskNumbersTried = 32;
constexpr int kUsbBus = 7;

}  // namespace

void ClearDeviceLists() {
    CDataBase* db = CDataBase::GetInstance();
    db->m_VolumeList.clear();
    db->m_DiskList.clear();
}

void EnumeratePhysicalDisks() {
    CDataBase* db = CDataBase::GetInstance();
    for (int number = 0; number < kDiskNumbersTried; ++number) {
        // A disk that does not open is dropped with its shared_ptr.
        auto disk = std::make_shared<CDevice>(number);
        if (disk->Open()) db->m_DiskList.push_back(std::move(disk));
    }
}

DiskPartitionList LoadPartitionTable(CDevice& disk) {
    const uint64_t sectors = disk.GetSectorCount();  // also learns the disk's sector size
    // The current sector size is set before the table is read, so code that uses it while loading
    // sees this disk's size.
    CDataBase::GetInstance()->m_nBytesPerSector = disk.GetBytesPerSector();
    return CPartitionTableReader(&disk, sectors, disk.GetBytesPerSector()).Load();
}

void MakeVolumeRecords(const std::shared_ptr<CDevice>& disk, DiskPartitionList& records,
                       std::vector<std::shared_ptr<VolumeRecord>>& volumes) {
    StorageDescriptorRecord descriptor;
    disk->QueryStorageDescriptor(&descriptor);
    const std::string description = disk->DisplayName();
    for (DiskPartitionRecord& partition : records) {
        // A partition without a window gets no volume record.
        if (!partition.window) continue;
        auto volume = std::make_shared<VolumeRecord>();
        volume->device = partition.window.get();
        volume->kind = 0;
        volume->fileSystemKind = partition.fileSystemKind;
        volume->driveLetter = partition.driveLetter;
        volume->mountPoint = partition.mountPoint;
        std::memcpy(volume->label, partition.label, sizeof volume->label);
        std::memcpy(volume->gptName, partition.gptName, sizeof volume->gptName);
        // The single extent covers the whole partition window on this disk.
        volume->extents[0] = {partition.window->GetFirstSector(), partition.window->GetSectorCount(), disk.get()};
        // A bus type equal to kUsbBus marks the volume as USB.
        volume->usb = descriptor.busType == kUsbBus ? 1 : 0;
        CopyTextField(volume->description, sizeof volume->description, description);
        // owned holds both the window and the disk, so the volume keeps them alive after the lists
        // are cleared.
        volume->owned = {partition.window, disk};
        volumes.push_back(std::move(volume));
    }
}

void EnumerateVolumes() {
    CDataBase* db = CDataBase::GetInstance();
    if (db->m_DiskList.empty()) return;
    // The loop runs over a copy of the disk list, which holds each disk for the whole pass.
    const std::vector<std::shared_ptr<CDevice>> disks = db->m_DiskList;
    for (const std::shared_ptr<CDevice>& disk : disks) {
        DiskPartitionList records = LoadPartitionTable(*disk);
        // A disk with no partitions gets no drive letters and no volume records, but it is still
        // passed on for dynamic volumes.
        if (records.empty()) continue;
        AssignDriveLetters(disk.get(), records);
        MakeVolumeRecords(disk, records, db->m_VolumeList);
    }
    // Dynamic volumes are added once every disk has been read, from the whole disk list.
    AddDynamicVolumeRecords(disks, db->m_VolumeList);
}
