#pragma once
// The wait for a drive that stopped answering (AnswerWait) on a clock of the test's own while
// the object lives: each pause moves the clock on at once, so that nothing really sleeps. A
// test may act at each pause (a drive back after a second, a Pause pressed).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "disk/AnswerWait.h"

class TestAnswerClock {
public:
    TestAnswerClock() {
        previous_ = answer_wait::SetSleep([this](std::chrono::milliseconds span, const std::function<bool()>&) {
            const auto now = std::chrono::milliseconds(elapsedMs_ += span.count());
            ++pauses_;
            if (onPause_) onPause_(now);
        });
    }
    ~TestAnswerClock() { answer_wait::SetSleep(std::move(previous_)); }
    TestAnswerClock(const TestAnswerClock&) = delete;
    TestAnswerClock& operator=(const TestAnswerClock&) = delete;

    // Called at every pause with the time waited in all so far; set before any read waits.
    void OnPause(std::function<void(std::chrono::milliseconds waited)> onPause) { onPause_ = std::move(onPause); }
    std::chrono::milliseconds Waited() const { return std::chrono::milliseconds(elapsedMs_.load()); }
    uint64_t Pauses() const { return pauses_.load(); }

private:
    answer_wait::Sleep previous_;
    std::function<void(std::chrono::milliseconds)> onPause_;
    std::atomic<int64_t> elapsedMs_{0};
    std::atomic<uint64_t> pauses_{0};
};
