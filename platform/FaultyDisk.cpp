#include "platform/FaultyDisk.h"

#include <algorithm>
#include <thread>

namespace platform {

FaultyDisk::FaultyDisk(std::unique_ptr<DiskHandle> drive, uint32_t sectorSize)
    : drive_(std::move(drive)), sectorSize_(sectorSize != 0 ? sectorSize : 512) {}

void FaultyDisk::AddBadArea(uint64_t firstSector, uint64_t sectorCount) {
    badBytes_.emplace_back(firstSector * sectorSize_, (firstSector + sectorCount) * sectorSize_);
}

void FaultyDisk::PullAtSector(uint64_t sector, ReadFault fault) {
    pullFault_.store(int(fault));
    pullAtByte_.store(sector * sectorSize_);
}

void FaultyDisk::PullAtRead(uint64_t reads, ReadFault fault, uint64_t lastingReads) {
    pullFault_.store(int(fault));
    const uint64_t at = reads_.load() + reads;
    backAtRead_.store(lastingReads == 0 ? ~uint64_t(0) : at + lastingReads);
    pullAtRead_.store(at);
}

void FaultyDisk::Pull(ReadFault fault) { pulled_.store(int(fault)); }

void FaultyDisk::PlugBackIn() {
    pullAtByte_.store(~uint64_t(0));
    pullAtRead_.store(~uint64_t(0));
    backAtRead_.store(~uint64_t(0));
    pulled_.store(int(ReadFault::kNone));
}

uint64_t FaultyDisk::FirstBadByte(uint64_t offset, uint64_t length) const {
    uint64_t first = offset + length;
    for (const auto& area : badBytes_)
        if (area.first < offset + length && area.second > offset) first = std::min(first, std::max(area.first, offset));
    if (badPeriodBytes_ != 0) first = std::min(first, FirstPeriodicBadByte(offset));
    return first;
}

uint64_t FaultyDisk::FirstPeriodicBadByte(uint64_t offset) const {
    // The bad sector at or before `offset`, if `offset` lies within it, else the next one.
    const uint64_t before = offset / badPeriodBytes_ * badPeriodBytes_;
    if (before != 0 && offset < before + sectorSize_) return offset;
    return before + badPeriodBytes_;
}

uint64_t FaultyDisk::FailsAt(uint64_t offset, uint64_t length, bool fromDrive) const {
    if (readAheadBytes_ == 0 || fromDrive) return FirstBadByte(offset, length);
    // The cache reads whole read-ahead units: one with a bad sector in it fails the read.
    const uint64_t unitFirst = offset / readAheadBytes_ * readAheadBytes_;
    const uint64_t end = offset + length;
    const uint64_t unitEnd = (end + readAheadBytes_ - 1) / readAheadBytes_ * readAheadBytes_;
    return FirstBadByte(unitFirst, unitEnd - unitFirst) < unitEnd ? offset : end;
}

int64_t FaultyDisk::Fail(ReadFault why, ReadFault& fault, int64_t delivered) {
    ++failedReads_;
    if (const uint64_t delay = delayUs_.load()) std::this_thread::sleep_for(std::chrono::microseconds(delay));
    fault = why;
    return delivered > 0 ? delivered : -1;
}

int64_t FaultyDisk::ReadAt(uint64_t offset, void* buffer, size_t length) {
    ReadFault fault;
    return ReadAtChecked(offset, buffer, length, fault, false);
}

int64_t FaultyDisk::ReadAtChecked(uint64_t offset, void* buffer, size_t length, ReadFault& fault, bool fromDrive) {
    const uint64_t read = ++reads_;
    if (read >= backAtRead_.load()) PlugBackIn();
    if (pulled_.load() == int(ReadFault::kNone) && (offset + length > pullAtByte_.load() || read >= pullAtRead_.load()))
        pulled_.store(pullFault_.load());
    if (const int pulled = pulled_.load(); pulled != int(ReadFault::kNone)) return Fail(ReadFault(pulled), fault, 0);
    const uint64_t bad = FailsAt(offset, length, fromDrive);
    // The sectors before the bad area are delivered, as a drive reads up to its bad sector;
    // behind the system's block layer a failed read delivers nothing.
    if (readAheadBytes_ != 0 && bad < offset + length) return Fail(ReadFault::kUnreadable, fault, 0);
    const uint64_t before = bad - offset;
    int64_t got = before > 0 ? drive_->ReadAtChecked(offset, buffer, size_t(before), fault, fromDrive) : 0;
    if (got < 0 || uint64_t(got) < before || bad == offset + length) return got;
    return Fail(ReadFault::kUnreadable, fault, got);
}

}  // namespace platform
