/*
 * Keeps the process-wide catalog settings (sysfs and device roots, registered images, drive
 * wrapper) in one mutex-guarded state and turns a drive number into a ListedDrive. Whole disks are
 * listed from the sysfs block folder and filtered by kind, size and loop backing. They are then
 * natural-sorted, so numbering follows names rather than readdir order. From a ListedDrive,
 * OpenDrive opens the device through LinuxDisk and the wrapper. DriveProperties reads sysfs
 * attributes, and DrivePartitionMounts pairs the drive's partitions with the mount table.
 */
#include "platform/DiskCatalog.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <mutex>

#include "platform/LinuxDisk.h"

namespace platform {
namespace {

struct CatalogState {
    std::mutex lock;
    std::string sysfsBlock = "/sys/block";
    std::string deviceRoot = "/dev";
    std::vector<std::pair<std::string, uint32_t>> images;
    DiskCatalog::DriveWrapper wrapDrive;
};

CatalogState& State() {
    // Built on first use; a function-local static is initialized only once, even with several
    // threads.
    static CatalogState state;
    return state;
}

std::string ReadAttribute(const std::string& path) {
    // A missing or unreadable attribute gives an empty string, which callers treat as absent.
    std::ifstream in(path);
    std::string text;
    if (!in) return text;
    // Reads up to a NUL or the end, so a multi-line attribute comes back whole; trailing line ends
    // are then cut.
    std::getline(in, text, '\0');
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool HasPrefixFollowedByDiskName(const std::string& name, const std::string& prefix) {
    // At least one character must follow the prefix: "sda" matches "sd", while "sd" alone does
    // not.
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

bool IsExaminedKind(const std::string& name) {
    static const char* const kKinds[] = {"sd", "nvme", "vd", "xvd", "hd", "mmcblk", "loop"};
    bool known = std::any_of(std::begin(kKinds), std::end(kKinds),
                             [&](const char* p) { return HasPrefixFollowedByDiskName(name, p); });
    // eMMC boot and RPMB areas are not user disks.
    bool mmcArea = name.find("boot") != std::string::npos || name.find("rpmb") != std::string::npos;
    return known && !mmcArea;
}

bool IsExamined(const std::string& block, const std::string& name) {
    if (!IsExaminedKind(name)) return false;
    std::string dir = block + "/" + name;
    // A disk whose size attribute is missing or 0 has nothing to read and is skipped.
    if (ReadAttribute(dir + "/size").empty() || std::strtoull(ReadAttribute(dir + "/size").c_str(), nullptr, 10) == 0)
        return false;
    // A loop device with no backing file is not attached to anything.
    if (name.compare(0, 4, "loop") == 0 && ReadAttribute(dir + "/loop/backing_file").empty()) return false;
    return true;
}

// Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is kept.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

size_t DigitRun(const std::string& s, size_t i) {
    size_t j = i;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    return j;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        bool da = std::isdigit(static_cast<unsigned char>(a[i]));
        bool db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            size_t ie = DigitRun(a, i), je = DigitRun(b, j);
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // More significant digits means a larger number: "loop9" < "loop10", because the runs
            // "9" and "10" differ in length.
            if (ie - is != je - js) return ie - is < je - js;
            int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // All compared parts are equal, so the name with less left over sorts first, e.g. "sda" <
    // "sdaa". Names that differ only in leading zeros are equivalent.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> DiskCatalog::ListWholeDisks(const std::string& sysfsBlock) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(sysfsBlock.c_str());
    // A missing sysfs folder yields no disks at all rather than an error.
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && IsExamined(sysfsBlock, name)) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

int DiskCatalog::BusTypeFromPath(const std::string& path) {
    struct Rule {
        const char* marker;
        int busType;
    };
    // USB first: a USB disk also sits below a SCSI host.
    static const Rule kRules[] = {{"/usb", 7},     {"/nvme", 17},    {"/mmc", 13}, {"/firewire", 4},
                                  {"/ata", 3},     {"/virtio", 14},  {"/virtual/block/loop", 15},
                                  {"/host", 1}};
    // The first matching marker decides, so the order of kRules matters. "/host" comes last to
    // catch SCSI disks on no more specific bus, and 0 is returned when nothing matches.
    for (const Rule& rule : kRules)
        if (path.find(rule.marker) != std::string::npos) return rule.busType;
    return 0;
}

StorageProperties DiskCatalog::ReadProperties(const std::string& sysfsBlock, const std::string& name) {
    StorageProperties p;
    std::string disk = sysfsBlock + "/" + name;
    char resolved[PATH_MAX];
    // The /sys/block entry is a link, and its resolved target is the device-tree path in which the
    // bus markers appear.
    if (::realpath(disk.c_str(), resolved) != nullptr) p.busType = BusTypeFromPath(resolved);
    std::string dev = disk + "/device/";
    p.vendor = ReadAttribute(dev + "vendor");
    p.product = ReadAttribute(dev + "model");
    if (p.product.empty()) p.product = ReadAttribute(dev + "name");  // MMC cards
    p.revision = ReadAttribute(dev + "rev");
    if (p.revision.empty()) p.revision = ReadAttribute(dev + "firmware_rev");  // NVMe
    p.serial = ReadAttribute(dev + "serial");
    if (p.vendor.compare(0, 2, "0x") == 0) p.vendor.clear();  // a bus id number, not a maker's name
    p.name = name;
    if (name.compare(0, 4, "loop") == 0) {
        const std::string backing = ReadAttribute(disk + "/loop/backing_file");
        // A loop device is shown by its backing file's name, e.g. "disk.img" for "/srv/disk.img".
        if (!backing.empty()) p.name = BaseName(backing);
    }
    return p;
}

void DiskCatalog::SetSysfsBlockRoot(const std::string& path) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().sysfsBlock = path;
}

std::string DiskCatalog::SysfsBlockRoot() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().sysfsBlock;
}

void DiskCatalog::SetDeviceRoot(const std::string& path) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().deviceRoot = path;
}

void DiskCatalog::RegisterImage(const std::string& path, uint32_t sectorSize) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().images.emplace_back(path, sectorSize);
}

