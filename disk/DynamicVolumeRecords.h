#pragma once
#include <memory>
#include <vector>

#include "disk/DynamicDiskScan.h"

class CDevice;
struct VolumeRecord;

// Reads the dynamic-disk database of all `disks` and appends one record per dynamic volume.
void AddDynamicVolumeRecords(const std::vector<std::shared_ptr<CDevice>>& disks,
                             std::vector<std::shared_ptr<VolumeRecord>>& volumes);

// The file-system knowledge of the volume analysers, as the database pass asks for it.
DynamicVolumeProbe MakeDynamicVolumeProbe();

// One record per description: the record reads the volume through the description's device,
// which it takes over together with every member disk.
void MakeDynamicVolumeRecords(std::vector<DynamicVolumeDescription>& descriptions,
                              const std::vector<std::shared_ptr<CDevice>>& disks,
                              std::vector<std::shared_ptr<VolumeRecord>>& volumes);
