#pragma once
#include <cstdint>

#include "disk/IDevice.h"
#include "disk/IVolume.h"

// Appends the analysers of a volume that starts at `firstSector` of `device`: NTFS, FAT, exFAT.
void CreateVolumeProbes(VolumeProbeList& list, IDevice* device, uint64_t firstSector);
// The same at sector 0 of a dynamic volume's device.
void CreateDynamicVolumeProbes(VolumeProbeList& list, IDevice* device);

// Runs the analysers of CreateVolumeProbes and takes the first that recognises the volume;
// kind 0 when none does.
VolumeProbeResult ProbeVolume(IDevice* device, uint64_t firstSector);
