#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One partition of a whole disk as sysfs lists it: /sys/block/<disk>/<part>/{partition,start,dev}.
struct SysfsPartition {
    int number = 0;           // the kernel's partition number
    uint64_t startBytes = 0;  // sysfs gives the start in 512-byte units whatever the sector size
    std::string dev;          // "major:minor"
};

// A partition of a disk and where it is mounted: the place of a drive letter on this system.
struct PartitionMount {
    int number = 0;
    uint64_t startBytes = 0;
    std::string mountPoint;  // empty when the partition is not mounted
};

// The partitions of whole disk `disk` under `sysfsBlock`, ordered by partition number.
std::vector<SysfsPartition> ListSysfsPartitions(const std::string& sysfsBlock, const std::string& disk);

// A mount-table field with its octal escapes (\040 blank, \011 tab, \012 newline, \134
// backslash) decoded; a backslash not followed by three octal digits stays as it is.
std::string DecodeMountEscapes(const std::string& field);

// The mount point of device `dev` ("major:minor") in the text of /proc/self/mountinfo: the
// first mount of the device whose root is "/" (the file system itself, not a bind mount of
// a folder inside it), else its first mount; empty when the device is not mounted.
std::string FindMountPoint(const std::string& mountInfo, const std::string& dev);

// The partitions of `disk` with their mount points, from sysfs and the mount table text.
std::vector<PartitionMount> ListPartitionMounts(const std::string& sysfsBlock, const std::string& disk,
                                                const std::string& mountInfo);

// A device-mapper device as sysfs lists it: /sys/block/dm-N/{dev,dm/name,dm/uuid}.
struct DmDevice {
    std::string name;  // e.g. "ldm_vol_HOST-Dg0_Volume1", as ldmtool names a dynamic volume
    std::string uuid;  // e.g. "LDM-Volume1-<volume GUID>"
    std::string dev;   // "major:minor"
};

// The device-mapper devices under `sysfsBlock`, in the order of their dm numbers.
std::vector<DmDevice> ListDmDevices(const std::string& sysfsBlock);

// The whole text of /proc/self/mountinfo (or of the file set for tests); empty when unreadable.
std::string ReadMountInfo();
void SetMountInfoPath(const std::string& path);  // default "/proc/self/mountinfo"

}  // namespace platform
