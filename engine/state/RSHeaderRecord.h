#pragma once
#include <cstdint>

#include "engine/state/RSGuid.h"

// The 124-byte header at the start of a scan-state file.
struct RSHeaderRecord {
    static constexpr int kSize = 124;
    static constexpr uint32_t kMaxDescription = 100;
    static constexpr uint32_t kCurrentVersion = 2;

    RSGuid magic{};
    uint32_t version = 0;
    uint32_t descriptionLength = 0;  // bytes of `description` in use, at most 100 in a sound file
    char description[kMaxDescription] = {};

    // A header of this program: the magic, the given version and no description.
    static RSHeaderRecord Fresh(uint32_t version);

    void Encode(uint8_t out[kSize]) const;
    static RSHeaderRecord Decode(const uint8_t in[kSize]);
    // The magic matches and the version is one this program reads (1 or 2).
    bool IsReadable() const;
};
