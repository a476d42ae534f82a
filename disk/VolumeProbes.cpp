#include "disk/VolumeProbes.h"

#include "disk/CExFatVolumeAnalyze.h"
#include "disk/CFatVolumeAnalyze.h"
#include "disk/CNtfsVolumeAnalyze.h"

void CreateVolumeProbes(VolumeProbeList& list, IDevice* device, uint64_t firstSector) {
    list.push_back(std::make_unique<CNtfsVolumeAnalyze>(device, firstSector));
    list.push_back(std::make_unique<CFatVolumeAnalyze>(device, firstSector));
    list.push_back(std::make_unique<CExFatVolumeAnalyze>(device, firstSector));
}

void CreateDynamicVolumeProbes(VolumeProbeList& list, IDevice* device) { CreateVolumeProbes(list, device, 0); }

VolumeProbeResult ProbeVolume(IDevice* device, uint64_t firstSector) {
    VolumeProbeList probes;
    CreateVolumeProbes(probes, device, firstSector);
    VolumeProbeResult result;
    for (const std::unique_ptr<IVolume>& probe : probes) {
        if (probe->GetFileSystemType() == 0) continue;
        result.fileSystemKind = probe->GetFileSystemType();
        result.totalSectors = probe->GetTotalSectors();
        probe->GetVolumeLabel(result.label, sizeof result.label);
        break;
    }
    return result;
}
