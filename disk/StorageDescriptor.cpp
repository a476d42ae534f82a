#include "disk/StorageDescriptor.h"

#include <cstring>

const char* GetBusTypeName(int busType) {
    switch (busType) {
        case 1: return "SCSI Disk Device";
        case 2: return "ATAPI Bus";
        case 3: return "ATA Bus";
        case 4: return "1394 Disk Device";
        case 5: return "SSA Disk Device";
        case 6: return "FIBER Disk Device";
        case 7: return "USB Device";
        case 8: return "RAID Disk Device";
        default: return "";
    }
}

std::string TrimDescriptorText(const std::string& text) {
    std::string t = text.substr(0, text.find('\0'));
    size_t start = t.find_first_not_of(' ');
    t = start == std::string::npos ? std::string() : t.substr(start);
    size_t pair = t.find("  ");
    if (pair != std::string::npos) t.resize(pair + 1);
    if (t.size() > 259) t.resize(259);
    return t;
}

std::string DiskDisplayName(const StorageDescriptorRecord& r) {
    std::string text = (r.vendor[0] == '\0' || r.vendor[0] == '(')
                           ? std::string(r.product) + "  " + r.busName
                           : std::string(r.vendor) + "  " + r.product + "  " + r.busName;
    if (text.size() > 49) text.resize(49);
    return text;
}

void CopyText(char (&field)[260], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size() < sizeof field - 1 ? text.size() : sizeof field - 1);
}
