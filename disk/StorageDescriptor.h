#pragma once
#include <string>

// The description of one disk. Its layout (an int and five 260-byte texts) is also the
// first part of the disk identity kept in scan-state files.
struct StorageDescriptorRecord {
    int busType = 0;
    char vendor[260] = {};
    char product[260] = {};
    char revision[260] = {};
    char serialNumber[260] = {};
    char busName[260] = {};
};

// Name of a storage bus type as the device list shows it; empty for unlisted types.
const char* GetBusTypeName(int busType);
// A descriptor text as the disk reports it, cut at the first double blank, leading blanks
// skipped, at most 259 characters.
std::string TrimDescriptorText(const std::string& text);
// "vendor  product  bus", or "product  bus" when the vendor is empty or begins with '(',
// at most 49 characters.
std::string DiskDisplayName(const StorageDescriptorRecord& record);
// Puts `text` into a descriptor field, cut to 259 characters, zeros behind it.
void CopyText(char (&field)[260], const std::string& text);
