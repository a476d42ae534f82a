#pragma once
#include <cstdint>

#include "engine/model/ByteView.h"

// The codes used everywhere for a volume's file system.
enum FileSystemKind : int {
    kFsUnknown = 0,
    kFsFat12 = 1,
    kFsFat16 = 2,
    kFsFat32 = 3,
    kFsNtfs = 4,
    kFsExt2 = 5,  // any Linux partition type
    kFsExt3 = 6,
    kFsHfsPlus = 7,
    kFsRaw = 8,   // the carved-files partition of a scan
    kFsExFat = 9,
};

// The name the device list shows for a volume's file system: "Unidentified" for 0, 8 and
// any value outside the table.
const char* GetVolumeFileSystemName(int kind);

// The file-system kind a boot sector (512 bytes) announces: FAT12, FAT16, FAT32 by the FAT
// boot-sector tests in that order, else exFAT by its boot-sector test, else NTFS when the OEM
// name is "NTFS    " in any case. (Type 0x07 in a partition table means NTFS or exFAT: the
// boot sector tells them apart.)
int FileSystemKindFromBootSector(ByteView sector);

// The file-system kind an MBR partition type byte announces; 0 when it announces none of ours.
int FileSystemKindFromPartitionType(uint8_t type);
