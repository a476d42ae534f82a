#pragma once
#include <cstdint>

// A numbered run of whole sectors that can be read. Every reader of a disk, a partition,
// a volume or a cache goes through this interface; nothing writes through it.
class IDevice {
public:
    virtual ~IDevice() = default;
    // Fills `buffer` (at least count x bytesPerSector bytes) with `count` sectors from `firstSector`.
    // True when the device delivered them.
    virtual bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) = 0;
    virtual uint64_t GetSectorCount() = 0;
    // True when two threads may read at the same time; otherwise reads must come one at a time.
    virtual bool ReadsConcurrently() { return false; }
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    // The sector `firstSector` where the device already holds it in memory, with `count` set
    // to the sectors held from it on: the same bytes ReadSectors would deliver, without a copy.
    // Null when the device holds no such sector (the default).
    virtual const unsigned char* HeldSectors(uint64_t /*firstSector*/, int /*bytesPerSector*/, uint64_t& count) {
        count = 0;
        return nullptr;
    }
};

// Reads `count` sectors; where the device fails, reads sector by sector and zero-fills
// each sector that still cannot be read, so a failed read never hands on stale bytes.
// Returns true when every sector was read; `unreadable`, when given, grows by the number of
// sectors zero-filled.
bool ReadSectorsOrZero(IDevice& device, void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector,
                       uint64_t* unreadable = nullptr);
