/*
 * Runs one block's work at a time on a thread of its own. Begin stores the block and sets
 * m_bPending; Run calls m_Work outside the lock and then clears the flag; Wait returns once it is
 * clear and rethrows what the work threw. Callers wait before each Begin, since a block begun
 * during a read would be lost when that read clears the flag.
 */
#include "disk/CBlockStage.h"

#include <utility>

#include "disk/SpinThenWait.h"

CBlockStage::CBlockStage(std::function<void(uint64_t)> work)
    : m_Work(std::move(work)), m_Thread([this] { Run(); }) {}

CBlockStage::~CBlockStage() {
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        // A read under way finishes before the thread is told to stop, so m_Work never outlives
        // its block.
        SpinThenWait(lock, m_Changed, [this] { return !m_bPending.load(); });
        m_bStopping.store(true);
    }
    m_Changed.notify_all();
    m_Thread.join();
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
    SpinThenWait(lock, m_Changed, [this] { return !m_bPending.load(); });
    if (m_Failure) std::rethrow_exception(std::exchange(m_Failure, nullptr));
}

void CBlockStage::Run() {
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        SpinThenWait(lock, m_Changed, [this] { return m_bStopping.load() || m_bPending.load(); });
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
