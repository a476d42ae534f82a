/*
 * Production DiskCalls: each request goes straight to pread or posix_fadvise, and System() hands
 * out a new instance on every call.
 */
#include "platform/DiskCalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

class SystemCalls : public DiskCalls {
public:
    ssize_t Read(int fd, void* out, size_t length, off_t offset) override { return ::pread(fd, out, length, offset); }
    // The result is dropped, since the advice is only a hint to the cache.
    void Advise(int fd, off_t offset, off_t length, int advice) override {
        ::posix_fadvise(fd, offset, length, advice);
    }
};

}  // namespace

std::unique_ptr<DiskCalls> DiskCalls::System() { return std::make_unique<SystemCalls>(); }

}  // namespace platform
