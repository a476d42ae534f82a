#pragma once
#include "platform/DiskHandle.h"

namespace platform {

// A block device or an image file opened O_RDONLY. The program never writes to a disk it examines.
class LinuxDisk : public DiskHandle {
public:
    // Opens `path` read-only; `imageSectorSize` is the sector size used when `path`
    // is a regular file (block devices report their own). Null when it cannot be opened or
    // is neither a regular file nor a block device (a pipe is refused without waiting).
    static std::unique_ptr<LinuxDisk> Open(const std::string& path, uint32_t imageSectorSize = 512);
    ~LinuxDisk() override;
    LinuxDisk(const LinuxDisk&) = delete;
    LinuxDisk& operator=(const LinuxDisk&) = delete;

    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override;
    bool ReadsConcurrently() const override { return true; }  // positioned reads share no file offset
    bool QueryGeometry(DiskGeometry& out) override;
    bool QueryLengthBytes(uint64_t& out) override;
    uint64_t ReadCapacity(int target) override;

private:
    LinuxDisk(int fd, bool isBlockDevice, uint32_t imageSectorSize);
    uint32_t SectorSize();

    int fd_;
    bool isBlockDevice_;
    uint32_t imageSectorSize_;
};

}  // namespace platform
