#include "engine/raw/CRawFileReader.h"

#include <cstring>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"

void CRawFileReader::Init(IDevice* device, uint64_t firstSector) {
    if (device != m_pDevice || CDataBase::GetInstance()->m_nBytesPerSector != m_nSectorSize) {
        m_Memo.Clear();
        m_pAside.reset();
    }
    m_pDevice = device;
    m_nFirstSector = firstSector;
    m_nDeviceSectors = device != nullptr ? device->GetSectorCount() : 0;
    m_nSectorSize = CDataBase::GetInstance()->m_nBytesPerSector;
    m_Memo.StartCandidate(DeviceOffset(0));
    m_nWindow = kNoWindow;
    m_nHeld = m_nLoaded = m_nLoadedFrom = 0;
    m_nHeldSectors = 0;
    m_nSectorsLeft = 0;
    m_nLastWindowOffset = 0;
    m_nAsideSector = kNoWindow;
    m_nAsideSectors = 0;
}

void CRawFileReader::Forget() {
    m_Memo.Clear();
    m_pAside.reset();
    m_nAsideSector = kNoWindow;
    m_nAsideSectors = 0;
    m_pDevice = nullptr;
    m_nWindow = kNoWindow;
    m_nHeld = m_nLoaded = m_nLoadedFrom = 0;
    m_nHeldSectors = 0;
}

bool CRawFileReader::EnterWindow(uint64_t w) {
    m_nWindow = kNoWindow;
    m_nHeldSectors = 0;
    uint64_t start = 0;
    if (__builtin_add_overflow(m_nFirstSector, w * kWindowSectors, &start) || start >= m_nDeviceSectors) return false;
    const size_t bytes = size_t(kWindowSectors + 1) * size_t(m_nSectorSize);
    if (!m_pBuffer || m_nBufferBytes != bytes) {
        m_pBuffer.reset(new uint8_t[bytes]);
        m_nBufferBytes = bytes;
        std::memset(m_pBuffer.get(), 0, bytes);
        m_nZeroFrom = 0;
    }
    m_nWindowStart = start;
    m_nHeld = m_nDeviceSectors - start < kWindowSectors ? m_nDeviceSectors - start : kWindowSectors;
    m_nLoaded = m_nLoadedFrom = 0;
    // The window's first sectors may be in the device's memory (the scan's cache holds the block
    // being examined, where the candidate begins): only its data, none of the next window's.
    uint64_t count = 0;
    m_pHeldData = m_pDevice->HeldSectors(start, m_nSectorSize, count);
    m_nHeldSectors = m_pHeldData == nullptr ? 0 : count < m_nHeld ? count : m_nHeld;
    // Past the device's end the window holds zeros, and so does the tail behind the window.
    ZeroFrom(m_nHeld * uint64_t(m_nSectorSize));
    m_nWindow = w;
    return true;
}

void CRawFileReader::ZeroFrom(uint64_t byte) {
    if (m_nZeroFrom <= byte) return;
    std::memset(m_pBuffer.get() + byte, 0, size_t(m_nZeroFrom - byte));
    m_nZeroFrom = byte;
}

bool CRawFileReader::ReadInto(uint64_t sector, uint64_t count) {
    const uint64_t S = uint64_t(m_nSectorSize);
    const uint64_t end = (sector + count) * S;
    if (m_nZeroFrom < end) m_nZeroFrom = end;  // even a failed read may have written there
    return m_pDevice->ReadSectors(m_pBuffer.get() + sector * S, m_nWindowStart + sector, count, m_nSectorSize);
}

bool CRawFileReader::LoadWhole() {
    if (ReadInto(0, kWindowSectors)) {
        m_nHeld = m_nLoaded = kWindowSectors;
        m_nLoadedFrom = 0;
        return true;
    }
    // A sector in the window cannot be read (or the device ends in it): serve the sectors
    // that the device's sector count leaves in the window, and zeros after them.
    const uint64_t k = (m_nDeviceSectors - m_nWindowStart) % kWindowSectors;
    ZeroFrom(0);
    if (k == 0 || !ReadInto(0, k)) {
        m_nWindow = kNoWindow;  // the next read into it asks the device again
        return false;
    }
    m_nHeld = m_nLoaded = k;
    m_nLoadedFrom = 0;
    return true;
}

