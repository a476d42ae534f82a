/*
 * Holds the default salvaging read for devices that have no unreadable-sector memory of their own.
 * A plain read is tried first. When it fails, SectorSalvage narrows down the failed range through
 * WholeReads. ReadSectorsOrZero wraps this and reports only completeness.
 */
#include "disk/IDevice.h"

#include "disk/SectorSalvage.h"

namespace {

// A device read through its own ReadSectors, which tells no more than whether it failed.
class WholeReads : public SectorSalvage::Drive {
public:
    WholeReads(IDevice& device, int bps) : device_(device), bps_(bps) {}
    SectorSalvage::Attempt Read(unsigned char* out, uint64_t first, uint64_t count) override {
        // A read either delivers the whole range or counts as wholly unreadable. The salvage finds
        // the bad sectors by retrying smaller ranges.
        if (device_.ReadSectors(out, first, count, bps_)) return {count, SectorSalvage::Outcome::kRead};
        return {0, SectorSalvage::Outcome::kUnreadable};
    }
    // This always answers "read", so the salvage never marks this device as stopped.
    SectorSalvage::Outcome StillAnswering(uint64_t) override { return SectorSalvage::Outcome::kRead; }

private:
    IDevice& device_;
    int bps_;
};

}  // namespace

SectorReadReport IDevice::ReadSectorsReporting(void* buffer, uint64_t firstSector, uint64_t count,
                                               int bytesPerSector) {
    // An empty read, or one with a non-positive sector size, returns an empty report, which counts
    // as complete.
    if (count == 0 || bytesPerSector <= 0) return {};
    if (ReadSectors(buffer, firstSector, count, bytesPerSector)) return {};
    // Nothing remembers this device's unreadable sectors: the search stays within the range.
    WholeReads drive(*this, bytesPerSector);
    SectorSalvage salvage(drive, bytesPerSector, firstSector + count);
    return salvage.Read(static_cast<unsigned char*>(buffer), firstSector, count, SectorSalvage::Begin::kAfterFailedRead);
}

bool ReadSectorsOrZero(IDevice& device, void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector,
                       uint64_t* unreadable) {
    // Zero sectors counts as success. A non-positive sector size with sectors asked for fails
    // without any read.
    if (count == 0 || bytesPerSector <= 0) return count == 0;
    const SectorReadReport report = device.ReadSectorsReporting(buffer, firstSector, count, bytesPerSector);
    if (unreadable != nullptr) *unreadable += report.unreadable;
    return report.Complete();
}
