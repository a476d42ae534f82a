/*
 * Finds where the system mounts partitions and dynamic volumes, without reading the disk. Plain
 * partitions are matched to kernel partitions by their starting sector. Dynamic volumes are
 * matched to device-mapper devices, either by a name built from the disk group and volume or by a
 * uuid built from the volume GUID, and their mount point is then looked up in the mount table.
 */
#include "disk/DriveLetters.h"

#include <cstdio>
#include <cstring>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"

bool AssignDriveLetters(CDevice* disk, DiskPartitionList& records) {
    if (disk == nullptr || !disk->IsOpen() || disk->GetDiskNumber() < 0) return false;
    // The sector size comes from the shared database instance, not from the disk.
    QueryMountPointLetters(disk->PartitionMounts(), records, CDataBase::GetInstance()->m_nBytesPerSector);
    return true;
}

int FindPartitionNumber(const DiskPartitionRecord& record, const std::vector<platform::PartitionMount>& partitions,
                        int bytesPerSector) {
    if (bytesPerSector <= 0) return -1;
    const uint64_t bps = uint64_t(bytesPerSector);
    for (const platform::PartitionMount& part : partitions)
        if (part.startBytes % bps == 0 && part.startBytes / bps == record.firstSector) return part.number;
    return -1;
}

void QueryMountPointLetters(const std::vector<platform::PartitionMount>& partitions, DiskPartitionList& records,
                            int bytesPerSector) {
    for (DiskPartitionRecord& record : records) {
        const int number = FindPartitionNumber(record, partitions, bytesPerSector);
        if (number < 0) continue;
        // Every partition with that number is applied, so if a number repeats, the last one wins.
        for (const platform::PartitionMount& part : partitions)
            if (part.number == number) record.mountPoint = part.mountPoint;
    }
}

std::string FormatLdmGuid(const uint8_t (&g)[16]) {
    // The formatted GUID is 36 characters plus the terminator, which fits in 40.
    char text[40];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[0],
                  g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

std::string FormatVolumeGuidPath(const uint8_t (&g)[16]) { return "\\\\?\\Volume{" + FormatLdmGuid(g) + "}\\"; }

namespace {

// The mount point of the first device-mapper device that `matches`; empty when none.
template <class Match>
std::string DmMountPoint(Match matches) {
    // Devices are visited in listing order, and the first match is taken even when it is not
    // mounted, which gives an empty answer.
    for (const platform::DmDevice& device : platform::ListDmDevices(platform::DiskCatalog::SysfsBlockRoot()))
        if (matches(device)) return platform::FindMountPoint(platform::ReadMountInfo(), device.dev);
    return std::string();
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string GetDmVolumeDriveLetter(const char* volumeName, const char* diskGroupName) {
    // Only a missing name or an empty volume name gives no answer; an empty disk group name still
    // builds "ldm_vol__" plus the volume.
    if (volumeName == nullptr || diskGroupName == nullptr || *volumeName == 0) return std::string();
    const std::string name = std::string("ldm_vol_") + diskGroupName + "_" + volumeName;
    return DmMountPoint([&name](const platform::DmDevice& device) { return device.name == name; });
}

std::string GetVolumeGuidDriveLetter(const uint8_t (&guid)[16]) {
    static const uint8_t kNone[16] = {};
    if (std::memcmp(guid, kNone, sizeof kNone) == 0) return std::string();
    const std::string tail = "-" + FormatLdmGuid(guid);
    return DmMountPoint([&tail](const platform::DmDevice& device) {
        // Any volume name may lie between the "LDM-" prefix and the "-GUID" tail.
        return device.uuid.compare(0, 4, "LDM-") == 0 && EndsWith(device.uuid, tail);
    });
}
