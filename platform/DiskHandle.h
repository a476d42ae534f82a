#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The drive geometry as the disk code expects it: cylinders x tracks x sectors.
struct DiskGeometry {
    uint64_t cylinders = 0;
    uint32_t tracksPerCylinder = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;
};

// Why a read stopped short: the drive could not read what was asked (a bad sector), or
// the drive is gone (unplugged, the medium taken out) and will answer no read any more.
enum class ReadFault { kNone, kUnreadable, kGone };

// An open, read-only physical drive (or a disk-image file standing in for one).
class DiskHandle {
public:
    virtual ~DiskHandle() = default;
    // Reads up to `length` bytes at byte `offset`; returns the bytes read, or -1 on error.
    virtual int64_t ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
    // Reads as ReadAt does and sets `fault` to why fewer than `length` bytes came back
    // (kNone when all did). `fromDrive` asks that the bytes come from the drive itself, not
    // from what the system kept of an earlier read: a check that the drive still answers.
    // The default tells no reason apart: a short read is an unreadable area.
    virtual int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, ReadFault& fault, bool fromDrive);
    // True when two threads may call ReadAt at the same time.
    virtual bool ReadsConcurrently() const { return false; }
    virtual bool QueryGeometry(DiskGeometry& out) = 0;
    virtual bool QueryLengthBytes(uint64_t& out) = 0;
    // READ CAPACITY(10) of SCSI target 0 or 1: last block address + 1, or 0 when it does not answer.
    virtual uint64_t ReadCapacity(int target) = 0;
};

// Geometry made up the way disk drivers report it: 255 heads, 63 sectors a track,
// as many whole cylinders as fit.
DiskGeometry SynthesiseGeometry(uint64_t lengthBytes, uint32_t bytesPerSector);

}  // namespace platform
