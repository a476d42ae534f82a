#pragma once
// The committed NTFS test images (gzip) and their Sleuth Kit oracle tables.
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kFixtures = std::string(OPR_TEST_DATA_DIR) + "/engine/ntfs/fixtures/";

inline std::vector<uint8_t> Gunzip(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> out;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    uint8_t chunk[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::vector<uint8_t>();
}

inline std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}


// Test name of an image read with the given sector size: the image's name, with "On4096"
// when its 512-byte volume is read as a disk of 4096-byte sectors.
inline std::string ImageOnSectorsName(const std::string& name, int bytesPerSector) {
    return name == "ntfs512" && bytesPerSector == 4096 ? name + "On4096" : name;
}
