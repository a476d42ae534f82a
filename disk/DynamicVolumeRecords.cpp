/*
 * Turns the dynamic volumes that ScanDynamicDisks finds on the given disks into volume records.
 * AddDynamicVolumeRecords passes the disks to the scan as plain devices, together with a probe
 * that carries the file-system tests. MakeDynamicVolumeRecords then builds one record per
 * description. Each record keeps its volume device and every member disk alive through its owned
 * list.
 */
#include "disk/DynamicVolumeRecords.h"

#include <algorithm>
#include <cstring>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/FileSystemKind.h"
#include "disk/VolumeProbes.h"
#include "disk/VolumeRecord.h"
#include "engine/model/ByteView.h"

namespace {

constexpr int kUsbBus = 7;

// Volume devices deliver 512-byte sectors whatever size is asked for, so their file systems
// are analysed with 512-byte sectors, whatever disk was read last.
int AnalyseAt512(IDevice& device, std::string& label) {
    // The shared sector size is swapped to 512 for the probe and restored afterwards. Anything
    // that reads the setting during the probe sees 512.
    CDataBase* db = CDataBase::GetInstance();
    const int saved = db->m_nBytesPerSector;
    db->m_nBytesPerSector = 512;
    const VolumeProbeResult result = ProbeVolume(&device, 0);
    db->m_nBytesPerSector = saved;
    // strnlen stops at the end of the field, so a label that fills all of its bytes without a
    // terminator is still bounded.
    label.assign(result.label, strnlen(result.label, sizeof result.label));
    return result.fileSystemKind;
}

// Finds the shared pointer that holds a member's disk by comparing addresses. It returns null for
// a member whose disk was not found (its disk is null) or for a disk that is not in the list.
std::shared_ptr<CDevice> OwnerOf(const IDevice* disk, const std::vector<std::shared_ptr<CDevice>>& disks) {
    for (const std::shared_ptr<CDevice>& d : disks)
        if (d.get() == disk) return d;
    return nullptr;
}

}  // namespace

DynamicVolumeProbe MakeDynamicVolumeProbe() {
    DynamicVolumeProbe probe;
    probe.kindFromPartitionType = FileSystemKindFromPartitionType;
    probe.kindFromBootSector = [](const uint8_t* sector) { return FileSystemKindFromBootSector(ByteView(sector, 512)); };
    probe.analyse = AnalyseAt512;
    return probe;
}

void MakeDynamicVolumeRecords(std::vector<DynamicVolumeDescription>& descriptions,
                              const std::vector<std::shared_ptr<CDevice>>& disks,
                              std::vector<std::shared_ptr<VolumeRecord>>& volumes) {
    for (DynamicVolumeDescription& d : descriptions) {
        // The raw pointer is taken before the move, because d.device is empty afterwards. From
        // then on the record's owned list keeps the device alive.
        IDynamicDevice* dynamic = d.device.get();
        std::shared_ptr<IDevice> device(std::move(d.device));
        auto record = std::make_shared<VolumeRecord>();
        record->device = device.get();
        record->kind = 1;
        record->fileSystemKind = d.fileSystemKind;
        record->driveLetter = d.driveLetter;
        record->mountPoint = d.mountPoint;
        std::memcpy(record->label, d.label, sizeof record->label);
        record->owned.push_back(device);

        std::vector<DynamicMemberRecord*> members;
        dynamic->GetMemberExtents(members);
        // Each owning disk is added once, even when several members lie on the same disk. Members
        // whose disk was not found are skipped.
        for (const DynamicMemberRecord* m : members) {
            std::shared_ptr<CDevice> disk = OwnerOf(m->disk, disks);
            if (disk && std::find(record->owned.begin(), record->owned.end(), disk) == record->owned.end())
                record->owned.push_back(disk);
        }
        // The record's first extent is the first member whose disk was found, spanning the whole
        // volume size. When no member's disk was found, extents[0], usb and description stay as
        // the record was constructed.
        const auto first = std::find_if(members.begin(), members.end(),
                                        [](const DynamicMemberRecord* m) { return m->disk != nullptr; });
        if (first != members.end()) {
            record->extents[0] = {(*first)->start, d.size, (*first)->disk};
            if (std::shared_ptr<CDevice> disk = OwnerOf((*first)->disk, disks)) {
                StorageDescriptorRecord descriptor;
                disk->QueryStorageDescriptor(&descriptor);
                record->usb = descriptor.busType == kUsbBus ? 1 : 0;
                CopyTextField(record->description, sizeof record->description, disk->DisplayName());
            }
        }
        volumes.push_back(std::move(record));
    }
    // The descriptions are cleared because their devices have been moved out.
    descriptions.clear();
}

void AddDynamicVolumeRecords(const std::vector<std::shared_ptr<CDevice>>& disks,
                             std::vector<std::shared_ptr<VolumeRecord>>& volumes) {
    std::vector<IDevice*> list;
    for (const std::shared_ptr<CDevice>& d : disks) list.push_back(d.get());
    std::vector<DynamicVolumeDescription> descriptions;
    ScanDynamicDisks(list, MakeDynamicVolumeProbe(), descriptions);
    MakeDynamicVolumeRecords(descriptions, disks, volumes);
}
