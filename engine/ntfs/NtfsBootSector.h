#pragma once
#include <cstdint>

#include "engine/model/ByteView.h"

// True when the first 512 bytes of `sector` are an NTFS boot sector written for the sector
// size of the disk being worked on (`m_nBytesPerSector` of the application state): OEM id
// "NTFS    " in any case, a power-of-two cluster of at most 128 sectors, the FAT-only fields
// zero and the 0x55 0xAA signature. Sizes and cluster numbers are left to the callers.
bool IsNtfsBootSector(ByteView sector);

// Copies the 512 bytes into `destination` when IsNtfsBootSector accepts them; otherwise
// leaves `destination` untouched and returns false.
bool CopyNtfsBootSector(uint8_t (&destination)[512], ByteView sector);
