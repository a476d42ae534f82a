/*
 * Walks from a device down through partition windows, scan caches and serialising wrappers to the
 * drive beneath, and collects each drive's source path once. A dynamic volume branches into its
 * member disks. SourcePathOf keeps the first path found.
 */
#include "disk/DeviceSource.h"

#include <algorithm>

#include "disk/CBasicDevice.h"
#include "disk/CDevice.h"
#include "disk/CSerialDevice.h"
#include "disk/CStorageDeviceWithCache.h"
#include "disk/DynamicVolumeDevices.h"

namespace {

// Windows, caches and volumes stack only a few deep; the bound keeps a loop of them finite.
constexpr int kMaxDepth = 16;

void CollectSourcePaths(IDevice* device, int depth, std::vector<std::string>& paths) {
    // Depth grows with each step down, including steps into member disks, so a loop of devices
    // stops after kMaxDepth steps.
    for (; depth < kMaxDepth && device != nullptr; ++depth) {
        if (auto* drive = dynamic_cast<CDevice*>(device)) {
            // Where the drive is now, also once it came back as a new device.
            const std::string path = drive->SourcePath();
            if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
            // A drive ends the walk whether or not its path was new.
            return;
        }
        if (auto* window = dynamic_cast<CBasicDevice*>(device)) {
            device = window->GetParent();
        } else if (auto* cache = dynamic_cast<CStorageDeviceWithCache*>(device)) {
            device = cache->m_pSource;
        } else if (auto* serial = dynamic_cast<CSerialDevice*>(device)) {
            device = &serial->Device();
        } else if (auto* volume = dynamic_cast<IDynamicDevice*>(device)) {
            std::vector<DynamicMemberRecord*> members;
            volume->GetMemberExtents(members);
            // Members are walked in the order GetMemberExtents gives, so the first member's paths
            // come first.
            for (const DynamicMemberRecord* m : members) CollectSourcePaths(m->disk, depth + 1, paths);
            return;
        } else {
            // Any other kind of device adds no path.
            return;
        }
    }
}

}  // namespace

std::vector<std::string> SourcePathsOf(IDevice* device) {
    std::vector<std::string> paths;
    CollectSourcePaths(device, 0, paths);
    return paths;
}

std::string SourcePathOf(IDevice* device) {
    const std::vector<std::string> paths = SourcePathsOf(device);
    // The result is empty when no path was found.
    return paths.empty() ? std::string() : paths.front();
}
