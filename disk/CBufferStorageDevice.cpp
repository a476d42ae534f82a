#include "disk/CBufferStorageDevice.h"

#include <cstring>
#include <new>

void CBufferStorageDevice::Size(uint32_t blockSectors) {
    m_nFirst = 0;
    m_nHeld = 0;
    m_nPosition = 0;
    m_nBlockSectors = blockSectors;
    m_nBlocks = kBlocks;
    m_nCapacity = blockSectors * kBlocks;
    // The ring is allocated once and kept; a larger size than the one allocated needs a new one.
    if ((!m_pRing || m_nCapacity > m_nAllocated) && m_nCapacity > 0) {
        const size_t bytes = size_t(m_nCapacity) * kSectorBytes;
        // It reads as zeros until filled. Fresh memory from the system is zero already, and
        // calloc does not write it again: a ring that a scan never fills costs no pass over it.
        m_pRing.reset(static_cast<unsigned char*>(std::calloc(bytes, 1)));
        if (!m_pRing) throw std::bad_alloc();
        m_nAllocated = m_nCapacity;
    }
    m_bValid = m_pRing ? 1 : 0;
}

bool CBufferStorageDevice::SetContents(uint64_t first, uint64_t held, uint32_t position) {
    if (!m_bValid || held > m_nCapacity || position >= m_nCapacity) return false;
    m_nFirst = first;
    m_nHeld = held;
    m_nPosition = position;
    return true;
}

bool CBufferStorageDevice::Close() {
    m_pRing.reset();
    m_nAllocated = 0;
    m_bValid = 0;
    m_nHeld = 0;
    return true;
}

bool CBufferStorageDevice::ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) {
    // Ring sectors are 512 bytes whatever the caller says; a caller with smaller sectors
    // would be overrun, so it is refused.
    if (!m_bValid || m_nHeld == 0 || n == 0 || bps < int(kSectorBytes)) return false;
    if (s < m_nFirst || s - m_nFirst >= m_nHeld || n > m_nHeld - (s - m_nFirst)) return false;
    const uint32_t p = uint32_t((uint64_t(m_nPosition) + (s - m_nFirst)) % m_nCapacity);
    auto* out = static_cast<unsigned char*>(buffer);
    const unsigned char* ring = m_pRing.get();
    if (uint64_t(p) + n <= m_nCapacity) {
        std::memcpy(out, ring + size_t(p) * kSectorBytes, n * kSectorBytes);
    } else {
        const size_t first = size_t(m_nCapacity - p) * kSectorBytes;
        std::memcpy(out, ring + size_t(p) * kSectorBytes, first);
        std::memcpy(out + first, ring, n * kSectorBytes - first);
    }
    return true;
}
