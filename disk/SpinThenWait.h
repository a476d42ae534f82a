#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// How long a scan thread keeps looking before it sleeps: a block is read from memory or
// examined in well under this, and waking a sleeping thread costs about as much.
constexpr std::chrono::microseconds kSpinTime{500};

// Looks again after a pause, never giving up the processor: a thread that yields to another
// program's busy thread waits for that thread's whole time slice, once for every block.
inline void RelaxWhileLooking() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits, holding `lock` again on return, until `ready`: first by looking, without the lock,
// then asleep on `changed`. `ready` must read only what can be read without the lock.
template <class Ready>
void SpinThenWait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Ready ready) {
    if (ready()) return;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (unsigned turn = 1; !ready(); ++turn) {
        RelaxWhileLooking();
        if (turn % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    lock.lock();
    changed.wait(lock, ready);
}
