/*
 * Writes and reads whole numbers as their bytes, lowest first, through a stream's Write and Read.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/state/IRSData.h"

// Whole numbers in a section's payload, little-endian.
namespace section {

template <class T>
void WriteLe(IRSData& out, T value) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    out.Write(bytes, sizeof bytes);
}

template <class T>
T ReadLe(IRSData& in) {
    uint8_t bytes[sizeof(T)];
    in.Read(bytes, sizeof bytes);
    uint64_t v = 0;
    // Walks from the last byte down, so the bytes {0x34, 0x12} read as uint16_t give 0x1234.
    for (size_t i = sizeof(T); i > 0; --i) v = (v << 8) | bytes[i - 1];
    return static_cast<T>(v);
}

}  // namespace section
