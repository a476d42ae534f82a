/*
 * Checks that a hook set through SetMessagePumpHook runs from PumpMessages only on the thread that
 * set it, and that setting null removes it.
 */
#include "platform/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(MessagePumpTest, TheHookRunsOnlyOnTheThreadThatInstalledIt) {
    std::atomic<int> calls{0};
    platform::PumpMessages();  // no hook: nothing happens
    platform::SetMessagePumpHook([&] { ++calls; });
    platform::PumpMessages();
    std::thread worker([] {
        for (int i = 0; i < 10; ++i) platform::PumpMessages();
    });
    worker.join();
    // One call in all: the worker's ten pumps added none.
    EXPECT_EQ(calls.load(), 1);
    platform::SetMessagePumpHook(nullptr);
    platform::PumpMessages();
    EXPECT_EQ(calls.load(), 1);
}
