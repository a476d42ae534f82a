/*
 * Caches one block of sectors in a window over a source device. The source is set first.
 * AllocateCache then sizes the window from the database's current sector size and ends any
 * read-ahead. LoadCacheBlock fills the window, from the read-ahead when it holds the block,
 * otherwise by reading the source. ReadSectors and ReadSectorsReporting copy the parts of a
 * request that fall in the loaded block and read the rest through the source. HeldSectors returns
 * a pointer into the window, and TradeWindows swaps whole windows between two caches.
 */
#include "disk/CStorageDeviceWithCache.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "disk/CDataBase.h"

// Resetting m_pAhead ends any read-ahead before the window is replaced. A current sector size of
// zero or less leaves no window, so every read then goes through to the source.
bool CStorageDeviceWithCache::AllocateCache(IDevice* /*source: set by the caller*/) {
    m_pAhead.reset();
    m_nBlockSectors = kBlockSectors;
    m_pWindow.reset();
    m_nWindowBytesPerSector = CDataBase::GetInstance()->m_nBytesPerSector;
    m_nLoadedBlock = kNoBlock;
    m_LoadedReport = SectorReadReport{};
    if (m_nWindowBytesPerSector <= 0) return false;
    // For example, 1000 sectors of 512 bytes give a 512000-byte window.
    const size_t bytes = size_t(m_nBlockSectors) * size_t(m_nWindowBytesPerSector);
    m_pWindow.reset(new unsigned char[bytes]);
    std::memset(m_pWindow.get(), 0, bytes);
    return true;
}

bool CStorageDeviceWithCache::LoadCacheBlock(uint64_t b) {
    if (m_pSource == nullptr || m_nBlockSectors == 0) return false;
    const uint64_t sectors = Source().GetSectorCount();
    // The block count rounds up. For example, 2500 sectors make blocks 0 to 2, and only 0 and 1
    // may be loaded; 2000 sectors make two blocks, and only block 0 may be loaded.
    const uint64_t blocks = sectors / m_nBlockSectors + (sectors % m_nBlockSectors != 0);
    if (blocks == 0 || b >= blocks - 1) return false;  // the last block is read straight from the source
    if (!m_pWindow) return true;
    // A sector that cannot be read is zero in the window: stale bytes never pass as this block's.
    if (!m_pAhead || !m_pAhead->Take(b, m_pWindow, m_LoadedReport)) {
        // When the read-ahead cannot hand over block b, the block is read here and read-ahead
        // restarts at b + 1. It stops short of the last block, and short of the end given to
        // StartReadAhead.
        m_LoadedReport = Source().ReadSectorsReporting(m_pWindow.get(), b * m_nBlockSectors, m_nBlockSectors,
                                                       m_nWindowBytesPerSector);
        if (m_pAhead) m_pAhead->Start(b + 1, std::min(blocks - 1, m_nReadAheadEnd));
    }
    // The loaded block is recorded only after the window holds its sectors.
    m_nLoadedBlock = b;
    return true;
}

void CStorageDeviceWithCache::TradeWindows(CStorageDeviceWithCache& other) {
    // The block and sector sizes travel with the window, so each cache's window arithmetic matches
    // the buffer it now holds.
    std::swap(m_pWindow, other.m_pWindow);
    std::swap(m_nBlockSectors, other.m_nBlockSectors);
    std::swap(m_nWindowBytesPerSector, other.m_nWindowBytesPerSector);
    std::swap(m_nLoadedBlock, other.m_nLoadedBlock);
    std::swap(m_LoadedReport, other.m_LoadedReport);
}

void CStorageDeviceWithCache::StartReadAhead(uint64_t endBlock) {
    // Read-ahead needs a source and a window, and starts only once: a second call keeps the first
    // end block.
    if (m_pSource == nullptr || !m_pWindow || m_pAhead) return;
    m_nReadAheadEnd = endBlock;
    try {
        // The read-ahead is built with the window's block and sector sizes.
        m_pAhead = std::make_unique<CBlockReadAhead>(*m_pSource, m_nBlockSectors, m_nWindowBytesPerSector);
    } catch (const std::system_error&) {
        // No thread to be had: the blocks are read when they are loaded, as without read-ahead.
    }
}

bool CStorageDeviceWithCache::ReadThrough(void* buffer, uint64_t s, uint64_t n, int bps) {
    // Without a source the read fails and the buffer is left as it was.
    return m_pSource != nullptr && Source().ReadSectors(buffer, s, n, bps);
}

