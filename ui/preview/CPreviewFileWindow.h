#pragma once
#include <cstdint>
#include <memory>
#include <string>

// A file read through a window of at most 1 MiB: the whole file is never held in memory.
// Offsets are 64-bit; files above the preview's size limit are not opened.
class CPreviewFileWindow {
public:
    static constexpr uint64_t kWindowBytes = 0x100000;    // 1 MiB
    static constexpr uint64_t kMaxFileBytes = 0x6400000;  // 100 MiB

    // Opens `path`, takes its length and reads the first window. False (and nothing kept)
    // when the file cannot be read, is larger than the limit or the buffer cannot be had.
    bool LoadFile(const std::string& path);
    // Forgets the file and frees the buffer.
    void Reset();

    // The bytes [offset, offset + length) or null: from the window when they lie inside it,
    // else after reading a new window from `offset`. `length` is at most a window.
    const uint8_t* ReadWindow(uint64_t offset, uint64_t length);

    // The bytes the window holds from `offset` on, `count` of them; null when it does not
    // hold `offset`.
    const uint8_t* Held(uint64_t offset, uint64_t& count) const;

    uint64_t Size() const { return m_nSize; }
    uint64_t Capacity() const { return m_nCapacity; }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
    std::unique_ptr<uint8_t[]> m_pBuffer;
    uint64_t m_nCapacity = 0;
    uint64_t m_nSize = 0;
    uint64_t m_nStart = 0;
    uint64_t m_nEnd = 0;
};
