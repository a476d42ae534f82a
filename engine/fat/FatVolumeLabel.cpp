/*
 * Finds a FAT volume's label in its root directory. A FAT12 or FAT16 root is a fixed run of
 * sectors after the tables, read one cluster-sized piece at a time. A FAT32 root is a cluster
 * chain, followed through the first table, which is also read in cluster-sized pieces. Each piece
 * goes to FindLabelInCluster.
 */
#include "engine/fat/FatVolumeLabel.h"

#include <set>
#include <vector>

#include "disk/IDevice.h"
#include "engine/fat/CFATBootSector.h"
#include "engine/fat/FatDirectoryEntry.h"

namespace {

constexpr int kSectorBytes = 512;

bool ReadPiece(IDevice* device, uint64_t first, uint32_t sectors, std::vector<uint8_t>& buffer) {
    buffer.assign(size_t(sectors) * kSectorBytes, 0);
    return device->ReadSectors(buffer.data(), first, sectors, kSectorBytes);
}

bool FindLabelInFixedRoot(IDevice* device, uint64_t rootStart, const CFATBootSector& boot, std::string& label) {
    const uint32_t spc = boot.GetSectorsPerCluster();
    // Rounds up: 32 root sectors with 4 sectors per cluster give 8 pieces, and 33 give 9.
    const uint32_t pieces = (boot.GetRootDirSectors() - 1) / spc + 1;
    std::vector<uint8_t> piece;
    for (uint32_t k = 0; k < pieces; ++k)
        if (ReadPiece(device, rootStart + uint64_t(k) * spc, spc, piece) &&
            FindLabelInCluster(ByteView(piece.data(), piece.size()), label))
            return true;
    return false;
}

bool FindLabelInRootChain(IDevice* device, uint64_t volumeStart, const CFATBootSector& boot, std::string& label) {
    const uint32_t spc = boot.GetSectorsPerCluster();
    const uint64_t fatStart = volumeStart + boot.GetReservedSectors();
    const uint64_t dataStart = fatStart + uint64_t(boot.GetNumberOfFats()) * boot.GetSectorsPerFat();
    const uint64_t total = boot.GetTotalSectors();
    // Zero when the data area starts past the volume's end, so no root cluster passes the loop
    // test.
    const uint64_t clusters = volumeStart + total > dataStart ? (volumeStart + total - dataStart) / spc : 0;
    // A FAT32 entry takes 4 bytes, so each 512-byte sector holds 128 entries.
    const uint64_t entriesPerPiece = 128ull * spc;
    std::vector<uint8_t> cluster, fatPiece;
    uint64_t fatPieceIndex = ~uint64_t(0);
    std::set<uint32_t> seen;
    // Stops on cluster 0 or 1, on values at or above 0x0FFFFFF0, on a cluster past the data area,
    // or on a cluster already seen, which ends a looping chain.
    for (uint32_t c = boot.GetRootCluster(); c > 1 && c < 0x0FFFFFF0 && c - 2 < clusters && seen.insert(c).second;) {
        if (ReadPiece(device, ClusterToSector(volumeStart, boot, c), spc, cluster) &&
            FindLabelInCluster(ByteView(cluster.data(), cluster.size()), label))
            return true;
        // With 8 sectors per cluster a piece holds 1024 entries, so cluster 2500 lies in piece 2
        // at index 452.
        const uint64_t k = c / entriesPerPiece;
        if (k != fatPieceIndex) {
            // With 1000 sectors per FAT and 8 per cluster, only pieces 0 to 125 are read.
            if (k >= boot.GetSectorsPerFat() / spc + 1 || !ReadPiece(device, fatStart + k * spc, spc, fatPiece))
                return false;
            fatPieceIndex = k;
        }
        c = ByteView(fatPiece.data(), fatPiece.size()).U32(size_t(c % entriesPerPiece) * 4);
    }
    return false;
}

}  // namespace

bool FindLabelInCluster(ByteView piece, std::string& label) {
    using namespace fatdir;
    for (size_t off = 0; piece.Has(off, kEntryBytes); off += kEntryBytes) {
        const ByteView e = piece.Sub(off, kEntryBytes);
        // A zero first byte marks the directory's end.
        if (!IsPlausibleDirEntry(e, false) || e.U8(0) == 0) return false;
        // The exact comparison skips long-name slots (0x0F), which also carry the label bit.
        if (Attributes(e) == kAttrLabel && !IsDeleted(e)) {
            label = FormatShortName(e, true);
            return true;
        }
    }
    return false;
}

bool FindVolumeLabel(IDevice* device, uint64_t volumeStart, const CFATBootSector& boot, std::string& label) {
    // FindLabelInCluster writes only on success, so a failed search leaves the label empty.
    label.clear();
    if (device == nullptr || boot.GetType() == 0) return false;
    if (boot.GetType() == 3) return FindLabelInRootChain(device, volumeStart, boot, label);
    const uint64_t rootStart =
        volumeStart + boot.GetReservedSectors() + uint64_t(boot.GetNumberOfFats()) * boot.GetSectorsPerFat();
    return FindLabelInFixedRoot(device, rootStart, boot, label);
}
