#include "disk/DriveLetters.h"

#include <cstdio>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"

bool AssignDriveLetters(CDevice* disk, DiskPartitionList& records) {
    if (disk == nullptr || !disk->IsOpen()) return false;
    const int number = disk->GetDiskNumber();
    if (number < 0) return false;
    QueryMountPointLetters(platform::DiskCatalog::DrivePartitionMounts(number), records,
                           CDataBase::GetInstance()->m_nBytesPerSector);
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
        for (const platform::PartitionMount& part : partitions)
            if (part.number == number) record.mountPoint = part.mountPoint;
    }
}

std::string FormatVolumeGuidPath(const uint8_t (&g)[16]) {
    char text[64];
    std::snprintf(text, sizeof text,
                  "\\\\?\\Volume{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}\\", g[0], g[1],
                  g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

char GetDmVolumeDriveLetter(const char*, const char*) { return 0; }

char GetVolumeGuidDriveLetter(const uint8_t (&)[16]) { return 0; }
