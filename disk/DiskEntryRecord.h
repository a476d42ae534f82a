#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CDevice;
class IDevice;

// One physical disk as the source of whole-disk and unallocated-area rows.
struct DiskEntryRecord {
    IDevice* device = nullptr;  // the disk as the sector device to scan
    int volumeKind = 0;         // always 0
    CDevice* disk = nullptr;
    char name[50] = {};         // the disk's display text, at most 49 characters

    std::shared_ptr<CDevice> owned;  // keeps the disk alive while a row or a scan holds the entry
};

// `disk` with its display text (cut to 49 characters).
DiskEntryRecord MakeDiskEntryRecord(const std::shared_ptr<CDevice>& disk, const std::string& displayName);

// The stored form in a disk-identity section: packed, little-endian, pointers as 4 bytes
// (1 when set, 0 when not).
constexpr size_t kDiskEntryRecordBytes = 62;
void WriteDiskEntryRecord(const DiskEntryRecord& record, uint8_t (&out)[kDiskEntryRecordBytes]);
