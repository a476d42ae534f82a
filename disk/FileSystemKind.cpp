/*
 * Maps the file-system codes to display names, MBR partition type bytes to codes, and boot sectors
 * to codes.
 */
#include "disk/FileSystemKind.h"

#include "engine/exfat/CExFATBootSector.h"
#include "engine/fat/CFATBootSector.h"

const char* GetVolumeFileSystemName(int kind) {
    switch (kind) {
        case kFsFat12: return "FAT12";
        case kFsFat16: return "FAT16";
        case kFsFat32: return "FAT32";
        case kFsNtfs: return "NTFS";
        case kFsExt2: return "EXT2";
        case kFsExt3: return "EXT3";
        case kFsHfsPlus: return "HFS+";
        case kFsExFat: return "exFAT";
        default: return "Unidentified";
    }
}

int FileSystemKindFromPartitionType(uint8_t type) {
    switch (type) {
        case 0x01: case 0x11: return kFsFat12;
        case 0x04: case 0x06: case 0x0E: case 0x14: case 0x16: case 0x1E: return kFsFat16;
        case 0x0B: case 0x0C: case 0x1B: return kFsFat32;
        case 0x07: case 0x17: return kFsNtfs;
        // Each of these Linux partition types gives kFsExt2; kFsExt3 never comes from a type byte.
        case 0x82: case 0x83: case 0x85: case 0x8E: case 0x92: case 0x93: return kFsExt2;
        default: return kFsUnknown;
    }
}

int FileSystemKindFromBootSector(ByteView sector) {
    const int fat = CFATBootSector(sector).GetType();
    // A non-zero FAT type is returned as the kind itself, so the FAT tests take precedence over
    // exFAT and NTFS.
    if (fat != 0) return fat;
    if (CExFATBootSector(sector).IsValid()) return kFsExFat;
    return sector.EqualsNoCase(3, "NTFS    ", 8) ? kFsNtfs : kFsUnknown;
}
