#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk/DynamicVolumeDevices.h"
#include "disk/LdmDatabase.h"

// One dynamic volume that got a device, ready to become a volume record.
struct DynamicVolumeDescription {
    uint64_t size = 0;  // sectors, the device's GetSectorCount
    int fileSystemKind = 0;
    char label[100] = {};
    char driveLetter = 0;    // stays 0 on this system: the mount point takes its place
    std::string mountPoint;  // where the system mounts the volume, empty when it does not
    std::unique_ptr<IDynamicDevice> device;
};

// The file-system knowledge the database pass needs from the volume analysers.
struct DynamicVolumeProbe {
    // The kind named by an MBR partition type byte, and the kind a boot sector shows (0: none).
    std::function<int(uint8_t partitionType)> kindFromPartitionType;
    std::function<int(const uint8_t* sector512)> kindFromBootSector;
    // Kind and label of the file system at sector 0 of a volume device; kind 0 when none.
    std::function<int(IDevice& device, std::string& label)> analyse;
};

// A volume whose components, partitions and disk records were found in one database.
struct LinkedComponent {
    const LdmComponentRecord* record = nullptr;
    std::vector<const LdmPartitionRecord*> partitions;  // reverse order of the database
    std::vector<const LdmDiskRecord*> disks;            // one per partition, null when not found
};
struct LinkedVolume {
    const LdmVolumeRecord* record = nullptr;
    std::vector<LinkedComponent> components;  // reverse order of the database
};

// A disk that carries a PRIVHEAD.
struct DynamicDiskHead {
    IDevice* disk = nullptr;
    PrivHead head;
};

// Links each volume with its components, their partitions and the partitions' disk records.
std::vector<LinkedVolume> LinkLdmVolumes(const LdmDatabase& db);
// Volume type 3 or 4, at least one component, every component of type 1 to 3 with at least one
// partition, and every partition with a disk record.
bool IsCompleteVolume(const LinkedVolume& volume);
// The members of one component, in column order, at most as many as its children; each finds
// its disk among `heads` by the disk record's GUID text.
DynamicMemberList CollectMembers(const LinkedComponent& component, const std::vector<DynamicDiskHead>& heads);

// The volume's size in sectors and, into `info.fileSystemKind`, its file-system kind.
uint64_t ComputeVolumeSize(int kind, uint8_t partitionType, DynamicVolumeInfo& info, const DynamicMemberList& members,
                           const DynamicVolumeProbe& probe);
// The device of a complete volume, or null when too few of its members have a disk.
std::unique_ptr<CDynamicVolumeDevice> CreateVolumeDevice(const LinkedVolume& volume, DynamicVolumeInfo info,
                                                         const DynamicMemberList& first,
                                                         const DynamicMemberList& second,
                                                         const DynamicVolumeProbe& probe);

// The whole database pass over all disks: one description per volume, a volume seen on
// several member disks listed once.
void ScanDynamicDisks(const std::vector<IDevice*>& disks, const DynamicVolumeProbe& probe,
                      std::vector<DynamicVolumeDescription>& out);
