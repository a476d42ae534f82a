#pragma once
// Attaches an image file to a free loop device for the life of the object (root only).
// Name() is empty when no loop device could be attached.
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/DiskCatalog.h"
#include "platform/FileSystem.h"

class LoopDevice {
public:
    // `flags` adds loop flags such as LO_FLAGS_PARTSCAN.
    LoopDevice(const std::string& image, unsigned sectorSize, bool readOnly = true, uint32_t flags = 0) {
        // Another test process may take the free device first: ask again a few times.
        for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) Attach(image, sectorSize, readOnly, flags);
    }
    ~LoopDevice() { Detach(); }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& Name() const { return name_; }
    std::string Path() const { return "/dev/" + name_; }

private:
    void Attach(const std::string& image, unsigned sectorSize, bool readOnly, uint32_t flags) {
        int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) return;
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        ::close(control);
        if (number < 0) return;
        name_ = "loop" + std::to_string(number);
        fd_ = ::open(("/dev/" + name_).c_str(), O_RDWR | O_CLOEXEC);
        int backing = ::open(image.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        const bool attached = fd_ >= 0 && backing >= 0 && ::ioctl(fd_, LOOP_SET_FD, backing) == 0;
        if (backing >= 0) ::close(backing);
        if (!attached) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            name_.clear();
            return;
        }
        loop_info64 info {};
        std::snprintf(reinterpret_cast<char*>(info.lo_file_name), sizeof info.lo_file_name, "%s", image.c_str());
        info.lo_flags = (readOnly ? LO_FLAGS_READ_ONLY : 0) | flags;
        if (::ioctl(fd_, LOOP_SET_STATUS64, &info) != 0 || ::ioctl(fd_, LOOP_SET_BLOCK_SIZE, sectorSize) != 0)
            Detach();
    }
    // Waits until the device is let go (another program looking at it, udev say, may hold it
    // a moment longer), so that a test after this one finds the machine's disks as they were.
    void Detach() {
        if (fd_ >= 0) {
            ::ioctl(fd_, LOOP_CLR_FD, 0);
            ::close(fd_);
            fd_ = -1;
            const std::string backingFile = "/sys/block/" + name_ + "/loop/backing_file";
            for (int wait = 0; wait < 400 && !platform::ReadFirstLine(backingFile).empty(); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        name_.clear();
    }
    int fd_ = -1;
    std::string name_;
};

// Does `look` until the machine's list of disks is the same before and after it, at most
// `attempts` times; true when it was. A disk's number is its place in that list, which moves
// while other disks come or go (another program's loop devices, say).
template <typename Look>
bool LookWhileDisksStayPut(Look look, int attempts = 10) {
    const auto list = [] { return platform::DiskCatalog::ListWholeDisks(platform::DiskCatalog::SysfsBlockRoot()); };
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::vector<std::string> before = list();
        if (look() && list() == before) return true;
    }
    return false;
}
