#pragma once
#include "disk/IDevice.h"
#include "disk/IVolume.h"

// Recognises an NTFS volume from its boot sector, read with the current sector size.
class CNtfsVolumeAnalyze : public CVolumeAnalyze {
public:
    CNtfsVolumeAnalyze(IDevice* device, uint64_t firstSector);
};
