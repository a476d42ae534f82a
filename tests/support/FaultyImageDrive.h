#pragma once
// A disk image registered as physical drive 0 of the disk catalog and opened as the program
// opens a real disk (CDevice), with a FaultyDisk in front, so that a test can make the drive
// fail as a damaged or unplugged one does and count the reads that reach it. The image is
// the catalog's only drive while the object lives. Only the openings made here stand a
// FaultyDisk in front, each a new one with nothing counted yet: any other opening of drive 0
// (the window's own list of the machine's disks, say) reads the image directly. A drive that
// stops answering is waited for on a test clock (TestAnswerClock), without sleeping.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"
#include "platform/FaultyDisk.h"
#include "support/TestAnswerClock.h"

class FaultyImageDrive {
public:
    // The first sector and the sector count of each area the drive cannot read.
    using Areas = std::vector<std::pair<uint64_t, uint64_t>>;

    // Made ready by `prepare`, when given, before the device opens the drive: a fault set there
    // (the drive's own cache, say) holds for the reads the opening makes.
    using Prepare = std::function<void(platform::FaultyDisk&)>;

    explicit FaultyImageDrive(const std::string& imagePath, Areas badAreas = {}, uint32_t sectorSize = 512,
                              const Prepare& prepare = nullptr)
        : sectorSize_(sectorSize) {
        platform::DiskCatalog::ClearImages();
        platform::DiskCatalog::RegisterImage(imagePath, sectorSize);
        disk_ = OpenBehindFaultyDisk(device, badAreas, prepare);
    }
    ~FaultyImageDrive() {
        device.Close();
        platform::DiskCatalog::ClearImages();
    }
    FaultyImageDrive(const FaultyImageDrive&) = delete;
    FaultyImageDrive& operator=(const FaultyImageDrive&) = delete;

    bool Opened() const { return disk_ != nullptr; }
    // The failing drive in front of `device` (valid once opened).
    platform::FaultyDisk& Disk() { return *disk_; }
    // The clock the reads wait for a drive that stopped answering on.
    TestAnswerClock& Clock() { return clock_; }

    // Drive 0 opened again, as a device of its own behind a new FaultyDisk that cannot read
    // `badAreas`; `disk` is set to that FaultyDisk (null when the drive could not be opened).
    std::unique_ptr<CDevice> OpenAnother(const Areas& badAreas, platform::FaultyDisk*& disk) const {
        auto another = std::make_unique<CDevice>(0);
        disk = OpenBehindFaultyDisk(*another, badAreas);
        return another;
    }

    CDevice device{0};

private:
    // Opens `target` behind a new FaultyDisk holding `badAreas`, made ready by `prepare`: that
    // FaultyDisk, or null.
    platform::FaultyDisk* OpenBehindFaultyDisk(CDevice& target, const Areas& badAreas,
                                               const Prepare& prepare = nullptr) const {
        platform::FaultyDisk* faultyDisk = nullptr;
        platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> drive, int) {
            auto faulty = std::make_unique<platform::FaultyDisk>(std::move(drive), sectorSize_);
            for (const auto& [first, count] : badAreas) faulty->AddBadArea(first, count);
            if (prepare) prepare(*faulty);
            faultyDisk = faulty.get();
            return std::unique_ptr<platform::DiskHandle>(std::move(faulty));
        });
        const bool opened = target.Open();
        platform::DiskCatalog::SetDriveWrapper(nullptr);
        return opened ? faultyDisk : nullptr;
    }

    TestAnswerClock clock_;
    uint32_t sectorSize_;
    platform::FaultyDisk* disk_ = nullptr;
};
