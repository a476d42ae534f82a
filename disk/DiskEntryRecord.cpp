/*
 * Builds a disk entry whose device and disk both point at the shared disk, and packs an entry into
 * its 62-byte stored form.
 */
#include "disk/DiskEntryRecord.h"

#include <cstring>

#include "disk/CDevice.h"
#include "disk/VolumeRecord.h"
#include "engine/state/LittleEndian.h"

DiskEntryRecord MakeDiskEntryRecord(const std::shared_ptr<CDevice>& disk, const std::string& displayName) {
    DiskEntryRecord entry;
    entry.device = disk.get();
    entry.disk = disk.get();
    entry.owned = disk;
    CopyTextField(entry.name, sizeof entry.name, displayName);
    return entry;
}

void WriteDiskEntryRecord(const DiskEntryRecord& r, uint8_t (&out)[kDiskEntryRecordBytes]) {
    std::memset(out, 0, sizeof out);
    // The layout is: device flag at 0, volume kind at 4, disk flag at 8, and the 50 name bytes at
    // 12, so 12 + 50 = 62 bytes.
    le::Put32(out, r.device != nullptr ? 1 : 0);
    le::Put32(out + 4, uint32_t(r.volumeKind));
    le::Put32(out + 8, r.disk != nullptr ? 1 : 0);
    std::memcpy(out + 12, r.name, sizeof r.name);
}
