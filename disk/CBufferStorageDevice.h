#pragma once
#include <cstdlib>
#include <memory>

#include "disk/IDevice.h"

// A ring of 512-byte sectors owned by the carving controller. It holds the sectors
// first .. first + held - 1, the first of them at ring slot `position`.
class CBufferStorageDevice : public IDevice {
public:
    static constexpr uint32_t kSectorBytes = 512;
    static constexpr uint32_t kBlocks = 30;

    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
    uint64_t GetSectorCount() override { return m_nHeld; }
    bool Open() override { return true; }
    bool Close() override;

    // Sizes the ring at blockSectors x 30 sectors (allocated once, then kept) and empties it.
    void Size(uint32_t blockSectors);
    // Places the ring's contents: `held` sectors from `first`, the first at ring slot `position`.
    bool SetContents(uint64_t first, uint64_t held, uint32_t position);
    unsigned char* RingData() { return m_pRing.get(); }
    uint32_t GetCapacity() const { return m_nCapacity; }

private:
    struct FreeRing {
        void operator()(unsigned char* ring) const { std::free(ring); }
    };
    std::unique_ptr<unsigned char[], FreeRing> m_pRing;
    uint64_t m_nFirst = 0;
    uint64_t m_nHeld = 0;
    uint32_t m_nPosition = 0;
    uint32_t m_nBlockSectors = 0;
    uint32_t m_nBlocks = 0;
    uint32_t m_nCapacity = 0;
    uint32_t m_nAllocated = 0;  // sectors the ring buffer holds
    int m_bValid = 0;
};
