#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBasicDevice;

// One partition while a disk's table is read; dropped once the disk's volume records are made.
struct DiskPartitionRecord {
    uint64_t firstSector = 0;  // on the disk, in the disk's sectors
    uint64_t sectorCount = 0;
    char label[100] = {};
    char driveLetter = 0;     // stays 0 on this system: the mount point takes its place
    std::string mountPoint;   // where the system mounts the partition, empty when it does not
    int fileSystemKind = 0;
    char16_t gptName[100] = {};  // GPT disks only; zero-terminated
    std::shared_ptr<CBasicDevice> window;  // its ownership passes to the volume record
};

using DiskPartitionList = std::vector<DiskPartitionRecord>;