bool CRawFileReader::LoadFrom(uint64_t sector) {
    const uint64_t loaded = m_nLoaded - m_nLoadedFrom;
    const uint64_t reach = m_nLoaded + (loaded > kFirstPieceSectors ? loaded : kFirstPieceSectors);
    if (m_nLoaded == m_nLoadedFrom || sector >= reach) {
        // Nothing loaded yet, or the sector lies further on than growing the loaded part
        // would reach: start afresh at the piece that holds the sector, so that a walk that
        // jumps far into a window does not read all the sectors before it.
        const uint64_t from = sector / kFirstPieceSectors * kFirstPieceSectors;
        m_nLoadedFrom = m_nLoaded = from < m_nHeld ? from : m_nHeld;
        return true;
    }
    if (sector >= m_nLoadedFrom) return true;
    // A read before the loaded part: load everything before it.
    if (ReadInto(0, m_nLoadedFrom)) {
        m_nLoadedFrom = 0;
        return true;
    }
    return LoadWhole();
}

bool CRawFileReader::LoadUpTo(uint64_t sectors) {
    if (sectors > m_nHeld) sectors = m_nHeld;
    if (sectors <= m_nLoaded) return true;
    // Grow the loaded part at least twofold, so that a long walk costs few reads.
    uint64_t target = m_nLoaded + (m_nLoaded - m_nLoadedFrom);
    if (target < m_nLoaded + kFirstPieceSectors) target = m_nLoaded + kFirstPieceSectors;
    if (target < sectors) target = sectors;
    if (target > m_nHeld) target = m_nHeld;
    if (ReadInto(m_nLoaded, target - m_nLoaded)) {
        m_nLoaded = target;
        return true;
    }
    return LoadWhole();
}

const uint8_t* CRawFileReader::Serve(uint64_t offset, bool whole, uint64_t* heldBytes) {
    if (m_pDevice == nullptr || (m_nSectorSize != 512 && m_nSectorSize != 4096)) return nullptr;
    // Both sizes and the window are powers of two: shifts and masks, not divisions, on the
    // path of every field a walk reads.
    static_assert(kWindowSectors == 1024, "a window is 2^10 sectors");
    const int sectorShift = m_nSectorSize == 512 ? 9 : 12;
    const int windowShift = sectorShift + 10;
    const uint64_t S = uint64_t(m_nSectorSize);
    const uint64_t w = offset >> windowShift;
    const uint64_t inWindow = offset & ((uint64_t(1) << windowShift) - 1);
    const uint64_t sector = inWindow >> sectorShift;
    const bool entered = w != m_nWindow;
    if (entered && !EnterWindow(w)) return nullptr;
    const uint8_t* held = nullptr;
    if (heldBytes != nullptr && sector < m_nHeldSectors) {
        held = m_pHeldData + sector * S;
        *heldBytes = (m_nHeldSectors - sector) * S;
    }
    if (held == nullptr && (!LoadFrom(whole ? 0 : sector) || !LoadUpTo(whole ? kWindowSectors : sector + 1)))
        return nullptr;
    if (entered)
        m_nSectorsLeft = m_nHeld;
    else
        m_nSectorsLeft = m_nHeld > sector ? m_nHeld - sector : 0;
    m_nLastWindowOffset = inWindow;
    if (held != nullptr) return held + (inWindow & (S - 1));
    return m_pBuffer.get() + inWindow;
}

const uint8_t* CRawFileReader::ReadAt(uint64_t offset) {
    return Serve(offset, true, nullptr);
}

const uint8_t* CRawFileReader::ReadSpan(uint64_t offset, uint64_t& available) {
    return Span(offset, available, true);
}

const uint8_t* CRawFileReader::Span(uint64_t offset, uint64_t& available, bool fromHeld) {
    available = 0;
    uint64_t held = 0;
    const uint8_t* p = Serve(offset, false, fromHeld ? &held : nullptr);
    if (p == nullptr) return nullptr;
    const uint64_t S = uint64_t(m_nSectorSize);
    if (held != 0) {
        available = held - (m_nLastWindowOffset & (S - 1));  // S is 512 or 4096 here
        return p;
    }
    // Past the device's data the window holds zeros up to its end.
    const uint64_t end = m_nLastWindowOffset < m_nHeld * S ? m_nLoaded * S : kWindowSectors * S;
    available = end - m_nLastWindowOffset;
    return p;
}

uint64_t CRawFileReader::GetSectorsLeft() const {
    return m_nSectorsLeft <= uint64_t(m_nSectorSize) * kWindowSectors ? m_nSectorsLeft : 0;
}

uint64_t CRawFileReader::GetBytesLeft() const {
    const uint64_t held = m_nHeld * uint64_t(m_nSectorSize);
    return held > m_nLastWindowOffset ? held - m_nLastWindowOffset : 0;
}

