#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DiskHandle.h"
#include "platform/MountTable.h"

namespace platform {

// What the operating system says about one disk, before any trimming.
struct StorageProperties {
    int busType = 0;  // storage bus type code: 1 SCSI, 3 ATA, 4 1394, 7 USB, 13 MMC, 14 virtual, 15 file-backed, 17 NVMe
    std::string vendor;
    std::string product;
    std::string revision;
    std::string serial;
    // What names the disk where it reports no model: a loop device's backing file name, any
    // other disk's kernel name. Only ever shown; never part of the disk's identity, as a
    // kernel name can change between boots.
    std::string name;
};

// One look at the machine's list of disks: what physical drive `number` was then. A number
// is only a place in a list that moves while disks come and go, so a drive is opened,
// described and its partitions listed from one look, all three then being of one disk.
struct ListedDrive {
    int number = -1;
    std::string path;           // its device node or image file; empty when there was none
    uint32_t sectorSize = 512;  // a registered image's sector size
    std::string block;          // the sysfs block folder it was listed in; empty for an image
    std::string name;           // its kernel name; empty for an image
};

// The machine's whole disks, numbered 0 to 19 as physical drives.
// Disks come from the sysfs block folder; tests may register disk-image files instead,
// which then stand as the only physical drives, in the order registered.
class DiskCatalog {
public:
    static constexpr int kMaxDrives = 20;

    // Names of the whole disks under `sysfsBlock` that this program examines, natural-sorted.
    static std::vector<std::string> ListWholeDisks(const std::string& sysfsBlock);
    // Bus type code from a disk's resolved sysfs device path.
    static int BusTypeFromPath(const std::string& resolvedPath);
    static StorageProperties ReadProperties(const std::string& sysfsBlock, const std::string& name);

    static void SetSysfsBlockRoot(const std::string& path);  // default "/sys/block"
    static std::string SysfsBlockRoot();
    static void SetDeviceRoot(const std::string& path);      // default "/dev"
    static void RegisterImage(const std::string& path, uint32_t sectorSize);
    static void ClearImages();
    // Stands `wrap` in front of every drive opened from now on (null: none), so that tests and
    // benchmarks can make a drive fail as a damaged or unplugged one does.
    using DriveWrapper = std::function<std::unique_ptr<DiskHandle>(std::unique_ptr<DiskHandle> drive, int number)>;
    static void SetDriveWrapper(DriveWrapper wrap);

    // What physical drive `number` is now.
    static ListedDrive LookUp(int number);
    // Opens the drive read-only; null when there is none or it cannot be opened.
    static std::unique_ptr<DiskHandle> OpenDrive(const ListedDrive& drive);
    static bool DriveProperties(const ListedDrive& drive, StorageProperties& out);
    // The partitions the kernel knows on the drive, with their mount points; empty for
    // registered disk images, which the kernel does not partition.
    static std::vector<PartitionMount> DrivePartitionMounts(const ListedDrive& drive);
};

// Orders names with their digit runs compared as numbers: sda < sdb < sdaa, nvme2n1 < nvme10n1.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace platform
