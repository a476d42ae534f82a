#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// A thread that works on one block at a time for the scan thread, which hands it a block
// with Begin, goes on with its own share of the block before, and waits for it with Wait.
class CBlockStage {
public:
    explicit CBlockStage(std::function<void(uint64_t)> work);
    // Waits for the block under way.
    ~CBlockStage();
    CBlockStage(const CBlockStage&) = delete;
    CBlockStage& operator=(const CBlockStage&) = delete;

    // Starts the work on `block`; the work begun before must have been waited for.
    void Begin(uint64_t block);
    // Waits until the block begun last is done; what the work threw is thrown here.
    void Wait();

private:
    void Run();

    std::function<void(uint64_t)> m_Work;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    // Changed under m_Lock only; atomic so that a waiting thread can look without it.
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bPending{false};  // a block was begun and is not done
    uint64_t m_nBlock = 0;
    std::exception_ptr m_Failure;
    std::thread m_Thread;  // last: starts once everything above exists
};
