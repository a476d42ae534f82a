#pragma once
#include <cstdint>
#include <cstring>

// A GUID as the scan-state file stores it: the 16 bytes of its in-memory layout
// (first three fields little-endian, the last eight bytes as written).
struct RSGuid {
    uint8_t bytes[16];

    bool operator==(const RSGuid& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
    bool operator!=(const RSGuid& other) const { return !(*this == other); }
};

constexpr RSGuid MakeRSGuid(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2,
                            uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7) {
    return RSGuid{{uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24), uint8_t(b),
                   uint8_t(b >> 8), uint8_t(c), uint8_t(c >> 8), d0, d1, d2, d3, d4, d5, d6, d7}};
}

// Starts the file header and every section header.
constexpr RSGuid GUID_RS_MAGIC =
    MakeRSGuid(0x2CB3F4EA, 0x3305, 0x3AB6, 0xF4, 0xA8, 0x14, 0x5A, 0x23, 0x39, 0x53, 0xB1);

// The sections of a scan-state file.
constexpr RSGuid GUID_RS_PAGE_KINDS =
    MakeRSGuid(0x6EAE44F3, 0x5CA7, 0x49F8, 0xBD, 0x8D, 0x71, 0x26, 0xD4, 0x46, 0xAA, 0xCA);
constexpr RSGuid GUID_RS_NODE_TREE =
    MakeRSGuid(0xD208F26C, 0x078C, 0x4E34, 0x9D, 0x71, 0xD9, 0x1F, 0x53, 0x5F, 0x7B, 0x57);
constexpr RSGuid GUID_RS_RAW_FILE_INFO =
    MakeRSGuid(0x0F1F07F1, 0xA023, 0x4DEF, 0x94, 0x0E, 0x2C, 0xE8, 0x0A, 0x7A, 0x8D, 0x3D);
constexpr RSGuid GUID_RS_CONTROLLERS =
    MakeRSGuid(0x302B4294, 0xF432, 0x2E33, 0xA1, 0x0F, 0x2D, 0x12, 0x87, 0x56, 0x1D, 0x44);
constexpr RSGuid GUID_RS_PARTITIONS =
    MakeRSGuid(0x9332EB42, 0x887D, 0x4145, 0x93, 0x7D, 0xC3, 0xC9, 0x18, 0xEA, 0x09, 0xFE);
constexpr RSGuid GUID_RS_DISK_IDENTITY =
    MakeRSGuid(0xB071A676, 0x0228, 0x345B, 0x1A, 0x2E, 0x33, 0x04, 0x2A, 0x77, 0xB6, 0x33);
constexpr RSGuid GUID_RS_VOLUME_IDENTITY =
    MakeRSGuid(0x22F3F416, 0x2317, 0x3567, 0xAE, 0x33, 0x21, 0xB2, 0x11, 0x4E, 0xD9, 0x98);
