#pragma once
#include "disk/IDevice.h"
#include "disk/IVolume.h"

// Recognises a FAT12, FAT16 or FAT32 volume from its boot sector, read in 512-byte sectors
// whatever the disk's sector size, and finds its label in the root directory.
class CFatVolumeAnalyze : public CVolumeAnalyze {
public:
    CFatVolumeAnalyze(IDevice* device, uint64_t firstSector);
};
