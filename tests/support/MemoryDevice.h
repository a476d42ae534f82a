#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "disk/IDevice.h"

// An in-memory disk for tests: `sectorCount` sectors of `sectorSize` bytes, each byte
// derived from its sector number unless the test writes its own bytes. Sectors in
// `failing` cannot be read. Every ReadSectors call is logged.
class MemoryDevice : public IDevice {
public:
    struct Read {
        uint64_t first;
        uint64_t count;
        int bytesPerSector;
        bool operator==(const Read& o) const {
            return first == o.first && count == o.count && bytesPerSector == o.bytesPerSector;
        }
    };

    MemoryDevice(uint64_t sectorCount, int sectorSize = 512);

    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
    uint64_t GetSectorCount() override { return sectorCount_; }
    bool Open() override { return true; }
    bool Close() override { return true; }

    // The byte the pattern puts at `offset` of sector `sector`.
    static uint8_t PatternByte(uint64_t sector, size_t offset);

    std::vector<uint8_t>& Bytes() { return bytes_; }
    std::set<uint64_t> failing;
    std::vector<Read> reads;

private:
    uint64_t sectorCount_;
    std::vector<uint8_t> bytes_;
};
