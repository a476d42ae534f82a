#pragma once
#include <cstdint>
#include <mutex>

#include "disk/IDevice.h"

// A device that two threads of a scan read at once: reads pass one at a time unless the
// device reads concurrently itself. Its size is taken once, so that asking never waits for
// a read: a device keeps its size while it is scanned.
class CSerialDevice : public IDevice {
public:
    explicit CSerialDevice(IDevice& device)
        : m_Device(device), m_nSectors(device.GetSectorCount()), m_bConcurrent(device.ReadsConcurrently()) {}

    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
    SectorReadReport ReadSectorsReporting(void* buffer, uint64_t firstSector, uint64_t count,
                                          int bytesPerSector) override;
    bool HasStoppedResponding() override { return m_Device.HasStoppedResponding(); }
    void RetryReads() override { m_Device.RetryReads(); }
    bool Reconnect() override { return m_Device.Reconnect(); }
    bool ConfirmDisk() override { return m_Device.ConfirmDisk(); }
    uint64_t GetSectorCount() override { return m_nSectors; }
    bool ReadsConcurrently() override { return true; }
    bool Open() override { return true; }
    bool Close() override { return true; }
    IDevice& Device() const { return m_Device; }

private:
    IDevice& m_Device;
    const uint64_t m_nSectors;
    const bool m_bConcurrent;
    std::mutex m_Lock;
};
