#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {
class DiskHandle;
}

// What was read from one disk, kept to tell that disk again once it went away and something
// came back: its sector 0 whole, partition table included, and one sector read in each of a
// few equal stretches of the disk, one that holds more than one byte value over and over
// when the stretch delivered such a sector. Two cards in one reader look alike, and a camera
// card's sector 0 is zeros apart from its table: what the scan read further on tells them
// apart. At most 1 + kStretches sectors are kept. Fed from several reading threads at once.
class DiskFingerprint {
public:
    static constexpr uint64_t kStretches = 16;

    // Forgets what was kept: the disk now has `sectorCount` sectors of `sectorSize` bytes.
    void Reset(uint64_t sectorCount, int sectorSize);
    // Looks at `length` bytes the disk delivered from byte `offset` on, and keeps the whole
    // sectors among them that it wants.
    void Keep(uint64_t offset, const unsigned char* bytes, uint64_t length);
    // Sector 0 as it was first read; false when it has not been.
    bool FirstSector(std::vector<unsigned char>& out) const;
    // Whether `drive` is this disk, by the kept sectors read back from the drive itself and
    // not from what the system cached of it. A kept sector that reads and differs makes it
    // another disk; one that cannot be read (a weak sector of failing media) counts neither
    // way. It is this disk when none differs and enough read as kept to tell it: every one,
    // or at least half of them with one besides sector 0 that is not one byte repeated (a
    // camera card's sector 0 and its blank sectors look like any other card's). With nothing
    // kept, or nothing read back, nothing shows that a drive is this disk: false. At most one
    // read per kept sector; stops once the answer is known.
    bool ReadBackFrom(platform::DiskHandle& drive) const;
    // True when nothing is kept: nothing has been read since the last Reset.
    bool Empty() const;

private:
    struct Kept {
        uint64_t offset = 0;
        std::vector<unsigned char> bytes;  // empty: none kept
    };

    // Slot 0 holds sector 0, slot 1 + i a sector of stretch i.
    bool Settled(uint64_t slot) const { return (settled_.load(std::memory_order_acquire) >> slot) & 1u; }
    void Store(uint64_t slot, uint64_t sector, const unsigned char* bytes, bool telling);

    uint64_t sectorCount_ = 0;
    uint64_t sectorSize_ = 0;
    uint64_t stretchSectors_ = 1;
    // A slot's bit is set once it holds what it keeps for good (sector 0, or a telling sector).
    std::atomic<uint32_t> settled_{0};
    mutable std::mutex lock_;  // guards kept_
    std::vector<Kept> kept_;
};
