#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disk/DiskPartitionRecord.h"
#include "platform/MountTable.h"

class CDevice;

// Where the operating system mounts each volume, so that the user recognises it. Nothing here
// reads the disk. A drive letter has no meaning on this system: letters stay 0 and the
// partition's mount point is kept beside the letter in its place.

// Sets the mount point of each partition record of one disk from the partitions the kernel
// knows on it. False when the disk is not open.
bool AssignDriveLetters(CDevice* disk, DiskPartitionList& records);

// The kernel's partition number of the partition that starts at the record's first sector,
// -1 when none. A start that is not a whole number of sectors of `bytesPerSector` matches nothing.
int FindPartitionNumber(const DiskPartitionRecord& record, const std::vector<platform::PartitionMount>& partitions,
                        int bytesPerSector);

// Sets each record's mount point from the partition that starts where it starts.
void QueryMountPointLetters(const std::vector<platform::PartitionMount>& partitions, DiskPartitionList& records,
                            int bytesPerSector);

// "\\?\Volume{...}\" with the 16 bytes as lower-case hex in their stored order, grouped 4-2-2-2-6.
std::string FormatVolumeGuidPath(const uint8_t (&guid)[16]);

// Where the system mounts a dynamic volume, in the place of its drive letter; empty when it
// is not mounted. A dynamic volume reaches the system as a device-mapper device, as
// `ldmtool create all` makes them: named "ldm_vol_" disk group "_" volume, with the uuid
// "LDM-" volume "-" the volume GUID in lower-case hex (stored byte order, 8-4-4-4-12).
std::string GetDmVolumeDriveLetter(const char* volumeName, const char* diskGroupName);
std::string GetVolumeGuidDriveLetter(const uint8_t (&guid)[16]);

// The volume GUID as ldmtool writes it into the device-mapper uuid.
std::string FormatLdmGuid(const uint8_t (&guid)[16]);
