/*
 * Finds the volume label by reading the start of the root directory's first cluster from the
 * device. It scans that cluster's 32-byte entries until a type-0 entry ends the directory or the
 * bytes run out.
 */
#include "engine/exfat/ExFatVolumeLabel.h"

#include <algorithm>
#include <vector>

#include "disk/IDevice.h"
#include "engine/exfat/CExFATBootSector.h"
#include "engine/exfat/ExFatEntrySet.h"

bool FindExFatVolumeLabel(IDevice* device, uint64_t volumeStart, const CExFATBootSector& boot, std::string& label) {
    label.clear();
    if (device == nullptr || !boot.IsValid()) return false;
    // At most 64 sectors of a cluster of 2^shift sectors; a shift of 8 (256 sectors) reads 64.
    const uint64_t sectors = std::min<uint64_t>(64, uint64_t(1) << boot.GetClusterShift());
    const uint64_t first = volumeStart + boot.GetClusterHeapOffset() +
                           (uint64_t(boot.GetRootCluster() - 2) << boot.GetClusterShift());
    std::vector<uint8_t> bytes(size_t(sectors) * CExFATBootSector::kSectorBytes);
    if (!device->ReadSectors(bytes.data(), first, sectors, CExFATBootSector::kSectorBytes)) return false;
    const ByteView root(bytes.data(), bytes.size());
    for (size_t off = 0; root.Has(off, exfatdir::kEntryBytes) && root.U8(off) != 0; off += exfatdir::kEntryBytes) {
        if (root.U8(off) != exfatdir::kLabelEntry) continue;
        label = ExFatLabelText(root.Sub(off, exfatdir::kEntryBytes));
        // The first label entry decides; if its text is empty the result is false and no later
        // entry is tried.
        return !label.empty();
    }
    return false;
}
