#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "disk/IDevice.h"

// Reads the next block of a scan on a thread of its own while the search controllers
// examine the block before it, so the disk and the examination work at the same time.
// Every read of the source, the scan thread's included, goes through `Source()`, which
// lets one read through at a time.
class CBlockReadAhead {
public:
    CBlockReadAhead(IDevice& source, uint32_t blockSectors, int bytesPerSector);
    // Waits for a read under way; sectors it still had to retry one by one are not read.
    ~CBlockReadAhead();
    CBlockReadAhead(const CBlockReadAhead&) = delete;
    CBlockReadAhead& operator=(const CBlockReadAhead&) = delete;

    // Starts reading `block`, unless a block asked for before is still to be taken.
    void Request(uint64_t block);
    // When `block` is the one asked for: waits until it is read and swaps its bytes into
    // `window` (which must hold a block), handing the old window's memory over for the next
    // read. Otherwise drops what was asked for, once no read is under way, and returns false.
    bool Take(uint64_t block, std::unique_ptr<unsigned char[]>& window);

    IDevice& Source() { return m_Source; }

private:
    // The source, one read at a time unless it reads concurrently; once the read-ahead stops,
    // reads fail at once. Its size is taken once: a scan's device keeps its size, and asking
    // must not wait for a read.
    class SerialSource : public IDevice {
    public:
        SerialSource(IDevice& source, const std::atomic<bool>& stopping)
            : m_Source(source),
              m_bStopping(stopping),
              m_nSectors(source.GetSectorCount()),
              m_bConcurrent(source.ReadsConcurrently()) {}
        bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
        uint64_t GetSectorCount() override { return m_nSectors; }
        bool Open() override { return true; }
        bool Close() override { return true; }

    private:
        IDevice& m_Source;
        const std::atomic<bool>& m_bStopping;
        const uint64_t m_nSectors;
        const bool m_bConcurrent;
        std::mutex m_Lock;
    };

    static constexpr uint64_t kNone = ~uint64_t(0);

    void Run();
    // Waits, holding `lock` again on return, until `ready`: first by looking, then asleep.
    template <class Ready>
    void Await(std::unique_lock<std::mutex>& lock, Ready ready);

    std::atomic<bool> m_bStopping{false};
    SerialSource m_Source;
    const uint32_t m_nBlockSectors;
    const int m_nBytesPerSector;
    std::unique_ptr<unsigned char[]> m_pBuffer;

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    // Changed under m_Lock only; atomic so that a waiting thread can look without it.
    std::atomic<uint64_t> m_nWanted{kNone};  // the block asked for and not yet taken
    std::atomic<bool> m_bReading{false};     // the thread is reading m_nWanted
    std::atomic<bool> m_bRead{false};        // m_pBuffer holds m_nWanted
    std::thread m_Thread;        // last: starts once everything above exists
};
