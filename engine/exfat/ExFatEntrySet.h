#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/model/ByteView.h"

// exFAT directory entries: 32 bytes each, the first byte the entry type. The top bit of the
// type (InUse) is cleared when an entry is deleted; the rest of it stays.
//
// A file or folder is an entry set: a File entry (0x85), a Stream Extension (0xC0) and one to
// seventeen File Name entries (0xC1, fifteen UTF-16 units each), maybe followed by other
// secondary entries. File entry fields:
// offset width field
//    1     1   secondary count (2 to 18)
//    2     2   set checksum (16-bit, rotated right by one before each byte is added, over every
//              byte of the set but these two)
//    4     2   attributes (read-only 1, hidden 2, system 4, folder 0x10, archive 0x20)
//    8     4   created, 12 modified, 16 accessed: DOS date (high 16 bits) and time (low 16)
//   20     1   created, 10 ms steps (0 to 199); 21 the same for modified
//   22     1   created UTC offset, 23 modified, 24 accessed: bit 7 set when valid, bits 0-6 a
//              signed count of 15 minutes
// Stream Extension fields:
//    1     1   flags: bit 1 set when the data is contiguous and has no FAT chain (NoFatChain)
//    3     1   name length, in UTF-16 units (1 to 255)
//    8     8   valid data length
//   20     4   first cluster
//   24     8   data length
// The root directory holds the volume label (0x83: character count at 1, up to eleven UTF-16
// units from 2), the allocation bitmap (0x81: first cluster at 20, length at 24) and the
// up-case table (0x82). A type of 0 ends a directory.
namespace exfatdir {

constexpr size_t kEntryBytes = 32;
constexpr uint8_t kInUse = 0x80;
constexpr uint8_t kFileEntry = 0x85;
constexpr uint8_t kStreamEntry = 0xC0;
constexpr uint8_t kNameEntry = 0xC1;
constexpr uint8_t kLabelEntry = 0x83;
constexpr uint8_t kBitmapEntry = 0x81;
constexpr uint8_t kUpcaseEntry = 0x82;
constexpr size_t kNameUnitsPerEntry = 15;
constexpr size_t kMaxSetEntries = 19;  // a File entry and at most eighteen secondaries

// The set checksum of `set` (every entry of one set), the InUse bit of each entry's type taken
// as set: a deleted set keeps the checksum it had while in use.
uint16_t EntrySetChecksum(ByteView set);

}  // namespace exfatdir

// One decoded entry set.
struct ExFatEntrySet {
    bool deleted = false;
    uint16_t attributes = 0;
    // FILETIME values, in UTC where the entry gave its offset; 0 when the date is no date.
    uint64_t creationTime = 0, lastWriteTime = 0, lastAccessTime = 0;
    std::string name;  // UTF-8; an unpaired surrogate became U+FFFD
    uint32_t firstCluster = 0;
    uint64_t dataLength = 0;
    uint64_t validDataLength = 0;
    bool noFatChain = false;
    size_t entryCount = 0;  // the File entry and its secondaries

    bool IsFolder() const { return (attributes & 0x10) != 0; }
};

enum class ExFatSetCheck {
    kNone,     // no File entry there
    kDamaged,  // a File entry whose set runs past the bytes, is malformed, or fails its checksum
    kSet,      // a whole set whose checksum holds
};

// Checks the set whose File entry lies at `off` of `entries`; `entryCount` is set to its
// entry count whenever the File entry's count is plausible (so a caller can step over it).
ExFatSetCheck CheckEntrySet(ByteView entries, size_t off, size_t& entryCount);

// Checks and decodes the set at `off`; `set` is filled only for kSet.
ExFatSetCheck ReadEntrySet(ByteView entries, size_t off, ExFatEntrySet& set);

// True when `bytes` begin with a whole live or deleted entry set whose checksum holds: the
// test of the scan's pass for a directory cluster. Its first two comparisons turn almost every
// other sector away.
bool StartsWithEntrySet(ByteView bytes);

// True when `bytes` are the start of a directory cluster: an entry set as StartsWithEntrySet
// takes it, maybe after the Stream Extension and File Name entries of a set that began in the
// cluster before (a folder's later clusters seldom begin with a set of their own).
bool BeginsDirectoryCluster(ByteView bytes);

// The FILETIME (UTC) of an exFAT timestamp with its 10 ms steps and UTC-offset byte; false
// when the date or time is no date.
bool ExFatTimeToFileTime(uint32_t timestamp, uint8_t tenMs, uint8_t utcOffset, uint64_t& fileTime);

// The volume label of a 0x83 entry as UTF-8 (at most eleven units); empty for any other entry.
std::string ExFatLabelText(ByteView entry);
