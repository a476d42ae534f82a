#pragma once
#include <memory>
#include <vector>

#include "disk/DiskPartitionRecord.h"

class CDevice;
struct VolumeRecord;

// Lists the machine's physical disks and every volume on them into the application state
// (m_DiskList, m_VolumeList). Runs on the enumeration worker while the pages wait.

// Empties both lists. Rows and scans that still hold a disk or a volume keep it alive.
void ClearDeviceLists();
// Appends every physical drive (numbers 0 to 31; from 20 on none opens) that opens.
void EnumeratePhysicalDisks();
// Appends the volume records of every listed disk, then those of the dynamic volumes.
void EnumerateVolumes();

// One disk's partitions: sets the current sector size from the disk's geometry, then reads
// its GPT, or its whole-disk file system and its MBR.
DiskPartitionList LoadPartitionTable(CDevice& disk);
// One volume record per partition of `disk`, appended to `volumes`.
void MakeVolumeRecords(const std::shared_ptr<CDevice>& disk, DiskPartitionList& records,
                       std::vector<std::shared_ptr<VolumeRecord>>& volumes);
