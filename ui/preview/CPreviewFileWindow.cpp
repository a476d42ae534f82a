#include "ui/preview/CPreviewFileWindow.h"

#include <algorithm>
#include <fstream>
#include <new>

namespace {
// Reads up to `length` bytes at `offset` of `path`; the count read, or -1 when the file
// cannot be opened or the offset not reached.
int64_t ReadAt(const std::string& path, uint64_t offset, uint8_t* buffer, uint64_t length) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return -1;
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file || static_cast<uint64_t>(file.tellg()) != offset) return -1;
    file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length));
    return file.gcount();
}
}  // namespace

bool CPreviewFileWindow::LoadFile(const std::string& path) {
    Reset();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff length = file.tellg();
    file.close();
    if (length < 0 || static_cast<uint64_t>(length) > kMaxFileBytes) return false;
    const uint64_t size = static_cast<uint64_t>(length);
    const uint64_t capacity = std::min<uint64_t>(size, kWindowBytes);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::max<uint64_t>(capacity, 1)]);
    if (!buffer) return false;
    const int64_t got = ReadAt(path, 0, buffer.get(), capacity);
    if (got < 0) return false;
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
    if (offset >= m_nStart && offset <= m_nEnd && length <= m_nEnd - offset) return m_pBuffer.get() + (offset - m_nStart);
    const int64_t got = ReadAt(m_strPath, offset, m_pBuffer.get(), m_nCapacity);
    if (got < 0) {
        m_nStart = m_nEnd = 0;
        return nullptr;
    }
    m_nStart = offset;
    m_nEnd = offset + static_cast<uint64_t>(got);
    if (static_cast<uint64_t>(got) < length) return nullptr;
    return m_pBuffer.get();
}
