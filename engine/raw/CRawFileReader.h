#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/raw/CWalkMemo.h"

class IDevice;

// Reads a carving candidate by byte offset from its first byte, through a window of 1024
// consecutive sectors: window w holds the candidate's sectors 1024w .. 1024w + 1023. The
// window buffer is one sector longer than a window, and that tail is always zero.
//
// ReadAt loads the whole window and returns a pointer into it, valid until the next read
// loads another window: a caller may read from it up to one sector past the window's end.
// A window that the device ends in holds the device's last sectors and zeros after them.
//
// The field readers (ReadSpan, ReadBytes, ReadByte, ...) serve the same bytes, but load a
// window only as far as they need, in growing pieces from the piece they first read: a small
// file costs a small read, however large the window, and so does a walk that enters a window
// far from its start. A read before the loaded part loads all of the window before it.
// ReadSpan, for the long runs of bytes that a size rule searches, serves the sectors at a
// window's start that the device holds in memory (the scan's cache holds the block being
// examined, where the candidate begins) from there, loading and copying nothing: a span then
// ends where the held sectors or the window's data end. The fields that walks step through
// are few bytes each, read where the last one was: they stay in the window buffer, whose
// first pieces each candidate reuses. The device is asked once per window entered: after it
// holds other sectors, Init the reader again.
//
// The reader owns its buffer; its owner (the carving controller) keeps one reader for the
// whole scan and points it at each candidate with Init.
class CRawFileReader {
public:
    static constexpr uint64_t kWindowSectors = 1024;
    static constexpr uint64_t kNoWindow = ~uint64_t(0);
    // The sectors of the first piece a field reader loads of a window.
    static constexpr uint64_t kFirstPieceSectors = 4;

    // Points the reader at a candidate: no window loaded, sectors left 0. The sector size is
    // the scanned disk's (CDataBase's m_nBytesPerSector).
    void Init(IDevice* device, uint64_t firstSector);
    // Forgets the device and what the walks learnt of its bytes: at the start of a scan, whose
    // device may be a new one at the address of the last.
    void Forget();

    // The byte at `offset` in the loaded window, or null when nothing can be read there.
    const uint8_t* ReadAt(uint64_t offset);

    // The byte at `offset`, with `available` set to the bytes that can be read from it on
    // (at least 1, none past the window's end); null when nothing can be read there.
    const uint8_t* ReadSpan(uint64_t offset, uint64_t& available);

    // The sectors from the sector of the last offset read to the end of the window's data, when
    // that read was served from the window already loaded; right after a read that loaded a
    // window, the number of sectors loaded (1024, or fewer for a window that the device ends
    // in or that holds a bad sector). 0 when above 1024 x the sector size.
    uint64_t GetSectorsLeft() const;

    // The bytes of device data in the last read's window from that read's offset on (0 when
    // the offset lies past what the device has).
    uint64_t GetBytesLeft() const;

    // True when the device has the byte at `offset` (not a zero past the device's end).
    bool HasDataAt(uint64_t offset);

    // Checked reads of fields at candidate offsets; a field may straddle two windows. False
    // when any byte of it cannot be read.
    bool ReadBytes(uint64_t offset, void* out, size_t length);
    bool ReadByte(uint64_t offset, uint8_t& value);
    bool ReadBE16(uint64_t offset, uint16_t& value);
    bool ReadBE32(uint64_t offset, uint32_t& value);
    bool ReadLE16(uint64_t offset, uint16_t& value);
    bool ReadLE32(uint64_t offset, uint32_t& value);

    // Reads `length` bytes at `offset` straight from the device's sectors that hold them,
    // leaving the loaded window as it is: for a field far from where a walk reads (a camera
    // make), so that the walk's window is not evicted and loaded again. Past the device's end
    // (within a window that begins before it) the bytes are zeros, as ReadBytes serves them.
    bool ReadBytesAside(uint64_t offset, void* out, size_t length);
    // False when ReadBytesAside would refuse the bytes for lying where the device has no
    // window (a read error can still fail it). Reads nothing.
    bool CanReadAside(uint64_t offset, size_t length) const;

