#pragma once
#include <memory>
#include <vector>

class CDevice;
struct VolumeRecord;

// Reads the dynamic-disk database of all `disks` and appends one record per dynamic volume.
void AddDynamicVolumeRecords(const std::vector<std::shared_ptr<CDevice>>& disks,
                             std::vector<std::shared_ptr<VolumeRecord>>& volumes);
