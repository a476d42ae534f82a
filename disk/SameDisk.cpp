#include "disk/SameDisk.h"

#include <cstring>

#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"

namespace {

bool SameDescription(const StorageDescriptorRecord& a, const StorageDescriptorRecord& b) {
    return a.busType == b.busType && std::memcmp(a.vendor, b.vendor, sizeof a.vendor) == 0 &&
           std::memcmp(a.product, b.product, sizeof a.product) == 0 &&
           std::memcmp(a.revision, b.revision, sizeof a.revision) == 0 &&
           std::memcmp(a.serialNumber, b.serialNumber, sizeof a.serialNumber) == 0 &&
           std::memcmp(a.busName, b.busName, sizeof a.busName) == 0;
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
    return candidate.ReadsWhatWasReadFrom(known);
}

std::unique_ptr<CDevice> FindSameDisk(CDevice& known) {
    for (int number = 0; number < platform::DiskCatalog::kMaxDrives; ++number) {
        auto candidate = std::make_unique<CDevice>(number);
        if (candidate->Open() && IsSameDisk(known, *candidate)) return candidate;
    }
    return nullptr;
}
