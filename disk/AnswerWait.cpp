/*
 * Keeps one sleep for the whole program behind a lock. SetSleep swaps it; SleepUnless copies it
 * under the lock and runs it outside, so a swap never waits for a sleep in progress. With none
 * set, a real sleep runs in 20 ms slices that each look at `stop`.
 */
#include "disk/AnswerWait.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace answer_wait {
namespace {

std::mutex& SleepLock() {
    static std::mutex lock;
    return lock;
}

Sleep& SleepInUse() {
    static Sleep sleep;
    return sleep;
}

void RealSleep(std::chrono::milliseconds span, const std::function<bool()>& stop) {
    constexpr std::chrono::milliseconds kSlice(20);
    const auto until = std::chrono::steady_clock::now() + span;
    for (;;) {
        if (stop()) return;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        // The last slice is cut to what remains: 250 ms sleeps as twelve 20 ms slices and one of
        // 10 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, until - now));
    }
}

}  // namespace

Sleep SetSleep(Sleep sleep) {
    std::lock_guard<std::mutex> guard(SleepLock());
    return std::exchange(SleepInUse(), std::move(sleep));
}

bool SleepUnless(std::chrono::milliseconds span, const std::function<bool()>& stop) {
    Sleep sleep;
    {
        std::lock_guard<std::mutex> guard(SleepLock());
        sleep = SleepInUse();
    }
    if (stop()) return false;
    if (sleep)
        sleep(span, stop);
    else
        RealSleep(span, stop);
    return !stop();
}

}  // namespace answer_wait
