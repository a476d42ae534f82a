/*
 * Checks that CKeyedMutex::Lock admits one holder at a time per key: eight threads lock the same
 * key 50 times each and record the largest number seen inside at once. It then checks that a
 * different key can be locked while one key is held.
 */
#include "engine/recover/CKeyedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(KeyedMutexTest, OneHolderPerKeyOthersRunFreely) {
    CKeyedMutex mutex;
    std::atomic<int> inside{0};
    std::atomic<int> worst{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                CKeyedMutex::Lock lock(mutex, "File1f00");
                const int now = ++inside;
                if (now > worst) worst = now;
                std::this_thread::yield();
                --inside;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(worst.load(), 1);

    // A different key is not held up by a held one.
    CKeyedMutex::Lock a(mutex, "File1");
    std::atomic<bool> got{false};
    std::thread other([&] {
        CKeyedMutex::Lock b(mutex, "File2");
        got = true;
    });
    // `a` stays locked until the test ends, so this join would hang if locking "File2" had to wait
    // for "File1".
    other.join();
    EXPECT_TRUE(got);
}

}  // namespace