bool CRawFileReader::HasDataAt(uint64_t offset) {
    uint64_t available = 0;
    return ReadSpan(offset, available) != nullptr && GetBytesLeft() > 0;
}

bool CRawFileReader::ReadBytes(uint64_t offset, void* out, size_t length) {
    auto* dst = static_cast<uint8_t*>(out);
    while (length > 0) {
        uint64_t available = 0;
        const uint8_t* p = Span(offset, available, false);
        if (p == nullptr) return false;
        const size_t chunk = length < available ? length : size_t(available);
        std::memcpy(dst, p, chunk);
        dst += chunk;
        length -= chunk;
        if (length > 0 && __builtin_add_overflow(offset, uint64_t(chunk), &offset)) return false;
    }
    return true;
}

bool CRawFileReader::ReadByte(uint64_t offset, uint8_t& value) {
    uint64_t available = 0;
    const uint8_t* p = Span(offset, available, false);
    if (p == nullptr) return false;
    value = *p;
    return true;
}

bool CRawFileReader::ReadBE16(uint64_t offset, uint16_t& value) {
    uint8_t b[2];
    if (!ReadBytes(offset, b, 2)) return false;
    value = uint16_t(b[0] << 8 | b[1]);
    return true;
}

bool CRawFileReader::ReadBE32(uint64_t offset, uint32_t& value) {
    uint8_t b[4];
    if (!ReadBytes(offset, b, 4)) return false;
    value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    return true;
}

bool CRawFileReader::ReadLE16(uint64_t offset, uint16_t& value) {
    uint8_t b[2];
    if (!ReadBytes(offset, b, 2)) return false;
    value = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool CRawFileReader::ReadLE32(uint64_t offset, uint32_t& value) {
    uint8_t b[4];
    if (!ReadBytes(offset, b, 4)) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool CRawFileReader::CanReadAside(uint64_t offset, size_t length) const {
    if (m_pDevice == nullptr || (m_nSectorSize != 512 && m_nSectorSize != 4096)) return false;
    if (length == 0) return true;
    // Windows begin in sector order: the last byte's window decides.
    uint64_t last = 0, windowStart = 0;
    if (__builtin_add_overflow(offset, uint64_t(length - 1), &last)) return false;
    const uint64_t rel = last / uint64_t(m_nSectorSize);
    return !__builtin_add_overflow(m_nFirstSector, rel / kWindowSectors * kWindowSectors, &windowStart) &&
           windowStart < m_nDeviceSectors;
}

bool CRawFileReader::ReadBytesAside(uint64_t offset, void* out, size_t length) {
    if (m_pDevice == nullptr || (m_nSectorSize != 512 && m_nSectorSize != 4096)) return false;
    const uint64_t S = uint64_t(m_nSectorSize);
    if (!m_pAside) m_pAside.reset(new uint8_t[2 * S]);
    auto* dst = static_cast<uint8_t*>(out);
    while (length > 0) {
        // One sector at a time: the sector of `offset` and its window, as ReadAt would load it.
        const uint64_t rel = offset / S;
        uint64_t sector = 0, windowStart = 0;
        if (__builtin_add_overflow(m_nFirstSector, rel, &sector) ||
            __builtin_add_overflow(m_nFirstSector, rel / kWindowSectors * kWindowSectors, &windowStart) ||
            windowStart >= m_nDeviceSectors)
            return false;
        const size_t at = size_t(offset % S);
        const size_t chunk = length < S - at ? length : size_t(S - at);
        if (sector >= m_nDeviceSectors) {
            std::memset(dst, 0, chunk);
        } else {
            if (sector - m_nAsideSector >= m_nAsideSectors) {
                // The sectors read last for this candidate are read once, two at a time, so
                // that a field straddling two sectors is not read again for every use.
                m_nAsideSectors = 0;
                m_nAsideSector = sector;
                if (sector + 1 < m_nDeviceSectors && m_pDevice->ReadSectors(m_pAside.get(), sector, 2, m_nSectorSize))
                    m_nAsideSectors = 2;
                else if (m_pDevice->ReadSectors(m_pAside.get(), sector, 1, m_nSectorSize))
                    m_nAsideSectors = 1;
                else
                    return false;
            }
            std::memcpy(dst, m_pAside.get() + (sector - m_nAsideSector) * S + at, chunk);
        }
        dst += chunk;
        length -= chunk;
        offset += chunk;
    }
    return true;
}

uint32_t CRawFileReader::ReadBigEndian32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
