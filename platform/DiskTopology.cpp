/*
 * Decides whether a folder and a disk share storage by walking the block-device tree under the
 * sysfs folder of devices by number. A Walk starts at a device number, lifts a partition to its
 * whole disk, follows the devices under slaves and, when asked, the file behind a loop device, and
 * keeps every whole disk it meets. FolderOnDisk walks the disk's side and, following loops, the
 * folder's file system, then compares what the two walks kept.
 */
#include "platform/DiskTopology.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <set>
#include <utility>

#include "platform/FileSystem.h"

namespace platform {

namespace {

// Devices stacked deeper than this, or more of them, are not followed further.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxDevices = 256;

struct Walk {
    std::string sysfs;
    bool followLoops;
    std::set<std::string> disks;                               // resolved sysfs folders of whole disks
    std::set<std::pair<dev_t, ino_t>> backingFiles;            // files behind loop devices

    void Device(dev_t dev, int depth) {
        // Major number 0 is a file system with no block device behind it, so the walk ends there;
        // the depth and count limits bound a tree that stacks or branches without end.
        if (depth > kMaxDepth || disks.size() >= kMaxDevices || major(dev) == 0) return;
        const std::string link = sysfs + "/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
        char resolved[PATH_MAX];
        if (::realpath(link.c_str(), resolved) == nullptr) return;
        std::string whole = resolved;
        struct stat st {};
        // A partition's folder has a partition attribute and sits inside its disk's folder, so
        // cutting the last component lifts .../sda/sda1 to .../sda.
        if (::stat((whole + "/partition").c_str(), &st) == 0) whole = whole.substr(0, whole.rfind('/'));
        // A disk already met is not walked again, which also ends any cycle in the tree.
        if (!disks.insert(whole).second) return;
        Slaves(whole + "/slaves", depth);
        if (followLoops) Loop(whole + "/loop/backing_file", depth);
    }

    void Slaves(const std::string& folder, int depth) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return;
        std::set<std::string> names;
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.insert(entry->d_name);
        ::closedir(dir);
        for (const std::string& name : names) {
            unsigned maj = 0, min = 0;
            if (std::sscanf(ReadFirstLine(folder + "/" + name + "/dev").c_str(), "%u:%u", &maj, &min) == 2)
                Device(makedev(maj, min), depth + 1);
        }
    }

    void Loop(const std::string& backingFileAttribute, int depth) {
        const std::string file = ReadFirstLine(backingFileAttribute);
        struct stat st {};
        if (file.empty() || ::stat(file.c_str(), &st) != 0) return;
        // Device and inode identify the image however its path is spelled; the walk goes on to the
        // device holding that file.
        backingFiles.insert({st.st_dev, st.st_ino});
        Device(st.st_dev, depth + 1);
    }
};

// The nearest existing folder at or above `path`.
bool StatNearest(std::string path, struct stat& st) {
    // Trailing slashes go, then each failing path is cut to its parent: /a/b/ tries /a/b, then /a,
    // then /.
    while (!path.empty()) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (::stat(path.c_str(), &st) == 0) return true;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/") return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return false;
}

}  // namespace

bool FolderOnDisk(const std::string& folder, const std::string& diskPath, const std::string& sysfsDevBlock) {
    struct stat disk {}, target {};
    if (::stat(diskPath.c_str(), &disk) != 0 || !StatNearest(folder, target)) return false;
    Walk scanned{sysfsDevBlock, false, {}, {}};
    // An image-file disk has no block tree of its own; it can only match through a loop device on
    // the folder's side.
    if (S_ISBLK(disk.st_mode)) scanned.Device(disk.st_rdev, 0);
    Walk written{sysfsDevBlock, true, {}, {}};
    written.Device(target.st_dev, 0);
    if (S_ISREG(disk.st_mode) && written.backingFiles.count({disk.st_dev, disk.st_ino}) != 0) return true;
    for (const std::string& whole : scanned.disks)
        if (written.disks.count(whole) != 0) return true;
    return false;
}

}  // namespace platform
