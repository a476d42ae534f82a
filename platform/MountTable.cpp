/*
 * Reads the kernel's views of block devices and mounts: sysfs folders for device-mapper devices
 * and for a disk's partitions, and the text of /proc/self/mountinfo. Tests can replace the
 * mountinfo path. ListPartitionMounts joins the two views, looking up each partition's major:minor
 * in the mount text. Entries whose sysfs files are missing or malformed are skipped. Both lists
 * are sorted by number, since readdir returns entries in no set order.
 */
#include "platform/MountTable.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/FileSystem.h"

namespace platform {
namespace {

std::mutex g_pathLock;
// Read and written only under g_pathLock.
std::string g_mountInfoPath = "/proc/self/mountinfo";

bool ParseUnsigned(const std::string& text, uint64_t& out) {
    // Digits only, so strtoull never sees a sign or blanks (it would turn "-1" into a huge value);
    // errno reports values past 64 bits.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 10);
    return errno == 0;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

std::vector<std::string> SplitBlanks(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (in >> field) fields.push_back(field);
    return fields;
}

}  // namespace

std::vector<DmDevice> ListDmDevices(const std::string& sysfsBlock) {
    std::vector<std::pair<uint64_t, DmDevice>> found;
    DIR* d = ::opendir(sysfsBlock.c_str());
    if (d == nullptr) return {};
    while (dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        uint64_t number = 0;
        // "dm-12" gives 12; "dm-" alone or "dm-x" is skipped.
        if (name.compare(0, 3, "dm-") != 0 || !ParseUnsigned(name.substr(3), number)) continue;
        const std::string dir = sysfsBlock + "/" + name;
        DmDevice device{ReadFirstLine(dir + "/dm/name"), ReadFirstLine(dir + "/dm/uuid"), ReadFirstLine(dir + "/dev")};
        if (device.name.empty() || device.dev.empty()) continue;
        found.emplace_back(number, std::move(device));
    }
    ::closedir(d);
    // Sorting by number puts dm-2 before dm-10, which sorting by name would not.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DmDevice> devices;
    for (auto& [number, device] : found) devices.push_back(std::move(device));
    return devices;
}

std::vector<SysfsPartition> ListSysfsPartitions(const std::string& sysfsBlock, const std::string& disk) {
    std::vector<SysfsPartition> parts;
    const std::string dir = sysfsBlock + "/" + disk;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return parts;
    while (dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        // "sda1" matches disk "sda"; other entries such as "queue" are dropped at the next check,
        // which has no partition file to read.
        if (name.compare(0, disk.size(), disk) != 0) continue;  // partitions carry the disk's name
        const std::string part = dir + "/" + name;
        uint64_t number = 0, start = 0;
        // The limit keeps start * 512 within 64 bits, and number within int. For example, start
        // 2048 gives 1048576 bytes.
        if (!ParseUnsigned(ReadFirstLine(part + "/partition"), number) ||
            !ParseUnsigned(ReadFirstLine(part + "/start"), start) || number > 0x7FFFFFFF || start > (~0ULL >> 9))
            continue;
        parts.push_back({int(number), start * 512, ReadFirstLine(part + "/dev")});
    }
    ::closedir(d);
    std::sort(parts.begin(), parts.end(),
              [](const SysfsPartition& a, const SysfsPartition& b) { return a.number < b.number; });
    return parts;
}

std::string DecodeMountEscapes(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The test i + 3 < size makes sure three digits follow the backslash; "\040" gives 4*8 =
        // 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // "\777" would be 511, more than a byte, so it is kept as written.
            if (value < 256) {
                out.push_back(char(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::string FindMountPoint(const std::string& mountInfo, const std::string& dev) {
    std::istringstream in(mountInfo);
    std::string line, firstAny;
    while (std::getline(in, line)) {
        // mount id, parent id, major:minor, root, mount point, options, ...
        const std::vector<std::string> fields = SplitBlanks(line);
        // fields[2] is major:minor; lines with fewer than five fields cannot hold a mount point.
        if (fields.size() < 5 || fields[2] != dev) continue;
        const std::string root = DecodeMountEscapes(fields[3]);
        const std::string point = DecodeMountEscapes(fields[4]);
        // A root of "/" wins at once; otherwise the first mount seen is remembered as the
        // fallback.
        if (root == "/") return point;
        if (firstAny.empty()) firstAny = point;
    }
    return firstAny;
}

std::vector<PartitionMount> ListPartitionMounts(const std::string& sysfsBlock, const std::string& disk,
                                                const std::string& mountInfo) {
    std::vector<PartitionMount> mounts;
    for (const SysfsPartition& part : ListSysfsPartitions(sysfsBlock, disk))
        mounts.push_back({part.number, part.startBytes, part.dev.empty() ? "" : FindMountPoint(mountInfo, part.dev)});
    return mounts;
}

std::string ReadMountInfo() {
    std::string path;
    {
        std::lock_guard<std::mutex> guard(g_pathLock);
        path = g_mountInfoPath;
    }
    std::ifstream in(path);
    std::ostringstream text;
    // When the file cannot be opened, nothing is copied and the result is empty.
    text << in.rdbuf();
    return text.str();
}

void SetMountInfoPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_pathLock);
    g_mountInfoPath = path;
}

}  // namespace platform