bool CStorageDeviceWithCache::ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) {
    if (n == 0 || bps <= 0) return false;
    // The window serves only requests of its own sector size; all others go to the source
    // with the caller's sector size, so no read writes more than n x bps bytes.
    if (m_nLoadedBlock == kNoBlock || !m_pWindow || bps != m_nWindowBytesPerSector)
        return ReadThrough(buffer, s, n, bps);
    auto* out = static_cast<unsigned char*>(buffer);
    // The window covers sectors [ws, we). For example, block 3 of 1000 sectors covers sectors 3000
    // to 3999.
    const uint64_t ws = m_nLoadedBlock * m_nBlockSectors;
    const uint64_t we = ws + m_nBlockSectors;
    // A request that starts before the window has both its parts read through the source,
    // including any part that lies in the window. For example, s=2990 and n=20 read 10 sectors and
    // then 3000 to 3009.
    if (s < ws) {
        const uint64_t m = n < ws - s ? n : ws - s;
        const bool head = ReadThrough(out, s, m, bps);
        if (m == n) return head;
        const bool tail = ReadThrough(out + m * bps, s + m, n - m, bps);
        return head && tail;
    }
    // A request that starts inside the window is copied up to we, and the rest is read through.
    // For example, s=3995 and n=10 copy 5 sectors and read 4000 to 4004.
    if (s < we) {
        const uint64_t m = n < we - s ? n : we - s;
        std::memcpy(out, m_pWindow.get() + (s - ws) * bps, m * bps);
        if (m == n) return true;
        return ReadThrough(out + m * bps, s + m, n - m, bps);
    }
    return ReadThrough(buffer, s, n, bps);
}

SectorReadReport CStorageDeviceWithCache::ReadThroughReporting(unsigned char* buffer, uint64_t s, uint64_t n,
                                                               int bps) {
    if (m_pSource != nullptr) return Source().ReadSectorsReporting(buffer, s, n, bps);
    // Without a source the caller gets zeros rather than old buffer contents, and all n sectors
    // are reported unreadable.
    std::memset(buffer, 0, size_t(n) * size_t(bps));
    SectorReadReport report;
    report.unreadable = n;
    return report;
}

SectorReadReport CStorageDeviceWithCache::ReadSectorsReporting(void* buffer, uint64_t s, uint64_t n, int bps) {
    if (n == 0 || bps <= 0) return {};
    auto* out = static_cast<unsigned char*>(buffer);
    if (m_nLoadedBlock == kNoBlock || !m_pWindow || bps != m_nWindowBytesPerSector)
        return ReadThroughReporting(out, s, n, bps);
    const uint64_t ws = m_nLoadedBlock * m_nBlockSectors;
    const uint64_t we = ws + m_nBlockSectors;
    // A request that does not overlap the window is one read through the source.
    if (s >= we || s + n <= ws) return ReadThroughReporting(out, s, n, bps);
    // The part before the window, the window's own, and the part after it.
    SectorReadReport report;
    // from and to clip the request to the window. For example, s=2990 and n=1020 over 3000 to 3999
    // read 10 sectors before, copy 1000, and read 10 after.
    const uint64_t from = std::max(s, ws), to = std::min(s + n, we);
    if (s < from) report += ReadThroughReporting(out, s, from - s, bps);
    std::memcpy(out + (from - s) * bps, m_pWindow.get() + (from - ws) * bps, size_t((to - from) * bps));
    if (to < s + n) report += ReadThroughReporting(out + (to - s) * bps, to, s + n - to, bps);
    return report;
}

const unsigned char* CStorageDeviceWithCache::HeldSectors(uint64_t s, int bps, uint64_t& count) {
    count = 0;
    if (m_nLoadedBlock == kNoBlock || !m_pWindow || bps != m_nWindowBytesPerSector) return nullptr;
    const uint64_t ws = m_nLoadedBlock * m_nBlockSectors;
    // s - ws is computed only once s >= ws, so it cannot wrap. count runs to the window's end:
    // s=3990 in a window starting at 3000 gives 10.
    if (s < ws || s - ws >= m_nBlockSectors) return nullptr;
    count = m_nBlockSectors - (s - ws);
    return m_pWindow.get() + (s - ws) * uint64_t(bps);
}
