#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace platform {

// A FILETIME value (100-ns ticks since 1601-01-01 UTC) as a time of the system; 0 gives
// UTIME_OMIT, which leaves that time as it is.
inline struct timespec TimespecFromFileTime(uint64_t fileTime) {
    constexpr int64_t kTicksPerSecond = 10000000;
    constexpr int64_t kTicksFrom1601To1970 = 116444736000000000LL;
    struct timespec ts {};
    if (fileTime == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    // Ticks beyond INT64_MAX are not real times; clamp rather than wrap.
    const int64_t ticks = fileTime > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(fileTime);
    const int64_t rel = ticks - kTicksFrom1601To1970;
    int64_t seconds = rel / kTicksPerSecond;
    int64_t rest = rel % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        seconds -= 1;
    }
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

}  // namespace platform
