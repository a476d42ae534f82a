#pragma once
#include <memory>
#include <string>

#include "disk/IDevice.h"
#include "platform/DiskHandle.h"

namespace platform {
struct StorageProperties;
}

// The description of one disk. Its layout (an int and five 260-byte texts) is also the
// first part of the disk identity kept in scan-state files.
struct StorageDescriptorRecord {
    int busType = 0;
    char vendor[260] = {};
    char product[260] = {};
    char revision[260] = {};
    char serialNumber[260] = {};
    char busName[260] = {};
};

// Name of a storage bus type as the device list shows it; empty for unlisted types.
const char* GetBusTypeName(int busType);
// A descriptor text as the disk reports it, cut at the first double blank, leading blanks
// skipped, at most 259 characters.
std::string TrimDescriptorText(const std::string& text);
// "vendor  product  bus", or "product  bus" when the vendor is empty or begins with '(',
// at most 49 characters.
std::string DiskDisplayName(const StorageDescriptorRecord& record);

// The sector device of one physical drive, numbered 0 to 19. Opened read-only.
class CDevice : public IDevice {
public:
    explicit CDevice(int diskNumber);
    ~CDevice() override;

    // Sectors past the end of the drive, or not delivered, are zero-filled and fail the read.
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
    // The count worked out when the drive was opened; 0 when it is not open or has no geometry.
    uint64_t GetSectorCount() override;
    bool ReadsConcurrently() override { return m_pHandle && m_pHandle->ReadsConcurrently(); }
    // Opens the drive and works out its sector count and sector size.
    bool Open() override;
    bool Close() override;

    int GetDiskNumber() const;
    int GetBytesPerSector() const { return m_nBytesPerSector; }
    bool IsOpen() const { return m_pHandle != nullptr; }
    // The description the disk reports about itself; also the base of its identity.
    bool QueryStorageDescriptor(StorageDescriptorRecord* out);
    // The disk's display text (DiskDisplayName). A disk that reports no model, such as a loop
    // device or a virtio disk, shows in the model's place the name that identifies it: a loop
    // device its backing file's name, any other disk its kernel name.
    std::string DisplayName();

protected:
    // Opens the drive's handle; tests stand a fake drive in here.
    virtual std::unique_ptr<platform::DiskHandle> OpenHandle();

private:
    // The drive's size from its geometry, its length and its capacity answers.
    uint64_t ComputeSectorCount();
    // The disk's properties from the system, with the descriptor made of them.
    bool QueryProperties(StorageDescriptorRecord& record, platform::StorageProperties& properties);

    int m_nBytesPerSector = 0;
    std::unique_ptr<platform::DiskHandle> m_pHandle;
    int m_nDiskNumber;
    uint64_t m_nSectorCount = 0;
};
