#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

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
    for (size_t i = sizeof(T); i > 0; --i) v = (v << 8) | bytes[i - 1];
    return static_cast<T>(v);
}

inline void WriteU32(IRSData& out, uint32_t value) {
    uint8_t bytes[4];
    le::Put32(bytes, value);
    out.Write(bytes, sizeof bytes);
}

inline void WriteU64(IRSData& out, uint64_t value) {
    uint8_t bytes[8];
    le::Put64(bytes, value);
    out.Write(bytes, sizeof bytes);
}

inline uint32_t ReadU32(IRSData& in) {
    uint8_t bytes[4];
    in.Read(bytes, sizeof bytes);
    return le::Get32(bytes);
}

inline uint64_t ReadU64(IRSData& in) {
    uint8_t bytes[8];
    in.Read(bytes, sizeof bytes);
    return le::Get64(bytes);
}

}  // namespace section
