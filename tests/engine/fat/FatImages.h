#pragma once
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/MemoryImageDevice.h"

// The FAT images of fixtures/ (made by make_fat_images.sh) and what the Sleuth Kit said
// about them when they were made (NAME.oracle/).
namespace fattest {

inline std::string FixturePath(const std::string& name) {
    return std::string(OPR_TEST_DATA_DIR) + "/engine/fat/fixtures/" + name;
}

inline std::vector<uint8_t> LoadImage(const std::string& name) {
    std::vector<uint8_t> out;
    gzFile in = gzopen(FixturePath(name + ".img.gz").c_str(), "rb");
    if (in == nullptr) return out;
    uint8_t buffer[1 << 16];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(in);
    return out;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(FixturePath(path));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first number after `label` in the image's fsstat output, or -1.
inline int64_t FsstatNumber(const std::string& image, const std::string& label) {
    const std::string text = ReadText(image + ".oracle/fsstat.txt");
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    std::smatch m;
    const std::string rest = text.substr(at + label.size());
    if (!std::regex_search(rest, m, std::regex("([0-9]+)"))) return -1;
    return std::stoll(m[1]);
}

inline void PutU16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}
inline void PutU32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

// A 32-byte 8.3 entry: the 11-byte name as given (padded with blanks), attributes, cluster and size.
inline std::vector<uint8_t> ShortEntry(const std::string& name11, uint8_t attributes, uint32_t cluster, uint32_t size,
                                       uint16_t date = 0x5A8E /* 2025-04-14 */, uint16_t time = 0x6000) {
    std::vector<uint8_t> e(32, 0);
    for (size_t i = 0; i < 11; ++i) e[i] = i < name11.size() ? uint8_t(name11[i]) : ' ';
    e[11] = attributes;
    PutU16(e, 14, time);
    PutU16(e, 16, date);
    PutU16(e, 18, date);
    PutU16(e, 20, uint16_t(cluster >> 16));
    PutU16(e, 22, time);
    PutU16(e, 24, date);
    PutU16(e, 26, uint16_t(cluster));
    PutU32(e, 28, size);
    return e;
}

// A long-name slot holding up to 13 UTF-16 units of `units` (0-terminated and 0xFFFF-padded
// when shorter), with sequence byte `sequence`.
inline std::vector<uint8_t> LongNameSlot(const std::u16string& units, uint8_t sequence) {
    static const size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<uint8_t> e(32, 0);
    e[0] = sequence;
    e[11] = 0x0F;
    for (size_t i = 0; i < 13; ++i) {
        uint16_t u = i < units.size() ? uint16_t(units[i]) : (i == units.size() ? 0 : 0xFFFF);
        PutU16(e, kOffsets[i], u);
    }
    return e;
}

// Entries joined into one buffer, padded with zeros to a whole number of sectors.
inline std::vector<uint8_t> Sector(const std::vector<std::vector<uint8_t>>& entries, size_t bytes = 512) {
    std::vector<uint8_t> s;
    for (const auto& e : entries) s.insert(s.end(), e.begin(), e.end());
    if (s.size() < bytes) s.resize(bytes, 0);
    return s;
}

}  // namespace fattest
