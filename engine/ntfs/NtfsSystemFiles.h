#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/model/ByteView.h"

// Recognising the metadata files of an NTFS volume by their records.

// True when the record is a base record: its base-record reference (offset 32) is 0.
bool IsBaseRecord(ByteView record);

// True when the first $STANDARD_INFORMATION of a fixed-up record carries both the hidden (2)
// and the system (4) file attributes, as every metadata file does.
bool HasHiddenSystemAttributes(ByteView record);

// The record number a metadata file has on every volume, from the name in the first
// $FILE_NAME of a fixed-up base record ("$MFT" 0 ... "$Reparse" 34); -1 for any other record.
int GetSystemFileNumber(ByteView record);

// True when the record (on-disk form, `size` bytes) passes the FILE-record check, is hidden
// and system and its first $FILE_NAME is exactly `name`. The fix-ups are applied for the test
// and put back.
bool IsNamedSystemFile(uint8_t* record, size_t size, std::u16string_view name);
// The same for a record whose fix-ups the caller has applied already.
bool IsNamedSystemFileFixed(ByteView record, std::u16string_view name);

// A metadata file: at least 1,024 bytes, a known system-file number and hidden and system.
bool IsSystemRecord(ByteView record);
