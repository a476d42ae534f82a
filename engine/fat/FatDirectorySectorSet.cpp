/*
 * Writes and reads the directory-sector map as the scan-state payload: a 32-bit count, then one
 * 16-byte record per entry, saved in the map's ascending sector order. Loading clears the set
 * first, so a load replaces the set instead of merging into it.
 */
#include "engine/fat/FatDirectorySectorSet.h"

#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

void SaveDirectorySectors(const FatDirectorySectorSet& set, IRSData& archive) {
    uint8_t count[4];
    le::Put32(count, uint32_t(set.size()));
    archive.Write(count, sizeof count);
    for (const auto& [sector, clusters] : set) {
        uint8_t raw[16];
        // Record layout: the sector at bytes 0 to 7, the "." cluster at 8 to 11 and the ".."
        // cluster at 12 to 15.
        le::Put64(raw, sector);
        le::Put32(raw + 8, clusters.dotCluster);
        le::Put32(raw + 12, clusters.dotDotCluster);
        archive.Write(raw, sizeof raw);
    }
}

void LoadDirectorySectors(FatDirectorySectorSet& set, IRSData& archive) {
    set.clear();
    uint8_t count[4];
    archive.Read(count, sizeof count);
    // Each entry is read before it is stored, so a damaged count ends at the section's end.
    for (uint32_t i = le::Get32(count); i > 0; --i) {
        uint8_t raw[16];
        archive.Read(raw, sizeof raw);
        set.emplace(le::Get64(raw), FatDirectoryClusters{le::Get32(raw + 8), le::Get32(raw + 12)});
    }
}
