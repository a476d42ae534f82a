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

// The upper half of code page 437, which DOS and Windows of most Western countries wrote 8.3
// names in (and which Linux reads them with by default), as Unicode code points.
constexpr char16_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The small letter of a code-page-437 byte, where the code page holds one: A-Z, and the
// capitals of the upper half whose small forms it has (Ç, Ä, Å, É, Æ, Ö, Ü, Ñ, Σ, Φ).
uint8_t LowerCodePage437(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return uint8_t(c - 'A' + 'a');
    switch (c) {
        case 0x80: return 0x87;
        case 0x8E: return 0x84;
        case 0x8F: return 0x86;
        case 0x90: return 0x82;
        case 0x92: return 0x91;
        case 0x99: return 0x94;
        case 0x9A: return 0x81;
        case 0xA5: return 0xA4;
        case 0xE4: return 0xE5;
        case 0xE8: return 0xED;
        default: return c;
    }
}

// A code-page-437 byte as UTF-8.
void AppendCodePage437(std::string& out, uint8_t c) {
    if (c < 0x80) {
        out += char(c);
        return;
    }
    const char16_t u = kCodePage437High[c - 0x80];
    if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
    }
    out += char(0x80 | (u & 0x3F));
}

// Bytes of an 8.3 name part without its trailing blanks, in small letters when `lower` is
// set (the entry's case flag for this part), as UTF-8. The name's first byte has already been
// given its meaning by the caller.
std::string ShortNamePart(const uint8_t* bytes, size_t len, bool lower) {
    size_t n = len;
    while (n > 0 && bytes[n - 1] == ' ') --n;
    std::string part;
    for (size_t i = 0; i < n; ++i) AppendCodePage437(part, lower ? LowerCodePage437(bytes[i]) : bytes[i]);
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
    if (!entry.Has(0, 13)) return std::string();
    uint8_t bytes[11];
    for (size_t i = 0; i < 11; ++i) bytes[i] = entry.U8(i);
    // A deleted entry's first byte is lost: a blank stands for it. 0x05 stands for a first
    // byte 0xE5, which would mark the entry deleted.
    if (IsDeleted(entry)) bytes[0] = ' ';
    else if (bytes[0] == kFirstByteE5) bytes[0] = kDeletedMark;
    // Byte 12 tells which part of a name was written in small letters (a volume label has no
    // such flags).
    const uint8_t caseFlags = noDot ? 0 : entry.U8(12);
    std::string name = ShortNamePart(bytes, 8, (caseFlags & kLowerCaseBase) != 0);
    if (IsDeleted(entry) && name.empty()) name = " ";
    const std::string extension = ShortNamePart(bytes + 8, 3, (caseFlags & kLowerCaseExtension) != 0);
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
                if (c < 0x1A && !(i == 0 && c == kFirstByteE5)) return false;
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
