#include "disk/UnallocatedAreas.h"

#include <algorithm>

#include "disk/VolumeRecord.h"

void SortVolumesByStart(std::vector<std::shared_ptr<VolumeRecord>>& volumes) {
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const std::shared_ptr<VolumeRecord>& a, const std::shared_ptr<VolumeRecord>& b) {
                         return a->extents[0].firstSector < b->extents[0].firstSector;
                     });
}

std::vector<DiskArea> FindUnallocatedAreas(std::vector<std::shared_ptr<VolumeRecord>> volumes, uint64_t diskSectors) {
    SortVolumesByStart(volumes);
    std::vector<DiskArea> areas;
    uint64_t areaEnd = 0;
    for (const std::shared_ptr<VolumeRecord>& volume : volumes) {
        const uint64_t start = volume->extents[0].firstSector;
        if (areaEnd == 0 && start >= kMinUnallocatedSectors)
            areas.push_back({1, start});
        else if (areaEnd != 0 && start > areaEnd && start - areaEnd >= kMinUnallocatedSectors)
            areas.push_back({areaEnd, start - areaEnd});
        // A volume nested inside an earlier one never moves the end back into it.
        areaEnd = std::max(areaEnd, start + volume->extents[0].sectorCount);
    }
    if (diskSectors > areaEnd && diskSectors - areaEnd >= kMinUnallocatedSectors)
        areas.push_back({areaEnd, diskSectors - areaEnd});
    return areas;
}
