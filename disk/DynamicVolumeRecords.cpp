#include "disk/DynamicVolumeRecords.h"

#include "disk/CDevice.h"
#include "disk/VolumeRecord.h"

// Dynamic disks are not read yet: they add no volumes.
void AddDynamicVolumeRecords(const std::vector<std::shared_ptr<CDevice>>&, std::vector<std::shared_ptr<VolumeRecord>>&) {}
