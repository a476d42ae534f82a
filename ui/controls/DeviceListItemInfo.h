#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct DiskEntryRecord;
struct VolumeRecord;

// The description of one row of the device list, filled by the pages and copied by the
// list. A row keeps the record it stands for alive for as long as the row exists.
struct DeviceListItemInfo {
    // What the row stands for; picks the icon and, in the whole-disk list, the third column.
    enum Kind { kHardDisk = 1, kHardDisk2 = 2, kVolume = 3, kUnallocated = 4, kSavedScan = 5, kUsb = 6 };

    int kind = 0;
    std::string name;        // first column
    std::string altColumn3;  // third column of the saved-scan list (the time of the scan)
    std::string column2;     // second column (a size, or the recovery mode of a saved scan)
    std::string path;        // a saved scan's scan-state file
    int savedKind = 0;       // saved-scan list: 1 saved as lost-partition search, 0 as lost-file recovery
    uint64_t size = 0;       // the device size in sectors; not shown
    std::string details;     // third column of the lost-file list
    // The record the row stands for: a partition or volume, or a whole disk (whole-disk
    // and unallocated-area rows); saved scans have neither.
    std::shared_ptr<VolumeRecord> volume;
    std::shared_ptr<DiskEntryRecord> diskEntry;
    int isArea = 0;            // non-zero for an unallocated area
    uint64_t sectorCount = 0;  // the area's length in sectors
    uint64_t firstSector = 0;  // the area's first sector

    // The record as the application state's selection holds it: both kinds of record begin
    // with the device to scan. Null for a saved scan.
    void* Source() const {
        if (volume) return volume.get();
        return diskEntry.get();
    }
};
