#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/model/ByteView.h"
#include "engine/ntfs/NtfsAttribute.h"

// Recognising the metadata files of an NTFS volume by their records.

// True when the record is a base record: its base-record reference (offset 32) is 0.
bool IsBaseRecord(ByteView record);

// True when the first $STANDARD_INFORMATION of a fixed-up record carries both the hidden (2)
// and the system (4) file attributes, as every metadata file does.
bool HasHiddenSystemAttributes(ByteView record);

// The record number a metadata file has on every volume, from the name in the first
// $FILE_NAME of a fixed-up base record ("$MFT" 0 ... "$Reparse" 34); -1 for any other record.
int GetSystemFileNumber(ByteView record);

// True when a fixed-up record is hidden and system and its first $FILE_NAME is exactly `name`.
bool IsNamedSystemFileFixed(ByteView record, std::u16string_view name);

// A metadata file: at least 1,024 bytes, a known system-file number and hidden and system.
bool IsSystemRecord(ByteView record);

// Numbers of the metadata files the scan tells apart.
enum SystemFileNumber : int { kMftFile = 0, kMftMirrFile = 1, kLogFileFile = 2, kAttrDefFile = 4, kBitmapFile = 6,
                              kUpCaseFile = 10 };

// What the scan asks of a valid, fixed-up FILE record, read in one walk over its attributes.
struct FileRecordFacts {
    ByteView record;
    bool base = false;
    bool directory = false;
    bool hiddenSystem = false;
    int nameNumber = -1;  // the metadata file its first $FILE_NAME names, or -1
    NtfsAttribute fileName;         // the first $FILE_NAME
    NtfsAttribute indexAllocation;  // the first $INDEX_ALLOCATION

    // GetSystemFileNumber of the record.
    int SystemNumber() const { return base ? nameNumber : -1; }
    // IsNamedSystemFile of the record with the name of metadata file `number`.
    bool IsNamed(int number) const { return hiddenSystem && nameNumber == number; }
};
FileRecordFacts ReadFileRecordFacts(ByteView record);
