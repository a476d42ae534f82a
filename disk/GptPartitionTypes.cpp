#include "disk/GptPartitionTypes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "engine/state/LittleEndian.h"

namespace {

const char* const kKnownTypes[] = {
    "024DEE41-33E7-11D3-9D69-0008C781F39F",  // MBR partition scheme
    "C12A7328-F81F-11D2-BA4B-00A0C93EC93B",  // EFI system partition
    "E3C9E316-0B5C-4DB8-817D-F92DF00215AE",  // Microsoft reserved partition
    "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",  // basic data partition (Windows; also older Linux data)
    "5808C8AA-7E8F-42E0-85D2-E1E90434CFB3",  // LDM metadata partition
    "AF9B60A0-1431-4F62-BC68-3311714A69AD",  // LDM data partition
    "DE94BBA4-06D1-4D40-A16A-BFD50179D6AC",  // Windows recovery environment
    "37AFFC90-EF7D-4E96-91C3-2D7AE055B174",  // IBM GPFS
    "75894C1E-3AEB-11D3-B7C1-7B03A0000000",  // HP-UX data
    "E2A1E728-32E3-11D6-A682-7B03A0000000",  // HP-UX service
    "A19D880F-05FC-4D3B-A006-743F0F84911E",  // Linux RAID
    "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F",  // Linux swap
    "E6D6D379-F507-44C2-A23C-238F2A3DF928",  // Linux LVM
    "8DA63339-0007-60C0-C436-083AC8230908",  // Linux reserved
    "516E7CB4-6ECF-11D6-8FF8-00022D09712B",  // FreeBSD data
    "516E7CB5-6ECF-11D6-8FF8-00022D09712B",  // FreeBSD swap
    "516E7CB6-6ECF-11D6-8FF8-00022D09712B",  // FreeBSD UFS
    "516E7CB8-6ECF-11D6-8FF8-00022D09712B",  // FreeBSD Vinum
    "7C3457EF-0000-11AA-AA11-00306543ECAC",  // Apple APFS
    "48465300-0000-11AA-AA11-00306543ECAC",  // Apple HFS+
    "55465300-0000-11AA-AA11-00306543ECAC",  // Apple UFS
    "52414944-0000-11AA-AA11-00306543ECAC",  // Apple RAID
    "52414944-5F4F-11AA-AA11-00306543ECAC",  // Apple RAID, offline
    "426F6F74-0000-11AA-AA11-00306543ECAC",  // Apple boot
    "4C616265-6C00-11AA-AA11-00306543ECAC",  // Apple label
    "5265636F-7665-11AA-AA11-00306543ECAC",  // Apple TV recovery
    "53746F72-6167-11AA-AA11-00306543ECAC",  // Apple Core Storage
    "6A82CB45-1DD2-11B2-99A6-080020736631",  // Solaris boot
    "6A85CF4D-1DD2-11B2-99A6-080020736631",  // Solaris root
    "6A87C46F-1DD2-11B2-99A6-080020736631",  // Solaris swap
    "6A8B642B-1DD2-11B2-99A6-080020736631",  // Solaris backup
    "6A898CC3-1DD2-11B2-99A6-080020736631",  // Solaris /usr
    "6A8EF2E9-1DD2-11B2-99A6-080020736631",  // Solaris /var
    "6A90BA39-1DD2-11B2-99A6-080020736631",  // Solaris /home
    "6A9283A5-1DD2-11B2-99A6-080020736631",  // Solaris alternate sector
    "6A945A3B-1DD2-11B2-99A6-080020736631",  // Solaris reserved
    "6A9630D1-1DD2-11B2-99A6-080020736631",  // Solaris reserved
    "6A980767-1DD2-11B2-99A6-080020736631",  // Solaris reserved
    "6A96237F-1DD2-11B2-99A6-080020736631",  // Solaris reserved
    "6A8D2AC7-1DD2-11B2-99A6-080020736631",  // Solaris reserved
};

}  // namespace

std::string FormatGuid(const uint8_t (&g)[16]) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(le::Get32(g)),
                  unsigned(le::Get16(g + 4)), unsigned(le::Get16(g + 6)), g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                  g[15]);
    return text;
}

bool IsKnownGptType(const std::string& typeText) {
    return std::any_of(std::begin(kKnownTypes), std::end(kKnownTypes),
                       [&](const char* known) { return typeText == known; });
}
