#pragma once
#include <memory>

#include "disk/CBlockReadAhead.h"
#include "disk/IDevice.h"

// A read cache of one block of sectors over a source device, used by the scan thread:
// the scan loads block i into the window and then reads block i, so every block is read
// from the disk once however many search controllers look at it.
class CStorageDeviceWithCache : public IDevice {
public:
    static constexpr uint64_t kNoBlock = ~uint64_t(0);
    static constexpr uint32_t kBlockSectors = 1000;


    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
    // As ReadSectors: the window's sectors were read when the block was loaded, and count as read.
    SectorReadReport ReadSectorsReporting(void* buffer, uint64_t firstSector, uint64_t count,
                                          int bytesPerSector) override;
    bool HasStoppedResponding() override { return m_pSource != nullptr && Source().HasStoppedResponding(); }
    void RetryReads() override {
        if (m_pSource != nullptr) Source().RetryReads();
    }
    bool Reconnect() override { return m_pSource == nullptr || Source().Reconnect(); }
    bool ConfirmDisk() override { return m_pSource == nullptr || Source().ConfirmDisk(); }
    // The loaded block's sectors, from the window.
    const unsigned char* HeldSectors(uint64_t firstSector, int bytesPerSector, uint64_t& count) override;
    uint64_t GetSectorCount() override { return m_pSource != nullptr ? Source().GetSectorCount() : 0; }
    bool Open() override { return m_pSource != nullptr; }
    bool Close() override { return m_pSource != nullptr; }

    // Sizes the window at 1000 sectors of the current sector size; the caller sets the source first.
    bool AllocateCache(IDevice* source);
    // Loads block `block` into the window; the device's last block is never loaded.
    bool LoadCacheBlock(uint64_t block);
    // Trades windows, with what they hold, with another cache of the same block and sector
    // size: a block loaded through one is then examined through the other, with no copy.
    void TradeWindows(CStorageDeviceWithCache& other);
    // From now on, loading a block starts reading the ones after it, up to `endBlock` (not
    // included), on a thread of its own (for a scan, which loads its blocks in order).
    // AllocateCache ends it. Without a thread to be had, blocks are read as they are loaded.
    void StartReadAhead(uint64_t endBlock);

    IDevice* m_pSource = nullptr;  // not owned

    uint64_t GetLoadedBlock() const { return m_nLoadedBlock; }
    // What the read of the loaded block met: its unreadable sectors, and whether the disk
    // stopped responding while it was read.
    const SectorReadReport& LoadedBlockReport() const { return m_LoadedReport; }

private:
    bool ReadThrough(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector);
    SectorReadReport ReadThroughReporting(unsigned char* buffer, uint64_t firstSector, uint64_t count,
                                          int bytesPerSector);
    // The source as this thread may read it while a read-ahead runs.
    IDevice& Source() { return m_pAhead ? m_pAhead->Source() : *m_pSource; }

    std::unique_ptr<unsigned char[]> m_pWindow;
    uint32_t m_nBlockSectors = 0;
    int m_nWindowBytesPerSector = 0;
    uint64_t m_nLoadedBlock = kNoBlock;
    SectorReadReport m_LoadedReport;
    std::unique_ptr<CBlockReadAhead> m_pAhead;
    uint64_t m_nReadAheadEnd = 0;
};
