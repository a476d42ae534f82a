#pragma once
#include "disk/IDevice.h"
#include "disk/IVolume.h"

// Recognises an exFAT volume from its boot region (the boot sector and its checksum sector),
// read in 512-byte sectors, and finds its label in the root directory.
class CExFatVolumeAnalyze : public CVolumeAnalyze {
public:
    CExFatVolumeAnalyze(IDevice* device, uint64_t firstSector);
};
