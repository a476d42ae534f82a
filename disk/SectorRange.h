#pragma once
#include <cstdint>

// Consecutive sectors (or other units): `count` from `first`.
struct SectorRange {
    uint64_t first = 0;
    uint64_t count = 0;
};
