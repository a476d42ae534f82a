#include "disk/CBasicDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

CBasicDevice::CBasicDevice(IDevice* parent, uint64_t firstSector, uint64_t sectorCount)
    : m_pParent(parent),
      m_nFirstSector(firstSector),
      m_nSectorCount(sectorCount),
      m_nParentSize(parent != nullptr ? parent->GetSectorCount() : 0) {}

bool CBasicDevice::ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) {
    if (m_pParent == nullptr || bps <= 0 || s >= m_nSectorCount) return false;
    const uint64_t k = n > m_nSectorCount - s ? m_nSectorCount - s : n;
    // The parent is read with the caller's sector size, so the caller's buffer is never overrun.
    if (k > 0 && !m_pParent->ReadSectors(buffer, m_nFirstSector + s, k, bps)) return false;
    if (k < n) std::memset(static_cast<unsigned char*>(buffer) + k * bps, 0, (n - k) * bps);
    return true;
}

SectorReadReport CBasicDevice::ReadSectorsReporting(void* buffer, uint64_t s, uint64_t n, int bps) {
    if (n == 0 || bps <= 0) return {};
    auto* out = static_cast<unsigned char*>(buffer);
    const uint64_t k = m_pParent == nullptr || s >= m_nSectorCount ? 0 : std::min(n, m_nSectorCount - s);
    SectorReadReport report;
    if (k > 0) report = m_pParent->ReadSectorsReporting(out, m_nFirstSector + s, k, bps);
    if (k < n) std::memset(out + k * bps, 0, size_t((n - k) * bps));
    // Nothing lies past the window's end to be read; before the window there is no such
    // sector at all, and such a read delivers nothing.
    if (k == 0) report.unreadable = n;
    return report;
}

SectorReadReport CBasicDevice::ReadGuessedAgain(int bps, std::vector<SectorRange>& read, const PassSettled& settled) {
    read.clear();
    if (m_pParent == nullptr) return {};
    std::vector<SectorRange> parents;
    const SectorReadReport report = m_pParent->ReadGuessedAgain(bps, parents, settled);
    const uint64_t windowEnd =
        m_nSectorCount > UINT64_MAX - m_nFirstSector ? UINT64_MAX : m_nFirstSector + m_nSectorCount;
    uint64_t outside = 0;  // read, but no sector of this device: nothing is left to do there
    for (const SectorRange& r : parents) {
        const uint64_t first = std::max(r.first, m_nFirstSector), end = std::min(r.first + r.count, windowEnd);
        if (first < end) read.push_back({first - m_nFirstSector, end - first});
        outside += r.count - (first < end ? end - first : 0);
    }
    if (outside != 0 && settled) settled(outside);
    return report;
}
