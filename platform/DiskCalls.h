#pragma once
#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace platform {

// What a LinuxDisk asks of the system to read a disk: positioned reads and advice about the
// cache. The system's own calls, or, in tests, calls that record what was asked.
class DiskCalls {
public:
    virtual ~DiskCalls() = default;
    // pread(2): the bytes read, or -1 with errno set.
    virtual ssize_t Read(int fd, void* out, size_t length, off_t offset) = 0;
    // posix_fadvise(2) over [offset, offset + length).
    virtual void Advise(int fd, off_t offset, off_t length, int advice) = 0;

    // The system's calls.
    static std::unique_ptr<DiskCalls> System();
};

}  // namespace platform
