#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IDevice;

// One run of a volume's sectors on one member disk.
struct VolumeExtent {
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
    IDevice* disk = nullptr;
};

// One partition or dynamic volume of the device list. The stored fields are the ones a
// scan-state file keeps (see WriteVolumeRecord); the rest live beside them in memory.
struct VolumeRecord {
    static constexpr int kExtentSlots = 32;

    IDevice* device = nullptr;  // what a scan of the volume reads: the partition window or the volume's device
    int kind = 0;               // 0 partition, 1 dynamic volume
    int fileSystemKind = 0;     // FileSystemKind
    char driveLetter = 0;       // stays 0 on this system; mountPoint takes its place
    char label[100] = {};
    char16_t gptName[100] = {};  // empty for MBR partitions and dynamic volumes
    int usb = 0;                 // 1 when the disk of the first extent is on a USB bus
    VolumeExtent extents[kExtentSlots] = {};
    char description[512] = {};  // the display name of the first extent's disk

    std::string mountPoint;  // where the system mounts the volume; empty when it does not
    // Keeps alive the device and every disk the extents read, for as long as anyone (a row of
    // a page, a suspended scan) holds the record, even after the device lists were cleared.
    std::vector<std::shared_ptr<IDevice>> owned;
};

// The stored form: packed, little-endian, pointers as 4 bytes (1 when set, 0 when not; their
// values mean nothing once written).
constexpr size_t kVolumeRecordBytes = 1469;
namespace volume_record_offset {
constexpr size_t kDevice = 0, kKind = 4, kFileSystemKind = 8, kDriveLetter = 12, kLabel = 13, kGptName = 113,
                 kUsb = 313, kExtents = 317, kExtentBytes = 20, kDescription = 957;
}
void WriteVolumeRecord(const VolumeRecord& record, uint8_t (&out)[kVolumeRecordBytes]);

// The name under which the pages show a volume: "(" file system ")" unless unknown or raw,
// then the label or else the GPT name, then " (" mount point ") " when it is mounted;
// "Partition" when all that is empty; an empty text for no record.
std::string GetPartitionDisplayName(const VolumeRecord* record);

// Copies `text` into a fixed field, cut to leave room for the terminating zero, zero-filled behind.
void CopyTextField(char* field, size_t fieldSize, const std::string& text);
