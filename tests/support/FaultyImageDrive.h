#pragma once
// A disk image opened as physical drive 0 through the disk catalog, with a FaultyDisk in front
// of the drive: the program reads it as it reads a real disk (CDevice), and a test makes the
// drive fail as a damaged or unplugged one does. The image is the catalog's only drive while
// the object lives.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"
#include "platform/FaultyDisk.h"

class FaultyImageDrive {
public:
    // `badAreas`: the first sector and the sector count of each area the drive cannot read.
    explicit FaultyImageDrive(const std::string& imagePath,
                              std::vector<std::pair<uint64_t, uint64_t>> badAreas = {}, uint32_t sectorSize = 512) {
        platform::DiskCatalog::ClearImages();
        platform::DiskCatalog::RegisterImage(imagePath, sectorSize);
        platform::DiskCatalog::SetDriveWrapper(
            [this, badAreas, sectorSize](std::unique_ptr<platform::DiskHandle> drive, int) {
                auto faulty = std::make_unique<platform::FaultyDisk>(std::move(drive), sectorSize);
                for (const auto& [first, count] : badAreas) faulty->AddBadArea(first, count);
                disk_ = faulty.get();
                return std::unique_ptr<platform::DiskHandle>(std::move(faulty));
            });
        opened_ = device.Open();
    }
    ~FaultyImageDrive() {
        device.Close();
        platform::DiskCatalog::SetDriveWrapper(nullptr);
        platform::DiskCatalog::ClearImages();
    }
    FaultyImageDrive(const FaultyImageDrive&) = delete;
    FaultyImageDrive& operator=(const FaultyImageDrive&) = delete;

    bool Opened() const { return opened_ && disk_ != nullptr; }
    // The failing drive in front of the image (valid once opened).
    platform::FaultyDisk& Disk() { return *disk_; }

    CDevice device{0};

private:
    platform::FaultyDisk* disk_ = nullptr;
    bool opened_ = false;
};
