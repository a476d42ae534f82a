/*
 * Counts a drive's sectors. The geometry is the floor: a reported length that covers it wins, and
 * otherwise a capacity answer is taken only when it exceeds the geometry by less than one
 * cylinder.
 */
#include "disk/DriveGeometry.h"

namespace {

// The capacity answer counts only when it lies strictly inside the geometry's last cylinder.
bool WithinOneCylinder(uint64_t value, uint64_t g, uint64_t cylinder) {
    return value > g && value - g < cylinder;
}

}  // namespace

uint64_t DriveSectorCount(platform::DiskHandle& drive, int& bytesPerSector) {
    platform::DiskGeometry geometry;
    if (!drive.QueryGeometry(geometry) || geometry.bytesPerSector == 0) return 0;
    const uint64_t cylinder = uint64_t(geometry.tracksPerCylinder) * geometry.sectorsPerTrack;
    // The geometry's sector count: cylinders times sectors per cylinder.
    const uint64_t g = geometry.cylinders * cylinder;
    bytesPerSector = int(geometry.bytesPerSector);

    uint64_t length = 0;
    if (drive.QueryLengthBytes(length) && length / geometry.bytesPerSector >= g)
        return length / geometry.bytesPerSector;
    // Counts of 2^32 sectors or more skip the capacity questions and keep the geometry.
    if (g >= (uint64_t(1) << 32)) return g;
    // Targets 0 and 1 are asked in turn, and the first answer that fits is returned.
    for (int target = 0; target < 2; ++target) {
        const uint64_t capacity = drive.ReadCapacity(target);
        if (WithinOneCylinder(capacity, g, cylinder)) return capacity;
    }
    return g;
}
