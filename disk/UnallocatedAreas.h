#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct VolumeRecord;

// A run of a disk's sectors that no listed volume covers, offered for scanning on its own.
struct DiskArea {
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
};

// Gaps smaller than this many sectors are not offered.
constexpr uint64_t kMinUnallocatedSectors = 100001;

// Sorts volumes by their first extent's first sector, keeping the order of equal starts.
void SortVolumesByStart(std::vector<std::shared_ptr<VolumeRecord>>& volumes);

// The unallocated areas of a disk of `diskSectors` sectors around `volumes` (those whose first
// extent lies on the disk), in disk order. Before the first volume the area starts at sector
// 1; a disk without volumes is one area from sector 0.
std::vector<DiskArea> FindUnallocatedAreas(std::vector<std::shared_ptr<VolumeRecord>> volumes, uint64_t diskSectors);
