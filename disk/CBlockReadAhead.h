#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "disk/CSerialDevice.h"
#include "disk/IDevice.h"

// Reads the next blocks of a scan on a thread of its own while the search controllers
// examine the block before them, so the disk and the examination work at the same time.
// At most kBlocksAhead blocks are read and not yet taken: one, since a block read further
// ahead has left the processor's cache by the time it is examined (measured slower with 2
// and 4). Every read of the source, the scan thread's included, goes through `Source()`.
class CBlockReadAhead {
public:
    static constexpr size_t kBlocksAhead = 1;

    CBlockReadAhead(IDevice& source, uint32_t blockSectors, int bytesPerSector);
    // Waits for a read under way; sectors it still had to retry one by one are not read.
    ~CBlockReadAhead();
    CBlockReadAhead(const CBlockReadAhead&) = delete;
    CBlockReadAhead& operator=(const CBlockReadAhead&) = delete;

    // Starts reading blocks `first`, `first` + 1, ... up to `end` (not included), in order.
    void Start(uint64_t first, uint64_t end);
    // When `block` is the next block of what was started: waits until it is read and swaps
    // its bytes into `window` (which must hold a block), handing the old window's memory over
    // for a later read. Otherwise stops reading ahead and returns false.
    bool Take(uint64_t block, std::unique_ptr<unsigned char[]>& window);

    IDevice& Source() { return m_Source; }

private:
    // The source as both threads read it; once the read-ahead stops, reads fail at once.
    class StoppingSource : public IDevice {
    public:
        StoppingSource(IDevice& source, const std::atomic<bool>& stopping) : m_Source(source), m_bStopping(stopping) {}
        bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
        uint64_t GetSectorCount() override { return m_Source.GetSectorCount(); }
        bool ReadsConcurrently() override { return true; }
        bool Open() override { return true; }
        bool Close() override { return true; }

    private:
        CSerialDevice m_Source;
        const std::atomic<bool>& m_bStopping;
    };

    using Buffer = std::unique_ptr<unsigned char[]>;
    struct ReadBlock {
        uint64_t block;
        Buffer bytes;
    };

    void Run();
    bool HasWork() const;
    void Stop(std::unique_lock<std::mutex>& lock);

    std::atomic<bool> m_bStopping{false};
    StoppingSource m_Source;
    const uint32_t m_nBlockSectors;
    const size_t m_nBlockBytes;

    // Changed under m_Lock only; the atomics can be looked at without it while waiting.
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Buffer> m_Free;
    std::deque<ReadBlock> m_Read;           // blocks read and not yet taken, in order
    std::atomic<size_t> m_nReadCount{0};    // m_Read's size
    std::atomic<size_t> m_nFreeCount{0};    // m_Free's size
    std::atomic<uint64_t> m_nNext{0};       // the next block to read
    std::atomic<uint64_t> m_nEnd{0};        // no block from here on is read
    uint64_t m_nExpected = ~uint64_t(0);    // the next block to hand over
    std::atomic<bool> m_bReading{false};    // the thread is reading a block
    std::thread m_Thread;                   // last: starts once everything above exists
};
