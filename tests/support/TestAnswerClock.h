#pragma once
// The wait for a drive that stopped answering (AnswerWait) on a clock of the test's own while
// the object lives: each pause moves the clock on at once, so that nothing really sleeps. A
// test may act at each pause (a drive back after a second, a Pause pressed). Clocks made one
// after another may end in any order: the sleep each put back holds what it uses.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "disk/AnswerWait.h"

class TestAnswerClock {
public:
    TestAnswerClock() {
        previous_ = answer_wait::SetSleep(
            [state = state_](std::chrono::milliseconds span, const std::function<bool()>&) {
                const auto waited = std::chrono::milliseconds(state->elapsedMs += span.count());
                ++state->pauses;
                if (state->onPause) state->onPause(waited);
            });
    }
    ~TestAnswerClock() {
        answer_wait::SetSleep(std::move(previous_));
        state_->onPause = nullptr;  // what it acts on goes with the test
    }
    TestAnswerClock(const TestAnswerClock&) = delete;
    TestAnswerClock& operator=(const TestAnswerClock&) = delete;

    // Called at every pause with the time waited in all so far; set before any read waits.
    void OnPause(std::function<void(std::chrono::milliseconds waited)> onPause) { state_->onPause = std::move(onPause); }
    std::chrono::milliseconds Waited() const { return std::chrono::milliseconds(state_->elapsedMs.load()); }
    uint64_t Pauses() const { return state_->pauses.load(); }

private:
    struct State {
        std::function<void(std::chrono::milliseconds)> onPause;
        std::atomic<int64_t> elapsedMs{0};
        std::atomic<uint64_t> pauses{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    answer_wait::Sleep previous_;
};
