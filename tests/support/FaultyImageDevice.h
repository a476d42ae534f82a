#pragma once
// A disk-image file opened as a physical drive, with a failing drive (platform::FaultyDisk)
// stood in front of it, so that tests can show what reads, scans and recoveries make of
// unreadable areas and of a drive that stops answering, counted in the reads that reach it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk/CDevice.h"
#include "platform/FaultyDisk.h"
#include "platform/LinuxDisk.h"

// `bytes` written to a new temporary file, removed with the object.
class TemporaryImageFile {
public:
    explicit TemporaryImageFile(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/opr-faulty-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        path_ = name;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(fd);
        if (done != bytes.size()) {
            std::remove(path_.c_str());
            path_.clear();
        }
    }
    ~TemporaryImageFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    TemporaryImageFile(const TemporaryImageFile&) = delete;
    TemporaryImageFile& operator=(const TemporaryImageFile&) = delete;

    // Empty when the file could not be written.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// An image whose every sector differs from every other: its number in its first eight bytes,
// then a pattern of it.
inline std::vector<uint8_t> NumberedSectors(uint64_t sectors, uint32_t sectorSize) {
    std::vector<uint8_t> bytes(size_t(sectors) * sectorSize);
    for (uint64_t s = 0; s < sectors; ++s) {
        uint8_t* sector = bytes.data() + s * sectorSize;
        std::memcpy(sector, &s, sizeof s);
        for (uint32_t i = sizeof s; i < sectorSize; ++i) sector[i] = uint8_t(s * 7 + i / 64 + 1);
    }
    return bytes;
}

// The drive of an image file as CDevice opens it, behind a FaultyDisk that holds the given
// bad areas (first sector, sector count, in the drive's sectors). Each Open stands a new
// FaultyDisk in front, with nothing counted yet.
class FaultyImageDevice : public CDevice {
public:
    using Areas = std::vector<std::pair<uint64_t, uint64_t>>;

    FaultyImageDevice(std::string path, uint32_t sectorSize, Areas badAreas = {})
        : CDevice(0), path_(std::move(path)), sectorSize_(sectorSize), badAreas_(std::move(badAreas)) {}

    // The drive stood in front of the image; null before Open.
    platform::FaultyDisk* Drive() const { return drive_; }

protected:
    std::unique_ptr<platform::DiskHandle> OpenHandle() override {
        drive_ = nullptr;
        std::unique_ptr<platform::DiskHandle> image = platform::LinuxDisk::Open(path_, sectorSize_);
        if (image == nullptr) return nullptr;
        auto faulty = std::make_unique<platform::FaultyDisk>(std::move(image), sectorSize_);
        for (const auto& [first, count] : badAreas_) faulty->AddBadArea(first, count);
        drive_ = faulty.get();
        return faulty;
    }

private:
    std::string path_;
    uint32_t sectorSize_;
    Areas badAreas_;
    platform::FaultyDisk* drive_ = nullptr;
};
