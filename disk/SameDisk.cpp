#include "disk/SameDisk.h"

#include <cstring>
#include <vector>

#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"

namespace {

// The part of sector 0 that tells a disk: its first 512 bytes, the partition table excepted,
// so that a table rewritten meanwhile leaves it the same disk.
constexpr size_t kComparedBytes = 512;
constexpr size_t kTableStart = 446;
constexpr size_t kTableEnd = 510;

bool SameDescription(const StorageDescriptorRecord& a, const StorageDescriptorRecord& b) {
    return a.busType == b.busType && std::memcmp(a.vendor, b.vendor, sizeof a.vendor) == 0 &&
           std::memcmp(a.product, b.product, sizeof a.product) == 0 &&
           std::memcmp(a.revision, b.revision, sizeof a.revision) == 0 &&
           std::memcmp(a.serialNumber, b.serialNumber, sizeof a.serialNumber) == 0 &&
           std::memcmp(a.busName, b.busName, sizeof a.busName) == 0;
}

bool SameSectorZero(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() < kComparedBytes || b.size() < kComparedBytes) return false;
    return std::memcmp(a.data(), b.data(), kTableStart) == 0 &&
           std::memcmp(a.data() + kTableEnd, b.data() + kTableEnd, kComparedBytes - kTableEnd) == 0;
}

}  // namespace

bool IsSameDisk(CDevice& known, CDevice& candidate) {
    const int bps = known.GetBytesPerSector();
    if (bps <= 0 || candidate.GetBytesPerSector() != bps || candidate.GetSectorCount() != known.GetSectorCount())
        return false;
    StorageDescriptorRecord knownDescription, candidateDescription;
    if (!known.QueryStorageDescriptor(&knownDescription) || !candidate.QueryStorageDescriptor(&candidateDescription) ||
        !SameDescription(knownDescription, candidateDescription))
        return false;
    std::vector<unsigned char> knownSector, candidateSector(size_t(bps), 0);
    if (!known.FirstSectorAsRead(knownSector)) return true;
    return candidate.ReadSectors(candidateSector.data(), 0, 1, bps) && SameSectorZero(knownSector, candidateSector);
}

std::unique_ptr<CDevice> FindSameDisk(CDevice& known) {
    for (int number = 0; number < platform::DiskCatalog::kMaxDrives; ++number) {
        auto candidate = std::make_unique<CDevice>(number);
        if (candidate->Open() && IsSameDisk(known, *candidate)) return candidate;
    }
    return nullptr;
}
