#pragma once
#include <cstdint>

#include "engine/state/RSGuid.h"

// The 36-byte header in front of each section's stored payload.
struct RSSectionRecord {
    static constexpr int kSize = 36;

    RSGuid magic{};
    RSGuid guid{};
    uint32_t storedLength = 0;  // bytes of blocks that follow, block headers included

    void Encode(uint8_t out[kSize]) const;
    static RSSectionRecord Decode(const uint8_t in[kSize]);
};