    static uint32_t ReadBigEndian32(uint32_t value);

    // The candidate's byte at `offset` as a byte offset on the device.
    uint64_t DeviceOffset(uint64_t offset) const { return m_nFirstSector * uint64_t(m_nSectorSize) + offset; }
    // What the walks of this scan have covered; kept across Init while the device and sector
    // size stay the same.
    CWalkMemo& Memo() { return m_Memo; }
    const CWalkMemo& Memo() const { return m_Memo; }

    IDevice* GetDevice() const { return m_pDevice; }
    uint64_t GetFirstSector() const { return m_nFirstSector; }
    int GetSectorSize() const { return m_nSectorSize; }
    uint64_t GetLoadedWindow() const { return m_nWindow; }

private:
    // Makes window w current (nothing of it loaded yet); false when it starts at or past the
    // device's end.
    bool EnterWindow(uint64_t w);
    // Zeros the buffer from `byte` to its end (only what is not known to be zero).
    void ZeroFrom(uint64_t byte);
    // Reads `count` sectors of the current window from its sector `sector` into the buffer.
    bool ReadInto(uint64_t sector, uint64_t count);
    // Makes the loaded part of the current window begin at or before `sector`.
    bool LoadFrom(uint64_t sector);
    // Loads the current window's sectors up to `sectors` (at most what it holds).
    bool LoadUpTo(uint64_t sectors);
    // The whole window in one read, or when that fails, the sectors that the device's sector
    // count leaves in it; false when that fails too.
    bool LoadWhole();
    // Common part of ReadAt and the span reads: makes the window of `offset` current and loads
    // it whole, or up to the sector of `offset`; null when nothing can be read there. Given
    // `heldBytes`, a sector that the device holds in memory is served from there, with
    // `heldBytes` set to the bytes held from the sector's start, and nothing is loaded.
    const uint8_t* Serve(uint64_t offset, bool whole, uint64_t* heldBytes);
    // ReadSpan, with or without serving held sectors from the device's memory.
    const uint8_t* Span(uint64_t offset, uint64_t& available, bool fromHeld);

    IDevice* m_pDevice = nullptr;
    uint64_t m_nFirstSector = 0;
    uint64_t m_nDeviceSectors = 0;  // the device's sector count when the reader was set
    int m_nSectorSize = 0;
    uint64_t m_nWindow = kNoWindow;
    uint64_t m_nWindowStart = 0;  // device sector of the current window's first sector
    uint64_t m_nHeld = 0;         // sectors of the current window that hold device data
    uint64_t m_nLoadedFrom = 0;   // the current window's sectors m_nLoadedFrom .. m_nLoaded - 1
    uint64_t m_nLoaded = 0;       // are loaded
    uint64_t m_nSectorsLeft = 0;
    uint64_t m_nLastWindowOffset = 0;  // the last read's offset within its window
    // The current window's sectors 0 .. m_nHeldSectors - 1 are in the device's memory at
    // m_pHeldData, asked for when the window was entered.
    const uint8_t* m_pHeldData = nullptr;
    uint64_t m_nHeldSectors = 0;
    std::unique_ptr<uint8_t[]> m_pBuffer;
    size_t m_nBufferBytes = 0;
    uint64_t m_nZeroFrom = 0;  // the buffer is zero from this byte to its end
    CWalkMemo m_Memo;
    std::unique_ptr<uint8_t[]> m_pAside;  // two sectors for ReadBytesAside
    uint64_t m_nAsideSector = kNoWindow;  // the first device sector it holds for this candidate
    uint64_t m_nAsideSectors = 0;         // and how many it holds from there (0, 1 or 2)
};
