#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class IDevice;

// Reads a carving candidate by byte offset from its first byte, through a window of 1024
// consecutive sectors: window w holds the candidate's sectors 1024w .. 1024w + 1023. The
// window buffer is one sector longer than a window, and that tail is zero after every load.
//
// A pointer returned by ReadAt stays valid only until the next read loads another window.
// The reader owns its buffer; its owner (the carving controller) keeps one reader for the
// whole scan and sets it to each candidate with Init.
class CRawFileReader {
public:
    static constexpr uint64_t kWindowSectors = 1024;
    static constexpr uint64_t kNoWindow = ~uint64_t(0);

    // Points the reader at a candidate: no window loaded, sectors left 0. The sector size is
    // the scanned disk's (CDataBase's m_nBytesPerSector).
    void Init(IDevice* device, uint64_t firstSector);

    // The byte at `offset` in the window buffer, or null when nothing can be read there.
    const uint8_t* ReadAt(uint64_t offset);

    // The sectors from the sector of the last offset read to the end of the window's data, when
    // that read was served from the window already loaded; right after a read that loaded a
    // window, the number of sectors loaded (1024, or fewer for a window that the device ends
    // in or that holds a bad sector). 0 when above 1024 x the sector size.
    uint64_t GetSectorsLeft() const;

    // The bytes that the last successful read's window holds from that read's offset to the
    // window's end (0 when the offset lies past what the device delivered).
    uint64_t GetBytesLeft() const;

    // Checked reads of fields at candidate offsets; a field may straddle two windows. False
    // when any byte of it cannot be read.
    bool ReadBytes(uint64_t offset, void* out, size_t length);
    bool ReadByte(uint64_t offset, uint8_t& value);
    bool ReadBE16(uint64_t offset, uint16_t& value);
    bool ReadBE32(uint64_t offset, uint32_t& value);
    bool ReadLE16(uint64_t offset, uint16_t& value);
    bool ReadLE32(uint64_t offset, uint32_t& value);

    static uint32_t ReadBigEndian32(uint32_t value);

    IDevice* GetDevice() const { return m_pDevice; }
    uint64_t GetFirstSector() const { return m_nFirstSector; }
    int GetSectorSize() const { return m_nSectorSize; }
    uint64_t GetLoadedWindow() const { return m_nLoadedWindow; }

private:
    bool EnsureBuffer();
    bool LoadWindow(uint64_t window, uint64_t windowStart);

    IDevice* m_pDevice = nullptr;
    uint64_t m_nFirstSector = 0;
    uint64_t m_nSectorsLeft = 0;
    uint64_t m_nLoadedWindow = kNoWindow;
    int m_nSectorSize = 0;
    uint64_t m_nDeliveredBytes = 0;   // bytes of the current window that the device delivered
    uint64_t m_nLastWindowOffset = 0;  // the last read's offset within its window
    std::unique_ptr<uint8_t[]> m_pBuffer;
    size_t m_nBufferBytes = 0;
};
