#pragma once
#include <memory>

#include "platform/CleanStretch.h"
#include "platform/DiskCalls.h"
#include "platform/DiskHandle.h"

namespace platform {

// A block device or an image file opened O_RDONLY. The program never writes to a disk it examines.
class LinuxDisk : public DiskHandle {
public:
    // Opens `path` read-only; `imageSectorSize` is the sector size used when `path`
    // is a regular file (block devices report their own). Null when it cannot be opened or
    // is neither a regular file nor a block device (a pipe is refused without waiting).
    static std::unique_ptr<LinuxDisk> Open(const std::string& path, uint32_t imageSectorSize = 512);
    // A block device of `pieceBytes` requests that asks everything of `calls`, with no
    // descriptor of its own: how tests see what a read asks of the system.
    static std::unique_ptr<LinuxDisk> OverCalls(std::unique_ptr<DiskCalls> calls, size_t pieceBytes);
    ~LinuxDisk() override;
    LinuxDisk(const LinuxDisk&) = delete;
    LinuxDisk& operator=(const LinuxDisk&) = delete;

    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override;
    // EIO and the like are an unreadable area; ENODEV, ENXIO and ENOMEDIUM a drive that is gone.
    // A read from the drive itself bypasses the system's cache (O_DIRECT on a block device).
    // Every read, either way, counts towards whether the device reads well (CleanStretch).
    int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, ReadFault& fault, bool fromDrive) override;
    bool ReadsConcurrently() const override { return true; }  // positioned reads share no file offset
    bool QueryGeometry(DiskGeometry& out) override;
    bool QueryLengthBytes(uint64_t& out) override;
    uint64_t ReadCapacity(int target) override;

private:
    LinuxDisk(std::unique_ptr<DiskCalls> calls, int fd, int directFd, bool isBlockDevice, uint32_t imageSectorSize,
              size_t aheadPiece);
    uint32_t SectorSize();
    // Reads at `offset` through `fd`, retrying interrupted reads, and partial ones unless
    // `partialFails`: a block device delivers less than asked only where it failed or ends,
    // and asked again there, the system fails the same pages again.
    int64_t ReadFully(int fd, uint64_t offset, unsigned char* out, size_t length, ReadFault& fault,
                      bool partialFails);
    // A read through the system's cache, with its pieces read ahead, whatever its length, while
    // the device reads well: after a failure, what it read ahead could fail again without
    // anyone waiting for it.
    int64_t ReadThroughCache(uint64_t offset, unsigned char* out, size_t length, ReadFault& fault);
    // Asks the system, without waiting, for the piece of aheadPiece_ bytes that holds `offset`
    // and the one after it, at multiples of their size: each piece not cached yet is one request.
    void ReadAhead(uint64_t offset);
    // The largest request the device takes, within 64 KiB to 1 MiB.
    static size_t LargestRequest(int fd);
    // A read from the drive itself: through the O_DIRECT descriptor with an aligned bounce
    // buffer, or after dropping what the system cached of the range.
    int64_t ReadFromDrive(uint64_t offset, unsigned char* out, size_t length, ReadFault& fault);

    std::unique_ptr<DiskCalls> calls_;
    int fd_;
    int directFd_;  // the same device opened O_DIRECT; -1 for image files and where refused
    bool isBlockDevice_;
    uint32_t imageSectorSize_;
    const size_t aheadPiece_;  // a piece of the read-ahead: one request; 0 for image files
    CleanStretch stretch_;     // whether the device reads well, by every read of it
};

}  // namespace platform
