/*
 * Forwards each read to the wrapped device. Unless that device said at construction that it reads
 * concurrently, a mutex is held around the read, so two scan threads never run reads on it at the
 * same time.
 */
#include "disk/CSerialDevice.h"

bool CSerialDevice::ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) {
    // m_bConcurrent is fixed in the constructor, so checking it needs no lock.
    if (m_bConcurrent) return m_Device.ReadSectors(buffer, firstSector, count, bytesPerSector);
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Device.ReadSectors(buffer, firstSector, count, bytesPerSector);
}

SectorReadReport CSerialDevice::ReadSectorsReporting(void* buffer, uint64_t firstSector, uint64_t count,
                                                     int bytesPerSector) {
    if (m_bConcurrent) return m_Device.ReadSectorsReporting(buffer, firstSector, count, bytesPerSector);
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Device.ReadSectorsReporting(buffer, firstSector, count, bytesPerSector);
}
