#include "engine/fat/FatDirectoryEntry.h"

#include <set>

#include "disk/IDevice.h"
#include "engine/model/Utf8Text.h"

namespace fatdir {

bool IsDotEntry(ByteView e) { return e.Equals(0, ".          ", 11) && IsFolder(e); }
bool IsDotDotEntry(ByteView e) { return e.Equals(0, "..         ", 11) && IsFolder(e); }

bool IsZeroEntry(ByteView e) {
    if (!e.Has(0, kEntryBytes)) return false;
    for (size_t i = 0; i < kEntryBytes; ++i)
        if (e.U8(i) != 0) return false;
    return true;
}

}  // namespace fatdir

using namespace fatdir;

namespace {

bool IsLeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1601-01-01 to the first day of `year` (year >= 1601).
uint64_t DaysBeforeYear(unsigned year) {
    const uint64_t y = year - 1601;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

// Bytes of an 8.3 name part without its trailing blanks, with bytes above 0x7F as '_'.
std::string ShortNamePart(ByteView e, size_t off, size_t len) {
    size_t n = len;
    while (n > 0 && e.U8(off + n - 1) == ' ') --n;
    std::string part;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = e.U8(off + i);
        part += c > 0x7F ? '_' : char(c);
    }
    return part;
}

// The walk shared by ClassifyDirectorySector and AnalyseDirectorySector. With `writable`
// set (the sector's own bytes), deleted entries without a high word get the "." entry's.
DirectorySectorInfo WalkDirectorySector(ByteView sector, uint8_t* writable) {
    DirectorySectorInfo r;
    bool dot = false, dotDot = false, failed = false, havePrevious = false;
    uint32_t previous = 0;
    for (size_t i = 0; i < kEntriesPerSector; ++i) {
        const ByteView e = sector.Sub(i * kEntryBytes, kEntryBytes);
        if (!IsPlausibleDirEntry(e, true)) {
            failed = !((r.entryCount > 0 || (dot && dotDot)) && IsZeroEntry(e));
            break;
        }
        if (IsLongNameSlot(e)) continue;
        if (writable != nullptr && IsDeleted(e) && HighWord(e) == 0) {
            writable[i * kEntryBytes + 20] = uint8_t(r.dotHighWord);
            writable[i * kEntryBytes + 21] = uint8_t(r.dotHighWord >> 8);
        }
        const uint32_t cluster = Cluster(e);
        if (cluster > r.largestCluster) {
            r.largestCluster = cluster;
            r.largestIsFolder = IsFolder(e) ? 1 : 0;
        }
        if (i == 0 && IsDotEntry(e)) {
            dot = true;
            r.dotCluster = cluster;
            r.dotHighWord = HighWord(e);
            continue;
        }
        if (i == 1 && IsDotDotEntry(e)) {
            dotDot = true;
            r.dotDotCluster = cluster;
            continue;
        }
        ++r.entryCount;
        if (IsDeleted(e)) continue;
        if (havePrevious && cluster == previous) {
            failed = true;
            break;
        }
        previous = cluster;
        havePrevious = true;
    }
    if (!failed && dot && dotDot) {
        r.kind = DirectorySectorInfo::kFirstSector;
        return r;
    }
    r.dotCluster = r.dotDotCluster = 0;
    if (failed || r.entryCount == 0) {
        r.entryCount = 0;
        r.largestCluster = 0;
        r.largestIsFolder = 0;
        return r;
    }
    r.kind = DirectorySectorInfo::kEntries;
    return r;
}

}  // namespace

bool DosDateTimeToFileTime(uint16_t date, uint16_t time, uint64_t& fileTime) {
    static const uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
    const unsigned seconds = (time & 0x1F) * 2, minutes = (time >> 5) & 0x3F, hours = time >> 11;
    if (month < 1 || month > 12 || day < 1) return false;
    const unsigned monthDays = kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > monthDays || hours > 23 || minutes > 59 || seconds > 59) return false;
    uint64_t days = DaysBeforeYear(year) + day - 1;
    for (unsigned m = 1; m < month; ++m) days += kDaysInMonth[m - 1] + (m == 2 && IsLeapYear(year) ? 1 : 0);
    const uint64_t totalSeconds = days * 86400 + hours * 3600 + minutes * 60 + seconds;
    fileTime = totalSeconds * 10000000ull;
    return true;
}

bool LongNameSlotToAnsi(ByteView slot, std::string& out) {
    static const size_t kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    if (!slot.Has(0, kEntryBytes)) return false;
    char16_t units[13];
    for (size_t i = 0; i < 13; ++i) units[i] = char16_t(slot.U16(kUnitOffsets[i]));
    out = Utf16ToUtf8(units, 13);
    return true;
}

std::string FormatShortName(ByteView entry, bool noDot) {
    std::string name = ShortNamePart(entry, 0, 8);
    if (!name.empty() && IsDeleted(entry)) name[0] = ' ';
    const std::string extension = ShortNamePart(entry, 8, 3);
    if (extension.empty()) return name;
    return noDot ? name + extension : name + "." + extension;
}

bool IsValidShortNameChars(ByteView name) {
    if (!name.Has(0, 11) || name.U8(0) == ' ') return false;
    for (size_t i = 0; i < 11; ++i) {
        const uint8_t c = name.U8(i);
        switch (c) {
            case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': case 0xFF:
                return false;
            default:
                if (c < 0x1A) return false;
        }
    }
    return true;
}

bool IsValidLongName(const std::string& text) {
    return !text.empty() && text.find_first_of("?*|\\/:\"<>") == std::string::npos;
}

bool IsPlausibleDirEntry(ByteView e, bool strict) {
    if (!e.Has(0, kEntryBytes)) return false;
    // The cheapest tests first: most sectors that are no directory fail one of them.
    if (!PassesFirstEntryTests(e.Data())) return false;
    const uint8_t attributes = Attributes(e);
    if (attributes == kAttrLongName) return true;
    const bool label = attributes == kAttrLabel;
    if (strict) {
        if (!IsFolder(e)) {
            if ((Cluster(e) != 0) != (Size(e) != 0)) return false;
        } else if (Size(e) != 0 && HighWord(e) != 0) {
            return false;
        }
    }
    return label || IsValidShortNameChars(e.Sub(0, 11));
}

bool ClassifyDirectorySector(ByteView sector, DirectorySectorInfo& out) {
    out = WalkDirectorySector(sector, nullptr);
    out.largestIsFolder = 0;
    out.dotHighWord = 0;
    return out.kind != DirectorySectorInfo::kNone;
}

bool AnalyseDirectorySector(uint8_t* sector, uint64_t dataStart, uint32_t sectorsPerCluster, IDevice* device,
                            DirectorySectorInfo& out) {
    constexpr size_t kSectorBytes = 512;
    out = WalkDirectorySector(ByteView(sector, kSectorBytes), sector);
    std::set<uint64_t> seen;
    uint8_t next[kSectorBytes];
    for (int depth = 0; depth < kMaxAnalyseDepth && device != nullptr; ++depth) {
        if (out.kind == DirectorySectorInfo::kNone || out.largestIsFolder == 0 || out.largestCluster < 2) break;
        const uint64_t s = dataStart + uint64_t(sectorsPerCluster) * (out.largestCluster - 2);
        if (!seen.insert(s).second || !device->ReadSectors(next, s, 1, int(kSectorBytes))) break;
        out = WalkDirectorySector(ByteView(next, kSectorBytes), next);
    }
    return out.kind != DirectorySectorInfo::kNone;
}
