// The real sleep of the wait for a drive that stopped answering: it lasts its span, and a stop
// asked meanwhile ends it within a slice. (The only test that really sleeps for it; the others
// wait on a test clock.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "disk/AnswerWait.h"

namespace {

TEST(AnswerWaitTest, TheRealSleepLastsItsSpanUnlessAStopIsAskedMeanwhile) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    const answer_wait::Sleep before = answer_wait::SetSleep(nullptr);
    std::atomic<bool> stop{false};
    const auto asked = [&] { return stop.load(); };

    Clock::time_point start = Clock::now();
    EXPECT_TRUE(answer_wait::SleepUnless(milliseconds(60), asked));
    EXPECT_GE(Clock::now() - start, milliseconds(60));

    std::thread asker([&] {
        std::this_thread::sleep_for(milliseconds(100));
        stop = true;
    });
    start = Clock::now();
    EXPECT_FALSE(answer_wait::SleepUnless(milliseconds(60000), asked));
    asker.join();
    // Within a slice of the stop; far less than the span even on a loaded machine.
    EXPECT_LT(Clock::now() - start, milliseconds(20000));

    EXPECT_FALSE(answer_wait::SleepUnless(milliseconds(60000), asked)) << "asked before: no sleep at all";
    answer_wait::SetSleep(before);
}

}  // namespace
