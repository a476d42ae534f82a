/*
 * Backs the exFAT FAT and allocation bitmap with CExFATPagedArea. The paged area maps a byte
 * offset through its sector extents to a disk sector, then reads and caches 64-sector pages on
 * demand. CExFATTable reads 4-byte FAT entries indexed by cluster. CExFATAllocationBitmap reads
 * one bit per cluster, counted from cluster 2. A failed page is cached as an empty vector, so it
 * is not retried and reads of it answer false.
 */
#include "engine/exfat/ExFatTable.h"

#include "disk/IDevice.h"

namespace {

constexpr uint32_t kSectorBytes = 512;
// 64 sectors × 512 bytes = 32 KiB per page.
constexpr uint64_t kPageBytes = uint64_t(CExFATPagedArea::kPageSectors) * kSectorBytes;

}  // namespace

CExFATPagedArea::CExFATPagedArea(IDevice* device, std::vector<DataRunExtent> extents)
    : m_pDevice(device), m_Extents(std::move(extents)) {
    // The area's size is the sum of its extent lengths in sectors; ReadU8 and ReadU32 refuse
    // offsets past it.
    uint64_t sectors = 0;
    for (const DataRunExtent& x : m_Extents) sectors += x.length;
    m_nBytes = sectors * kSectorBytes;
}

// Walks the extents in order, subtracting each length: with extents of 10 and 20 sectors, index 15
// maps to the second extent's start + 5. False past the last extent.
bool CExFATPagedArea::SectorOf(uint64_t index, uint64_t& sector) const {
    for (const DataRunExtent& x : m_Extents) {
        if (index < x.length) {
            sector = uint64_t(x.start) + index;
            return true;
        }
        index -= x.length;
    }
    return false;
}

const std::vector<uint8_t>* CExFATPagedArea::Page(uint64_t page) {
    auto found = m_Pages.find(page);
    if (found != m_Pages.end()) return found->second.empty() ? nullptr : &found->second;
    // The whole cache is dropped once it holds kMaxPages, which bounds memory at the cost of
    // rereading.
    if (m_Pages.size() >= kMaxPages) m_Pages.clear();
    std::vector<uint8_t> bytes(kPageBytes, 0);
    bool ok = m_pDevice != nullptr;
    // Sector by sector where the extents break, else the page at once.
    for (uint64_t i = 0; ok && i < CExFATPagedArea::kPageSectors; ++i) {
        uint64_t sector = 0;
        // Past the area's end the rest of the page stays zero; the byte-count checks in the
        // readers keep offsets there from being used.
        if (!SectorOf(page * kPageSectors + i, sector)) break;
        uint64_t run = 1, next = 0;
        while (i + run < kPageSectors && SectorOf(page * kPageSectors + i + run, next) && next == sector + run) ++run;
        ok = m_pDevice->ReadSectors(bytes.data() + i * kSectorBytes, sector, run, kSectorBytes);
        // Skips the sectors just read; the loop's ++i then moves past the last one.
        i += run - 1;
    }
    // A failed read is kept as an empty page, so later lookups fail without touching the device
    // again.
    if (!ok) bytes.clear();
    auto& kept = m_Pages[page] = std::move(bytes);
    return kept.empty() ? nullptr : &kept;
}

bool CExFATPagedArea::ReadU8(uint64_t offset, uint8_t& value) {
    if (offset >= m_nBytes) return false;
    const std::vector<uint8_t>* page = Page(offset / kPageBytes);
    if (page == nullptr) return false;
    value = (*page)[offset % kPageBytes];
    return true;
}

bool CExFATPagedArea::ReadU32(uint64_t offset, uint32_t& value) {
    // Entries are 4-byte aligned, so one never straddles two pages.
    if (offset % 4 != 0 || offset >= m_nBytes || m_nBytes - offset < 4) return false;
    const std::vector<uint8_t>* page = Page(offset / kPageBytes);
    if (page == nullptr) return false;
    const uint8_t* p = page->data() + offset % kPageBytes;
    value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
}

CExFATTable::CExFATTable(IDevice* device, uint64_t firstSector, uint32_t sectors, uint32_t clusterCount)
    : m_Area(device, {{int64_t(firstSector), sectors}}), m_nClusterCount(clusterCount) {}

uint32_t CExFATTable::GetNextCluster(uint32_t cluster) {
    uint32_t next = kNoNext;
    // Each FAT entry is 4 bytes indexed by cluster number, so the entries for clusters 0 and 1
    // take the first 8 bytes.
    if (!m_Area.ReadU32(uint64_t(cluster) * 4, next)) return kNoNext;
    // Any value outside 2 to clusterCount + 1, including chain-end markers and a free entry's 0,
    // becomes kNoNext.
    return next >= 2 && uint64_t(next) < uint64_t(m_nClusterCount) + 2 ? next : kNoNext;
}

CExFATAllocationBitmap::CExFATAllocationBitmap(IDevice* device, std::vector<DataRunExtent> extents,
                                               uint32_t clusterCount)
    : m_Area(device, std::move(extents)), m_nClusterCount(clusterCount) {}

bool CExFATAllocationBitmap::IsInUse(uint32_t cluster) {
    if (cluster < 2 || uint64_t(cluster) >= uint64_t(m_nClusterCount) + 2) return false;
    // Bit 0 is cluster 2, so cluster 13 is bit 11: byte 1, bit 3.
    const uint64_t bit = cluster - 2;
    uint8_t byte = 0;
    return m_Area.ReadU8(bit / 8, byte) && (byte >> (bit % 8) & 1) != 0;
}
