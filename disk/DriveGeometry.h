#pragma once
#include <cstdint>

#include "platform/DiskHandle.h"

// The sector count of the drive behind `drive`, from its geometry, its length and its capacity
// answers, with `bytesPerSector` set to the geometry's; 0 when its geometry cannot be read
// (`bytesPerSector` then unchanged).
uint64_t DriveSectorCount(platform::DiskHandle& drive, int& bytesPerSector);
