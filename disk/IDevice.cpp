#include "disk/IDevice.h"

#include <cstring>

bool ReadSectorsOrZero(IDevice& device, void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector,
                       uint64_t* unreadable) {
    if (count == 0 || bytesPerSector <= 0) return count == 0;
    if (device.ReadSectors(buffer, firstSector, count, bytesPerSector)) return true;
    auto* out = static_cast<unsigned char*>(buffer);
    const size_t size = static_cast<size_t>(bytesPerSector);
    for (uint64_t i = 0; i < count; ++i) {
        unsigned char* sector = out + i * size;
        if (device.ReadSectors(sector, firstSector + i, 1, bytesPerSector)) continue;
        std::memset(sector, 0, size);
        if (unreadable != nullptr) ++*unreadable;
    }
    return false;
}
