#pragma once
#include <cstdint>
#include <map>

class IRSData;

// The directory sectors a scan saw, by sector: the "." and ".." clusters of a folder's first
// sector, or all ones for both in any other directory sector.
struct FatDirectoryClusters {
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    uint32_t dotCluster = kNone;
    uint32_t dotDotCluster = kNone;
};
using FatDirectorySectorSet = std::map<uint64_t, FatDirectoryClusters>;

// The scan-state payload: the entry count (32-bit), then per entry in sector order its
// sector (64-bit), "." cluster and ".." cluster (32-bit each), little-endian.
void SaveDirectorySectors(const FatDirectorySectorSet& set, IRSData& archive);
// Empties the set and reads what SaveDirectorySectors wrote; an entry whose sector is
// already present is not added. Stream failures pass as the stream's exception.
void LoadDirectorySectors(FatDirectorySectorSet& set, IRSData& archive);
