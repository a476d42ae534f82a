#pragma once
#include <cstdint>
#include <string>

// Display texts of the lists and status lines: sizes, file times and file-system names.

// A byte count as "%.2f" followed by " B", " KB", " MB" or " GB". The units are uneven on
// purpose, as users have always seen them: KB divides by 1000, MB by 1,024,000, GB by
// 1,048,576,000; a unit is used only when the count is strictly above 1024, 0x100000 or
// 0x40000000 bytes.
std::string FormatSize(uint64_t bytes);

// FormatSize of a sector count times the sector size in CDataBase (m_nBytesPerSector).
std::string FormatSectorSize(uint64_t sectors);

// A file time (100-nanosecond intervals since 1601-01-01, UTC, as NTFS stores it) as
// "year-month-day hour:minute:second" in UTC without leading zeros, e.g. "2024-3-7 9:5:0".
// Times of 2^63 intervals or more name no date; they give an empty text.
std::string FormatFileTime(uint64_t fileTime);

// The name of a file-system kind: 0 "Unknown", 1 "FAT12", 2 "FAT16", 3 "FAT32", 4 "NTFS",
// 5 "EXT2", 6 "EXT3", 8 "RAW"; any other kind an empty text.
const char* GetFileSystemName(int kind);
