#include "disk/DeviceSource.h"

#include "disk/CBasicDevice.h"
#include "disk/CDevice.h"
#include "disk/CSerialDevice.h"
#include "disk/CStorageDeviceWithCache.h"
#include "platform/DiskCatalog.h"

std::string SourcePathOf(IDevice* device) {
    // Windows and caches stack only a few deep; the bound keeps a loop of them finite.
    for (int depth = 0; depth < 16 && device != nullptr; ++depth) {
        if (auto* drive = dynamic_cast<CDevice*>(device)) return platform::DiskCatalog::DrivePath(drive->GetDiskNumber());
        if (auto* window = dynamic_cast<CBasicDevice*>(device)) {
            device = window->GetParent();
        } else if (auto* cache = dynamic_cast<CStorageDeviceWithCache*>(device)) {
            device = cache->m_pSource;
        } else if (auto* serial = dynamic_cast<CSerialDevice*>(device)) {
            device = &serial->Device();
        } else {
            return {};
        }
    }
    return {};
}
