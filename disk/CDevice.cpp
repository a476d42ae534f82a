#include "disk/CDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/DiskCatalog.h"

namespace {

void CopyText(char (&field)[260], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size() < sizeof field - 1 ? text.size() : sizeof field - 1);
}

// The capacity answer counts only when it lies strictly inside the geometry's last cylinder.
bool WithinOneCylinder(uint64_t value, uint64_t g, uint64_t cylinder) {
    return value > g && value - g < cylinder;
}

}  // namespace

const char* GetBusTypeName(int busType) {
    switch (busType) {
        case 1: return "SCSI Disk Device";
        case 2: return "ATAPI Bus";
        case 3: return "ATA Bus";
        case 4: return "1394 Disk Device";
        case 5: return "SSA Disk Device";
        case 6: return "FIBER Disk Device";
        case 7: return "USB Device";
        case 8: return "RAID Disk Device";
        default: return "";
    }
}

std::string TrimDescriptorText(const std::string& text) {
    std::string t = text.substr(0, text.find('\0'));
    size_t start = t.find_first_not_of(' ');
    t = start == std::string::npos ? std::string() : t.substr(start);
    size_t pair = t.find("  ");
    if (pair != std::string::npos) t.resize(pair + 1);
    if (t.size() > 259) t.resize(259);
    return t;
}

std::string DiskDisplayName(const StorageDescriptorRecord& r) {
    std::string text = (r.vendor[0] == '\0' || r.vendor[0] == '(')
                           ? std::string(r.product) + "  " + r.busName
                           : std::string(r.vendor) + "  " + r.product + "  " + r.busName;
    if (text.size() > 49) text.resize(49);
    return text;
}

CDevice::CDevice(int diskNumber) : m_nDiskNumber(diskNumber) {}

CDevice::~CDevice() = default;

std::unique_ptr<platform::DiskHandle> CDevice::OpenHandle() {
    return platform::DiskCatalog::OpenDrive(m_nDiskNumber);
}

bool CDevice::Open() {
    if (m_nDiskNumber < 0 || m_nDiskNumber >= platform::DiskCatalog::kMaxDrives) return false;
    m_pHandle.reset();
    m_nSectorCount = 0;
    m_pHandle = OpenHandle();
    if (m_pHandle == nullptr) return false;
    // Worked out once here: readers on other threads only ever read the fields.
    m_nSectorCount = ComputeSectorCount();
    return true;
}

bool CDevice::Close() {
    m_pHandle.reset();
    m_nSectorCount = 0;
    return true;
}

int CDevice::GetDiskNumber() const {
    return m_nDiskNumber >= 0 && m_nDiskNumber <= platform::DiskCatalog::kMaxDrives ? m_nDiskNumber : -1;
}

bool CDevice::ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) {
    if (s >= m_nSectorCount || !m_pHandle || bps <= 0 || n == 0) return false;
    const uint64_t within = std::min(n, m_nSectorCount - s);
    uint64_t offset = 0, bytes = 0, asked = 0;
    if (__builtin_mul_overflow(s, uint64_t(bps), &offset) || __builtin_mul_overflow(within, uint64_t(bps), &bytes) ||
        __builtin_mul_overflow(n, uint64_t(bps), &asked) || asked > SIZE_MAX)
        return false;
    const int64_t got = m_pHandle->ReadAt(offset, buffer, bytes);
    // Whatever was not delivered, past the end of the drive or cut short, reads as zeros,
    // never as the bytes the buffer held before.
    const uint64_t delivered = got > 0 ? uint64_t(got) : 0;
    std::memset(static_cast<unsigned char*>(buffer) + delivered, 0, size_t(asked - delivered));
    return within == n && delivered == bytes;
}

uint64_t CDevice::GetSectorCount() { return m_nSectorCount; }

uint64_t CDevice::ComputeSectorCount() {
    if (!m_pHandle) return 0;
    platform::DiskGeometry geometry;
    if (!m_pHandle->QueryGeometry(geometry) || geometry.bytesPerSector == 0) return 0;
    const uint64_t cylinder = uint64_t(geometry.tracksPerCylinder) * geometry.sectorsPerTrack;
    const uint64_t g = geometry.cylinders * cylinder;
    m_nBytesPerSector = int(geometry.bytesPerSector);

    uint64_t length = 0;
    if (m_pHandle->QueryLengthBytes(length) && length / geometry.bytesPerSector >= g)
        return length / geometry.bytesPerSector;
    uint64_t count = g;
    if (g < (uint64_t(1) << 32)) {
        for (int target = 0; target < 2; ++target) {
            uint64_t capacity = m_pHandle->ReadCapacity(target);
            if (WithinOneCylinder(capacity, g, cylinder)) {
                count = capacity;
                break;
            }
        }
    }
    return count;
}

bool CDevice::QueryProperties(StorageDescriptorRecord& record, platform::StorageProperties& p) {
    record = StorageDescriptorRecord{};
    if (!platform::DiskCatalog::DriveProperties(m_nDiskNumber, p)) return false;
    record.busType = p.busType;
    CopyText(record.busName, GetBusTypeName(p.busType));
    CopyText(record.product, TrimDescriptorText(p.product));
    CopyText(record.revision, TrimDescriptorText(p.revision));
    CopyText(record.vendor, TrimDescriptorText(p.vendor));
    CopyText(record.serialNumber, TrimDescriptorText(p.serial));
    return true;
}

bool CDevice::QueryStorageDescriptor(StorageDescriptorRecord* out) {
    platform::StorageProperties properties;
    return QueryProperties(*out, properties);
}

std::string CDevice::DisplayName() {
    StorageDescriptorRecord record;
    platform::StorageProperties properties;
    if (QueryProperties(record, properties) && record.product[0] == '\0') CopyText(record.product, properties.name);
    return DiskDisplayName(record);
}
