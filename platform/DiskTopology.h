#pragma once
#include <string>

namespace platform {

// Whether writing into `folder` (or, while it does not exist yet, into the nearest folder
// above it that does) can change what the disk at `diskPath` holds.
//
// Both sides are taken down to whole disks through the block-device tree of the system: a
// partition to its disk, a mapped or assembled device to the devices below it, and, for the
// folder's side, a loop device to the file behind it and that file's own disk. They meet
// when they share a whole disk, or when the folder lies on a loop device backed by the
// image file `diskPath` itself. A folder whose file system sits on no block device (memory,
// network) never meets a disk. `sysfsDevBlock` is the folder of block devices by number.
bool FolderOnDisk(const std::string& folder, const std::string& diskPath,
                  const std::string& sysfsDevBlock = "/sys/dev/block");

}  // namespace platform
