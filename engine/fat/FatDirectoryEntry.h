#pragma once
#include <cstdint>
#include <string>

#include "engine/model/ByteView.h"

class IDevice;

// FAT directory entries (32 bytes each) and directory sectors.
//
// offset width field
//    0     8   name (first byte 0xE5: deleted; 0: end of the directory; 0x05: stands for 0xE5)
//    8     3   extension
//   11     1   attributes: 0x0F long-name slot, 0x08 volume label, 0x10 folder, 0x40 must be 0
//   12     1   case flags: 0x08 the name, 0x10 the extension is shown in small letters
//   14     2   creation time        16  2  creation date      18  2  last-access date
//   20     2   cluster high word    22  2  last-write time    24  2  last-write date
//   26     2   cluster low word     28  4  size
// A long-name slot holds 13 UTF-16 units at 1 (5 units), 14 (6) and 28 (2).
namespace fatdir {

constexpr size_t kEntryBytes = 32;
constexpr size_t kEntriesPerSector = 16;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrLabel = 0x08;
constexpr uint8_t kAttrFolder = 0x10;
constexpr uint8_t kDeletedMark = 0xE5;
constexpr uint8_t kFirstByteE5 = 0x05;
constexpr uint8_t kLowerCaseBase = 0x08;
constexpr uint8_t kLowerCaseExtension = 0x10;

inline uint8_t Attributes(ByteView e) { return e.U8(11); }
inline bool IsLongNameSlot(ByteView e) { return Attributes(e) == kAttrLongName; }
inline bool IsFolder(ByteView e) { return (Attributes(e) & kAttrFolder) != 0; }
inline bool IsDeleted(ByteView e) { return e.U8(0) == kDeletedMark; }
inline uint16_t HighWord(ByteView e) { return e.U16(20); }
inline uint16_t LowWord(ByteView e) { return e.U16(26); }
inline uint32_t Cluster(ByteView e) { return uint32_t(HighWord(e)) << 16 | LowWord(e); }
inline uint32_t Size(ByteView e) { return e.U32(28); }
// True for the "." entry (the name "." and ten blanks) and the ".." entry of a folder.
bool IsDotEntry(ByteView e);
bool IsDotDotEntry(ByteView e);
// True when all 32 bytes are 0.
bool IsZeroEntry(ByteView e);
// A date is valid when it is 0, or its month is 1 to 12 and its day is not 0.
inline bool IsValidDate(uint16_t date) {
    const unsigned month = (date >> 5) & 0x0F;
    return date == 0 || (month >= 1 && month <= 12 && (date & 0x1F) != 0);
}

// The first, cheapest tests of IsPlausibleDirEntry, over the bytes of an entry known to hold
// 32 bytes: a long-name slot passes; any other entry fails when its reserved attribute bit is
// set, when it is no volume label and its first byte is below 0x1A (but 0x05, which stands for
// 0xE5) or a blank, or when one of its three dates is invalid. Every plausible entry passes
// them.
inline bool PassesFirstEntryTests(const uint8_t* e) {
    const uint8_t attributes = e[11];
    if (attributes == kAttrLongName) return true;
    if ((attributes & 0x40) != 0) return false;
    if (attributes != kAttrLabel && ((e[0] < 0x1A && e[0] != kFirstByteE5) || e[0] == ' ')) return false;
    auto date = [e](size_t off) { return uint16_t(e[off] | e[off + 1] << 8); };
    return IsValidDate(date(16)) && IsValidDate(date(24)) && IsValidDate(date(18));
}

}  // namespace fatdir

// The FILETIME of a DOS date and time, taken as they stand (no time zone). False, with the
// value untouched, for a month outside 1 to 12, a day outside its month (leap years counted),
// an hour above 23, a minute above 59 or seconds above 59.
bool DosDateTimeToFileTime(uint16_t date, uint16_t time, uint64_t& fileTime);

// The 13 characters of a long-name slot up to the first 0 unit, as UTF-8; a unit that is no
// character (a lone surrogate) becomes '_'. True when the text was converted.
bool LongNameSlotToAnsi(ByteView slot, std::string& out);

// The 8.3 name as UTF-8: the name without trailing blanks (a first byte 0xE5 shown as a blank,
// a first byte 0x05 read as 0xE5), then the extension without trailing blanks after a dot, or
// without the dot when `noDot` is set (volume labels). Bytes above 0x7F are read in code page
// 437, as Linux reads them by default. The case flags of byte 12 put the name or the
// extension in small letters, as Windows and Linux show them; a volume label has none.
std::string FormatShortName(ByteView entry, bool noDot);

// False when the first byte is a blank or any of the 11 name bytes is below 0x1A (but a first
// byte 0x05, which stands for 0xE5), or is one of " * / : < > ? \ | or 0xFF.
bool IsValidShortNameChars(ByteView name);
// False for empty text and for text holding any of ? * | \ / : " < >.
bool IsValidLongName(const std::string& text);

// Whether the entry can belong to a directory. Long-name slots always can. `strict` also
// refuses a file with a cluster but no size or with a size but no cluster, and a folder with
// both a size and a cluster high word.
bool IsPlausibleDirEntry(ByteView entry, bool strict);

struct DirectorySectorInfo {
    enum Kind : uint32_t { kNone = 0, kEntries = 1, kFirstSector = 2 };
    uint32_t kind = kNone;
    uint32_t entryCount = 0;
    uint32_t dotCluster = 0;
    uint32_t dotDotCluster = 0;
    uint32_t largestCluster = 0;
    uint32_t largestIsFolder = 0;  // AnalyseDirectorySector only
    uint16_t dotHighWord = 0;      // AnalyseDirectorySector only
};

// Whether the 512-byte sector is a directory sector: kind 2 for a folder's first sector (its
// "." and ".." entries), 1 for other entries, 0 for no directory.
bool ClassifyDirectorySector(ByteView sector, DirectorySectorInfo& out);

// A necessary condition of ClassifyDirectorySector over the 512 bytes of a sector, for a scan
// to refuse most sectors that are no directory before the walk over their entries: the first
// entry of a directory sector is always plausible. Most sectors fail the inline first tests.
inline bool MayBeDirectorySector(const uint8_t* sector) {
    return fatdir::PassesFirstEntryTests(sector) && IsPlausibleDirEntry(ByteView(sector, fatdir::kEntryBytes), true);
}

// As ClassifyDirectorySector, over a sector the caller owns: a deleted entry without a
// cluster high word gets the "." entry's high word written into the sector. Then, while the
// entry with the largest cluster is a folder, the first sector of that folder (read from the
// device, with the data area at `dataStart` and `sectorsPerCluster`) is analysed in its place:
// the answer is that of the deepest directory reached. The descent never reads a sector twice
// and stops after kMaxAnalyseDepth steps.
bool AnalyseDirectorySector(uint8_t* sector, uint64_t dataStart, uint32_t sectorsPerCluster, IDevice* device,
                            DirectorySectorInfo& out);
constexpr int kMaxAnalyseDepth = 64;
