/*
 * Keeps a file as its path plus one buffer of at most kWindowBytes that holds the file bytes
 * [m_nStart, m_nEnd). Each read reopens the file by path, seeks, reads and closes it, so no handle
 * stays open between calls. LoadFile must come first: it takes the length and fills the first
 * window. ReadWindow answers from the buffer or refills it from the asked offset, and Held only
 * reports what the buffer already holds.
 */
#include "ui/preview/CPreviewFileWindow.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>

namespace {
// The deleter lets unique_ptr close the stream on every return path of ReadAt and LengthOf.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opened without the stream's own buffer: the window is the buffer.
File OpenForReading(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

// Reads up to `length` bytes at `offset` of `path`; the count read, or -1 when the file
// cannot be opened or the offset not reached.
int64_t ReadAt(const std::string& path, uint64_t offset, uint8_t* buffer, uint64_t length) {
    const File file = OpenForReading(path);
    // fseek takes a long, so an offset beyond its range is refused before the cast.
    if (!file || offset > static_cast<uint64_t>(std::numeric_limits<long>::max())) return -1;
    if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return -1;
    // The position ftell reports must equal the asked offset, or the read counts as failed.
    if (std::ftell(file.get()) != static_cast<long>(offset)) return -1;
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(length), file.get());
    // A short count without a stream error means the end of the file and is returned as it is.
    if (got < length && std::ferror(file.get())) return -1;
    return static_cast<int64_t>(got);
}

// The file's length, or -1.
int64_t LengthOf(const std::string& path) {
    const File file = OpenForReading(path);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    return std::ftell(file.get());
}
}  // namespace

bool CPreviewFileWindow::LoadFile(const std::string& path) {
    Reset();
    const int64_t length = LengthOf(path);
    if (length < 0 || static_cast<uint64_t>(length) > kMaxFileBytes) return false;
    const uint64_t size = static_cast<uint64_t>(length);
    const uint64_t capacity = std::min<uint64_t>(size, kWindowBytes);
    // An empty file still gets a one-byte buffer, so m_pBuffer is non-null while m_nCapacity is 0;
    // nothrow turns a failed allocation into false.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::max<uint64_t>(capacity, 1)]);
    if (!buffer) return false;
    const int64_t got = ReadAt(path, 0, buffer.get(), capacity);
    if (got < 0) return false;
    // Members change only after every step has succeeded, so a failure leaves the state Reset
    // made.
    m_strPath = path;
    m_pBuffer = std::move(buffer);
    m_nCapacity = capacity;
    m_nSize = size;
    m_nStart = 0;
    m_nEnd = static_cast<uint64_t>(got);
    return true;
}

void CPreviewFileWindow::Reset() {
    m_strPath.clear();
    m_pBuffer.reset();
    m_nCapacity = m_nSize = m_nStart = m_nEnd = 0;
}

const uint8_t* CPreviewFileWindow::ReadWindow(uint64_t offset, uint64_t length) {
    if (!m_pBuffer || length > m_nCapacity) return nullptr;
    // For example, with [0, 1048576) held, offset 1048570 and length 16 leave only 6 bytes, so the
    // window is read again from 1048570.
    if (offset >= m_nStart && offset <= m_nEnd && length <= m_nEnd - offset) return m_pBuffer.get() + (offset - m_nStart);
    // A refill reads a whole capacity from `offset`, not just `length`, so later nearby reads hit
    // the buffer.
    const int64_t got = ReadAt(m_strPath, offset, m_pBuffer.get(), m_nCapacity);
    if (got < 0) {
        m_nStart = m_nEnd = 0;
        return nullptr;
    }
    m_nStart = offset;
    m_nEnd = offset + static_cast<uint64_t>(got);
    // Near the end of the file the window is still moved, but fewer bytes than asked give null.
    if (static_cast<uint64_t>(got) < length) return nullptr;
    return m_pBuffer.get();
}

const uint8_t* CPreviewFileWindow::Held(uint64_t offset, uint64_t& count) const {
    count = 0;
    if (!m_pBuffer || offset < m_nStart || offset >= m_nEnd) return nullptr;
    count = m_nEnd - offset;
    return m_pBuffer.get() + (offset - m_nStart);
}
