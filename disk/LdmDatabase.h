#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/IDevice.h"

// The Logical Disk Manager database of a dynamic disk: a private header (PRIVHEAD) and a
// configuration area of 128-byte VBLK blocks that describe the disk group's volumes, their
// components, the partitions (extents) that make them up and the disks those lie on.
// Every number in it is big-endian. Everything here reads 512-byte sectors.
//
// PRIVHEAD, one sector (the fields used):
//   0x000  8  "PRIVHEAD"
//   0x030 64  disk id: the disk's GUID as text, zero-terminated
//   0x0F0 32  disk group name, zero-terminated
//   0x11B  8  logical disk start: the data area, to which partition starts are relative
//   0x12B  8  configuration start: first sector of the database
//
// VBLK block, 128 bytes:
//   0x00 4 "VBLK"   0x04 4 sequence   0x08 4 group (0: empty block)
//   0x0C 2 record number in the group (0: first block)   0x0E 2 blocks in the group
//   first block only: 0x10 2 status   0x12 1 flags   0x13 1 type   0x14 4 data size
//   0x18 record data (104 bytes); a continuation carries 112 further bytes from 0x10.
// A joined record is the first block's 24-byte header followed by the whole data.

struct PrivHead {
    char diskId[65] = {};         // GUID text
    char diskGroupName[32] = {};  // cut to 31 characters
    uint64_t logicalDiskStart = 0;
    uint64_t configStart = 0;
};

// One joined VBLK record: the 24-byte header of its first block, then its data.
using LdmRecord = std::vector<uint8_t>;

constexpr size_t kVblkSize = 128;
constexpr size_t kVblkHeaderSize = 24;
constexpr size_t kVblkFirstData = kVblkSize - kVblkHeaderSize;  // 104
constexpr size_t kVblkMoreData = kVblkSize - 16;                // 112
constexpr uint64_t kLdmConfigSectors = 2048;

struct LdmVolumeRecord {
    uint64_t id = 0;
    std::string name;  // at most 127 characters
    uint8_t volumeType = 0;  // 3 gen, 4 RAID-5
    uint64_t componentCount = 0;
    uint64_t size = 0;  // sectors
    uint8_t partitionType = 0;  // MBR-style partition type byte
    uint8_t guid[16] = {};
};

struct LdmComponentRecord {
    uint64_t id = 0;
    uint8_t type = 0;  // 1 striped, 2 concatenated, 3 RAID-5
    uint64_t childCount = 0;
    uint64_t parentId = 0;
    uint64_t stripeSize = 0;
    uint64_t columns = 0;
};

struct LdmPartitionRecord {
    uint64_t id = 0;
    uint64_t start = 0;         // relative to the disk's logical disk start
    uint64_t volumeOffset = 0;  // sectors into the volume
    uint64_t size = 0;
    uint64_t parentId = 0;      // component
    uint64_t diskId = 0;
    int column = 0;
};

struct LdmDiskRecord {
    uint64_t id = 0;
    std::string guidText;     // as stored, at most 64 characters
    bool binaryGuid = false;  // read from 16 binary bytes and written out in lower case
};

// The decoded records of one disk's database, each kind in the order of the area.
struct LdmDatabase {
    std::vector<LdmVolumeRecord> volumes;
    std::vector<LdmComponentRecord> components;
    std::vector<LdmPartitionRecord> partitions;
    std::vector<LdmDiskRecord> disks;
};

// TRUE when sector 2 names the first GPT entry "LDM metadata partition", or when an MBR
// entry of sector 0 has type 0x42.
bool IsDynamicDisk(IDevice& disk);

// Looks for the PRIVHEAD in the disk's last sector, then sector 6, then sector 2081.
bool FindPrivHead(IDevice& disk, PrivHead& out);
// Decodes one PRIVHEAD sector; false when its magic is missing.
bool DecodePrivHead(const uint8_t* sector, size_t size, PrivHead& out);

// Reads the configuration area (at most 2,048 sectors in one request) and joins its
// records. False when the area lies at or past the disk's end or cannot be read.
bool ReadLdmConfig(IDevice& disk, const PrivHead& head, std::vector<LdmRecord>& out);

// Collects the records of a configuration area: one per first block, continuations joined
// in record-number order. A record whose data size does not fit its block count, or whose
// continuations are missing or do not add up to the block count, is dropped.
void ParseVblks(const uint8_t* buffer, size_t byteCount, std::vector<LdmRecord>& out);

// A variable-length number: a length byte L (1 to 64) and L big-endian bytes, of which the
// low 64 bits are kept. A length of 0, above 64 or beyond `bytesLeft` gives all ones and
// consumes the length byte alone. Returns the bytes consumed (0 when none are left).
size_t ReadLdmNumber(const uint8_t* bytes, uint64_t* value, size_t bytesLeft);
// A variable-length string: a length byte L and L characters. A length of 0 or beyond
// `bytesLeft` gives an empty string and consumes the length byte alone. At most `maxChars`
// characters are kept. Returns the bytes consumed.
size_t ReadLdmString(const uint8_t* bytes, std::string* value, size_t bytesLeft, size_t maxChars);

// Decodes the volume, component, partition and disk records; others are ignored, and so is
// a record whose fixed fields do not lie inside it.
void DecodeLdmRecords(const std::vector<LdmRecord>& records, LdmDatabase& out);
