#pragma once
#include <cstdint>

#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

// Whole numbers in a section's payload, little-endian.
namespace section {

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
