/*
 * Builds the text the lists and status lines show. FormatSize picks a unit by threshold and
 * formats the value to two decimals through FormatAmount. FormatSectorSize scales a sector count
 * by the sector size in the database singleton before calling FormatSize. FormatFileTime breaks a
 * file time into a day count and a second of the day, and CivilFromDays turns the days into a
 * calendar date.
 */
#include "engine/model/DisplayText.h"

#include <cstdio>

#include "disk/CDataBase.h"

namespace {

std::string FormatAmount(double value, const char* unit) {
    char text[64];
    // The buffer of 64 is ample for a two-decimal value plus a short unit name.
    std::snprintf(text, sizeof(text), "%.2f %s", value, unit);
    return text;
}

struct CivilDate {
    int64_t year;
    unsigned month, day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01 (H. Hinnant's algorithm).
CivilDate CivilFromDays(int64_t days) {
    days += 719468;
    // For negative day counts the division is floored rather than rounded toward zero, so days
    // before the epoch land in the earlier era.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // The month <= 2 term adds one to the year for January and February.
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return {year, month, day};
}

}  // namespace

std::string FormatSize(uint64_t bytes) {
    const double n = static_cast<double>(bytes);
    if (bytes > 0x40000000) return FormatAmount(n / 1048576000.0, "GB");
    if (bytes > 0x100000) return FormatAmount(n / 1024000.0, "MB");
    // For example, 1536 bytes gives "1.54 KB", while exactly 1024 bytes stays "1024.00 B".
    if (bytes > 1024) return FormatAmount(n / 1000.0, "KB");
    return FormatAmount(n, "B");
}

std::string FormatSectorSize(uint64_t sectors) {
    const auto bytesPerSector = static_cast<uint64_t>(CDataBase::GetInstance()->m_nBytesPerSector);
    // The product is taken in 64 bits, so only the sector size from the database affects the
    // result.
    return FormatSize(sectors * bytesPerSector);
}

std::string FormatFileTime(uint64_t fileTime) {
    // Excluding these values keeps the cast to int64_t below nonnegative.
    if (fileTime >= (uint64_t{1} << 63)) return std::string();
    constexpr uint64_t kTicksPerSecond = 10000000;
    constexpr int64_t kSecondsPerDay = 86400;
    constexpr int64_t kDaysFrom1601To1970 = 134774;

    // Integer division discards the sub-second ticks; fileTime 0 becomes day -134774, which is
    // 1601-1-1 0:0:0.
    const auto seconds = static_cast<int64_t>(fileTime / kTicksPerSecond);
    const int64_t days = seconds / kSecondsPerDay;
    const int64_t secondOfDay = seconds % kSecondsPerDay;
    const CivilDate date = CivilFromDays(days - kDaysFrom1601To1970);

    char text[64];
    // For example, secondOfDay 33900 prints as 9:25:0: 33900/3600 is 9, 33900/60%60 is 25, and
    // 33900%60 is 0.
    std::snprintf(text, sizeof(text), "%lld-%u-%u %d:%d:%d", static_cast<long long>(date.year), date.month, date.day,
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return text;
}

const char* GetFileSystemName(int kind) {
    switch (kind) {
        case 0: return "Unknown";
        case 1: return "FAT12";
        case 2: return "FAT16";
        case 3: return "FAT32";
        case 4: return "NTFS";
        case 5: return "EXT2";
        case 6: return "EXT3";
        case 8: return "RAW";
        case 9: return "exFAT";
        default: return "";
    }
}
