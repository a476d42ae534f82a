#include "engine/raw/CRawFileReader.h"

#include <cstring>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"

void CRawFileReader::Init(IDevice* device, uint64_t firstSector) {
    m_pDevice = device;
    m_nFirstSector = firstSector;
    m_nSectorsLeft = 0;
    m_nLoadedWindow = kNoWindow;
    m_nDeliveredBytes = 0;
    m_nLastWindowOffset = 0;
    m_nSectorSize = CDataBase::GetInstance()->m_nBytesPerSector;
}

bool CRawFileReader::EnsureBuffer() {
    const size_t bytes = size_t(kWindowSectors + 1) * size_t(m_nSectorSize);
    if (m_pBuffer && m_nBufferBytes == bytes) return true;
    m_pBuffer.reset(new uint8_t[bytes]);
    m_nBufferBytes = bytes;
    std::memset(m_pBuffer.get(), 0, bytes);
    return true;
}

bool CRawFileReader::LoadWindow(uint64_t window, uint64_t windowStart) {
    const uint64_t S = uint64_t(m_nSectorSize);
    m_nLoadedWindow = kNoWindow;
    std::memset(m_pBuffer.get(), 0, m_nBufferBytes);
    if (m_pDevice->ReadSectors(m_pBuffer.get(), windowStart, kWindowSectors, m_nSectorSize)) {
        m_nLoadedWindow = window;
        m_nSectorsLeft = kWindowSectors;
        m_nDeliveredBytes = kWindowSectors * S;
        return true;
    }
    // The window reaches past the device's end, or a sector in it cannot be read: serve the
    // sectors up to the device's end and zeros after them.
    const uint64_t n = m_pDevice->GetSectorCount();
    if (n == windowStart) return false;
    m_nSectorsLeft = (n - windowStart) % kWindowSectors;
    std::memset(m_pBuffer.get(), 0, m_nBufferBytes);
    if (m_nSectorsLeft == 0 || !m_pDevice->ReadSectors(m_pBuffer.get(), windowStart, m_nSectorsLeft, m_nSectorSize))
        return false;
    // Kept like a whole window, so that a walk through it does not read the device again
    // for every field.
    m_nLoadedWindow = window;
    m_nDeliveredBytes = m_nSectorsLeft * S;
    return true;
}

const uint8_t* CRawFileReader::ReadAt(uint64_t offset) {
    if (m_pDevice == nullptr || (m_nSectorSize != 512 && m_nSectorSize != 4096)) return nullptr;
    const uint64_t S = uint64_t(m_nSectorSize);
    const uint64_t W = kWindowSectors * S;
    const uint64_t w = offset / W;
    const uint64_t inWindow = offset % W;
    if (w != m_nLoadedWindow || m_nLoadedWindow == kNoWindow) {
        uint64_t windowStart = 0;
        if (__builtin_add_overflow(m_nFirstSector, w * kWindowSectors, &windowStart)) return nullptr;
        if (!EnsureBuffer() || !LoadWindow(w, windowStart)) return nullptr;
    } else {
        const uint64_t delivered = m_nDeliveredBytes / S;
        const uint64_t sector = inWindow / S;
        m_nSectorsLeft = delivered > sector ? delivered - sector : 0;
    }
    m_nLastWindowOffset = inWindow;
    return m_pBuffer.get() + inWindow;
}

uint64_t CRawFileReader::GetSectorsLeft() const {
    return m_nSectorsLeft <= uint64_t(m_nSectorSize) * kWindowSectors ? m_nSectorsLeft : 0;
}

uint64_t CRawFileReader::GetBytesLeft() const {
    return m_nDeliveredBytes > m_nLastWindowOffset ? m_nDeliveredBytes - m_nLastWindowOffset : 0;
}

bool CRawFileReader::ReadBytes(uint64_t offset, void* out, size_t length) {
    auto* dst = static_cast<uint8_t*>(out);
    const uint64_t W = kWindowSectors * uint64_t(m_nSectorSize > 0 ? m_nSectorSize : 1);
    while (length > 0) {
        const uint8_t* p = ReadAt(offset);
        if (p == nullptr) return false;
        const uint64_t toWindowEnd = W - offset % W;
        const size_t chunk = length < toWindowEnd ? length : size_t(toWindowEnd);
        std::memcpy(dst, p, chunk);
        dst += chunk;
        length -= chunk;
        if (length > 0 && __builtin_add_overflow(offset, uint64_t(chunk), &offset)) return false;
    }
    return true;
}

bool CRawFileReader::ReadByte(uint64_t offset, uint8_t& value) {
    const uint8_t* p = ReadAt(offset);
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

uint32_t CRawFileReader::ReadBigEndian32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
