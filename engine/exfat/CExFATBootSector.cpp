#include "engine/exfat/CExFATBootSector.h"

namespace {

constexpr size_t kSector = CExFATBootSector::kSectorBytes;
constexpr size_t kChecksumSector = 11;
// The highest cluster number a FAT entry can name: larger values mark bad and last clusters.
constexpr uint64_t kMaxClusterCount = 0xFFFFFFF5;

}  // namespace

uint32_t ExFatBootChecksum(ByteView region) {
    const size_t bytes = kChecksumSector * kSector;
    if (!region.Has(0, bytes)) return 0;
    const uint8_t* p = region.Data();
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (i == 106 || i == 107 || i == 112) continue;
        sum = ((sum & 1) != 0 ? 0x80000000u : 0) + (sum >> 1) + p[i];
    }
    return sum;
}

bool IsValidExFatBootRegion(ByteView region) {
    if (!region.Has(0, CExFATBootSector::kRegionSectors * kSector)) return false;
    if (!CExFATBootSector(region.Sub(0, kSector)).IsValid()) return false;
    const uint32_t sum = ExFatBootChecksum(region);
    for (size_t off = kChecksumSector * kSector; off < CExFATBootSector::kRegionSectors * kSector; off += 4)
        if (region.U32(off) != sum) return false;
    return true;
}

CExFATBootSector::CExFATBootSector(ByteView sector) : m_Sector(sector) {
    m_bValid = sector.Has(0, kSector) && MayBeExFatBootSector(sector.Data()) && CheckFields();
}

bool CExFATBootSector::CheckFields() const {
    for (size_t off = 11; off < 64; ++off)
        if (m_Sector.U8(off) != 0) return false;
    if (m_Sector.U8(108) != 9 || GetClusterShift() > kMaxClusterShift) return false;
    const uint8_t fats = GetNumberOfFats();
    if (fats != 1 && fats != 2) return false;
    const uint64_t length = GetVolumeLength(), fatOffset = GetFatOffset(), fatLength = GetFatLength();
    const uint64_t heap = GetClusterHeapOffset(), clusters = GetClusterCount();
    // The boot regions come first; the FATs lie between them and the heap.
    if (fatOffset < 2 * kRegionSectors || fatLength == 0 || clusters == 0 || clusters > kMaxClusterCount) return false;
    if (heap < fatOffset + fatLength * fats || heap >= length) return false;
    // Entries 0 and 1 of the FAT are no clusters: it holds clusters + 2 entries of 4 bytes.
    if ((clusters + 2) * 4 > fatLength * kSector) return false;
    if (clusters > (length - heap) >> GetClusterShift()) return false;
    const uint64_t root = GetRootCluster();
    return root >= 2 && root < clusters + 2;
}
