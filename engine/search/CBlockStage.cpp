/*
 * Runs one worker thread that applies the given work function to a single block number at a time.
 * Begin stores the number and raises pending. Run calls the work with the lock released, keeps any
 * exception, and lowers pending. Wait returns once pending is down and rethrows the kept
 * exception.
 */
#include "engine/search/CBlockStage.h"

#include <chrono>
#include <utility>

namespace {

// How long a thread keeps looking before it sleeps: a block is read from memory or examined
// in well under this, and waking a sleeping thread costs about as much.
constexpr std::chrono::microseconds kSpinTime{500};

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

CBlockStage::CBlockStage(std::function<void(uint64_t)> work)
    : m_Work(std::move(work)), m_Thread([this] { Run(); }) {}

CBlockStage::~CBlockStage() {
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        // Waits first, because Run checks stopping before pending, so a block still pending would
        // otherwise never run.
        Await(lock, [this] { return !m_bPending.load(); });
        m_bStopping.store(true);
    }
    m_Changed.notify_all();
    m_Thread.join();
}

template <class Ready>
void CBlockStage::Await(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    // The clock is read only every 64 turns. After 500 µs the spin gives way to the condition
    // variable.
    for (unsigned turn = 1; !ready(); ++turn) {
        Relax();
        if (turn % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    lock.lock();
    // Because ready is rechecked under the lock before sleeping, a change made during the spin is
    // not missed.
    m_Changed.wait(lock, ready);
}

void CBlockStage::Begin(uint64_t block) {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_nBlock = block;
        m_bPending.store(true);
    }
    m_Changed.notify_all();
}

void CBlockStage::Wait() {
    std::unique_lock<std::mutex> lock(m_Lock);
    Await(lock, [this] { return !m_bPending.load(); });
    // The exchange clears the failure, so it is thrown only once.
    if (m_Failure) std::rethrow_exception(std::exchange(m_Failure, nullptr));
}

void CBlockStage::Run() {
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        Await(lock, [this] { return m_bStopping.load() || m_bPending.load(); });
        if (m_bStopping.load()) return;
        const uint64_t block = m_nBlock;
        lock.unlock();
        std::exception_ptr failure;
        try {
            m_Work(block);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_Failure = failure;
        m_bPending.store(false);
        m_Changed.notify_all();
    }
}
