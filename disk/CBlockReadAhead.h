#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "disk/CBlockStage.h"
#include "disk/CSerialDevice.h"
#include "disk/IDevice.h"

// Reads the next block of a scan on a thread of its own while the search controllers
// examine the block before it, so the disk and the examination work at the same time.
// One block ahead only: a block read further ahead has left the processor's cache by the
// time it is examined (measured slower with 2 and 4). Every read of the source, the scan
// thread's included, goes through `Source()`.
class CBlockReadAhead {
public:
    CBlockReadAhead(IDevice& source, uint32_t blockSectors, int bytesPerSector);
    // Waits for a read under way; sectors it still had to retry one by one are not read. A
    // stop asked of the source's reads (SetReadInterruption) ends that read's search.
    ~CBlockReadAhead();
    CBlockReadAhead(const CBlockReadAhead&) = delete;
    CBlockReadAhead& operator=(const CBlockReadAhead&) = delete;

    // Starts reading blocks `first`, `first` + 1, ... up to `end` (not included), in order.
    void Start(uint64_t first, uint64_t end);
    // When `block` is the next block of what was started: waits until it is read and swaps
    // its bytes into `window` (which must hold a block), handing the old window's memory over
    // for the next read, and `report` to what the read met. Otherwise stops reading ahead and
    // returns false. A read that reports the disk stopped is not followed by the next block's:
    // reading ahead stops there.
    bool Take(uint64_t block, std::unique_ptr<unsigned char[]>& window, SectorReadReport& report);

    IDevice& Source() { return m_Source; }

private:
    // The source as both threads read it; once the read-ahead stops, reads fail at once.
    class StoppingSource : public IDevice {
    public:
        StoppingSource(IDevice& source, const std::atomic<bool>& stopping) : m_Source(source), m_bStopping(stopping) {}
        bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
        // Once stopping, the sectors are zeros and counted unreadable: nobody looks at them.
        SectorReadReport ReadSectorsReporting(void* buffer, uint64_t firstSector, uint64_t count,
                                              int bytesPerSector) override;
        bool HasStoppedResponding() override { return m_Source.HasStoppedResponding(); }
        void RetryReads() override { m_Source.RetryReads(); }
        bool Reconnect() override { return m_Source.Reconnect(); }
        bool ConfirmDisk() override { return m_Source.ConfirmDisk(); }
        uint64_t GetSectorCount() override { return m_Source.GetSectorCount(); }
        bool ReadsConcurrently() override { return true; }
        bool Open() override { return true; }
        bool Close() override { return true; }

    private:
        CSerialDevice m_Source;
        const std::atomic<bool>& m_bStopping;
    };

    void ReadInto(uint64_t block);
    void ReadFrom(uint64_t block);

    std::atomic<bool> m_bStopping{false};
    StoppingSource m_Source;
    const uint32_t m_nBlockSectors;
    const size_t m_nBlockBytes;
    std::unique_ptr<unsigned char[]> m_pBuffer;  // the block being read, or read and not yet taken
    SectorReadReport m_Report;                   // what the read of m_pBuffer met
    // The block to be taken next and the end of the blocks started; touched by the scan
    // thread only, while the stage is not reading.
    uint64_t m_nNext = 0;
    uint64_t m_nEnd = 0;
    CBlockStage m_Stage;  // last: its thread starts once everything above exists
};
