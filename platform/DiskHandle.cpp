/*
 * Default checked read: a plain ReadAt that reports kNone only when all `length` bytes arrived,
 * else kUnreadable; the last flag is ignored.
 */
#include "platform/DiskHandle.h"

namespace platform {

int64_t DiskHandle::ReadAtChecked(uint64_t offset, void* buffer, size_t length, ReadFault& fault, bool) {
    const int64_t got = ReadAt(offset, buffer, length);
    fault = got >= 0 && uint64_t(got) == length ? ReadFault::kNone : ReadFault::kUnreadable;
    return got;
}

}  // namespace platform