void DiskCatalog::ClearImages() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().images.clear();
}

ListedDrive DiskCatalog::LookUp(int number) {
    ListedDrive drive;
    drive.number = number;
    // Out of range: the drive comes back with an empty path, which OpenDrive and DriveProperties
    // treat as no drive.
    if (number < 0 || number >= kMaxDrives) return drive;
    std::string devices;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        // Registered images replace the sysfs listing entirely, and a number past the last image
        // gives no drive.
        if (!State().images.empty()) {
            if (static_cast<size_t>(number) < State().images.size()) {
                drive.path = State().images[number].first;
                drive.sectorSize = State().images[number].second;
            }
            return drive;
        }
        // The roots are copied under the lock and the listing is done after it, so reading sysfs
        // never holds the mutex.
        drive.block = State().sysfsBlock;
        devices = State().deviceRoot;
    }
    std::vector<std::string> names = ListWholeDisks(drive.block);
    if (static_cast<size_t>(number) >= names.size()) return drive;
    drive.name = names[number];
    // For example, device root "/dev" and name "nvme0n1" give "/dev/nvme0n1".
    drive.path = devices + "/" + drive.name;
    return drive;
}

std::unique_ptr<DiskHandle> DiskCatalog::OpenDrive(const ListedDrive& listed) {
    std::unique_ptr<DiskHandle> drive = listed.path.empty() ? nullptr : LinuxDisk::Open(listed.path, listed.sectorSize);
    // The wrapper is copied under the lock and called outside it, and it applies only when a drive
    // was actually opened.
    DriveWrapper wrap;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        wrap = State().wrapDrive;
    }
    return drive && wrap ? wrap(std::move(drive), listed.number) : std::move(drive);
}

void DiskCatalog::SetDriveWrapper(DriveWrapper wrap) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().wrapDrive = std::move(wrap);
}

bool DiskCatalog::DriveProperties(const ListedDrive& drive, StorageProperties& out) {
    if (drive.path.empty()) return false;
    if (drive.name.empty()) {  // a registered image
        out = StorageProperties{};
        // An image is reported as file-backed (15) and named after its file.
        out.busType = 15;
        out.product = BaseName(drive.path);
        out.name = out.product;
        return true;
    }
    out = ReadProperties(drive.block, drive.name);
    return true;
}

std::vector<PartitionMount> DiskCatalog::DrivePartitionMounts(const ListedDrive& drive) {
    if (drive.name.empty()) return {};
    // The mount information is read afresh on each call.
    return ListPartitionMounts(drive.block, drive.name, ReadMountInfo());
}

}  // namespace platform
