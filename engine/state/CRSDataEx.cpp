/*
 * Codes the section payload of the scan-state stream as blocks and decodes it back. For writing,
 * Write gathers payload in the base class's buffer, and Flush cuts it into chunks of up to
 * kBlockSize bytes. EncodeBlock turns each chunk into a 2-byte header plus either one zlib stream
 * or the raw bytes, and AppendStored takes the result. For reading, the same buffer holds stored
 * bytes fetched through ReadStored; DecodeNextBlock parses one block from it into m_block, and
 * Read serves bytes from there. ResetStream clears the block and buffer positions together with
 * the base state.
 */
#include "engine/state/CRSDataEx.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine/state/CRSException.h"
#include "engine/state/CZlibCompressor.h"
#include "engine/state/LittleEndian.h"
#include "engine/state/czlibdecompressor.h"

namespace {

// The low 12 bits hold stored length - 1, so lengths 1 to 4096 fit: a raw 4096-byte block has
// header 0x0FFF.
constexpr uint16_t kDeflatedFlag = 0x8000;
constexpr uint16_t kLengthMask = 0x0FFF;
constexpr size_t kBlockHeaderSize = 2;
// Room for a deflated chunk; deflate never grows 4096 bytes beyond this.
constexpr size_t kDeflateArea = 8190;

}  // namespace

CRSDataEx::CRSDataEx(int mode) : CRSData(mode) {}

CRSDataEx::~CRSDataEx() = default;

// The positions must be cleared here too, or a new section would serve bytes left over from the
// previous one.
void CRSDataEx::ResetStream() {
    CRSData::ResetStream();
    m_nBlockLength = 0;
    m_nBlockPos = 0;
    m_nBufferPos = 0;
}

bool CRSDataEx::Write(const void* buffer, size_t count) {
    RequireMode(kModeWrite);
    RequireSection();
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        // The copy stops where the buffer is full, and a full buffer is flushed at once. Example:
        // fill 0x7FF00 and count 0x200 gives take 0x100, a flush, then 0x100 more from offset 0.
        const size_t take = std::min(count, kBufferSize - m_nBufferFill);
        std::memcpy(m_pBuffer.get() + m_nBufferFill, in, take);
        m_nBufferFill += take;
        in += take;
        count -= take;
        if (m_nBufferFill == kBufferSize) Flush();
    }
    return true;
}

void CRSDataEx::Flush() {
    RequireMode(kModeWrite);
    if (m_nBufferFill == 0) return;
    // One block at most: the header plus kDeflateArea bytes, which also holds a raw 4096-byte
    // block.
    uint8_t out[kBlockHeaderSize + kDeflateArea];
    for (size_t done = 0; done < m_nBufferFill;) {
        // Every chunk but the last is kBlockSize bytes: 5000 buffered bytes give blocks of 4096
        // and 904.
        const size_t length = std::min(kBlockSize, m_nBufferFill - done);
        AppendStored(out, EncodeBlock(m_pBuffer.get() + done, length, out));
        done += length;
    }
    m_nBufferFill = 0;
}

size_t CRSDataEx::EncodeBlock(const uint8_t* chunk, size_t length, uint8_t* out) {
    // Made on first use and kept; each block is its own stream, started by Init and closed by End.
    if (!m_pCompressor) m_pCompressor = std::make_unique<CZlibCompressor>();
    ICompressor& z = *m_pCompressor;
    uint8_t* const area = out + kBlockHeaderSize;
    bool deflated = false;
    if (z.Init(kDeflateLevel, 0) == Z_OK) {
        z.SetInput(chunk, length);
        uint8_t* next = area;
        int rc = Z_OK;
        // Feeds deflate without finishing while input is left and the area has room; an error
        // status ends the loop.
        while (rc == Z_OK && z.GetAvailIn() > 0 && next < area + kDeflateArea) {
            z.SetOutput(next, size_t(area + kDeflateArea - next));
            rc = z.Compress(false);
            next = z.GetNextOut();
        }
        if (rc == Z_OK) {
            z.SetOutput(next, size_t(area + kDeflateArea - next));
            // Only Z_STREAM_END shows the whole stream fitted in the area.
            deflated = z.Compress(true) == Z_STREAM_END;
        }
        // Each SetOutput sets the room left from `next`, so this counts every byte written since
        // the area's start.
        const size_t compressed = kDeflateArea - z.GetAvailOut();
        z.End();
        // Deflated output is kept only when strictly shorter, so no stored block exceeds 2 + 4096
        // bytes. Example: 4096 bytes deflating to 4100 are stored raw under 0x0FFF.
        if (deflated && compressed < length) {
            // Example: 299 compressed bytes give 0x012A | 0x8000 = 0x812A.
            le::Put16(out, uint16_t((compressed - 1) | kDeflatedFlag));
            return kBlockHeaderSize + compressed;
        }
    }
    le::Put16(out, uint16_t(length - 1));
    std::memcpy(area, chunk, length);
    return kBlockHeaderSize + length;
}

void CRSDataEx::Read(void* buffer, size_t count) {
    RequireMode(kModeRead);
    RequireSection();
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // When a block runs out the next one is decoded; with no stored bytes left DecodeNextBlock
        // throws, so reading past the section's end raises an exception rather than returning
        // short.
        if (m_nBlockPos == m_nBlockLength) DecodeNextBlock();
        const size_t take = std::min(count, m_nBlockLength - m_nBlockPos);
        std::memcpy(out, m_block + m_nBlockPos, take);
        m_nBlockPos += take;
        out += take;
        count -= take;
    }
}

// Moves the unread bytes to the front, then tops up from ReadStored, which gives fewer bytes at
// the section's end.
void CRSDataEx::Refill() {
    const size_t unread = BufferedUnread();
    std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_nBufferPos, unread);
    m_nBufferPos = 0;
    m_nBufferFill = unread;
    m_nBufferFill += ReadStored(m_pBuffer.get() + unread, kBufferSize - unread);
}

// A block that the stored bytes do not hold in full, or a deflated block that is not one
// whole zlib stream of 1 to 4096 bytes, is damage: it is refused, never served as data.
void CRSDataEx::DecodeNextBlock() {
    // The smallest block is a header plus one byte, so fewer than 3 unread bytes call for a
    // refill.
    if (BufferedUnread() < kBlockHeaderSize + 1) Refill();
    if (BufferedUnread() < kBlockHeaderSize) throw CRSException(kRSErrorCutShort);
    const uint16_t header = le::Get16(m_pBuffer.get() + m_nBufferPos);
    // Example: header 0x812A occupies 2 + 0x12A + 1 = 301 bytes.
    const size_t occupied = kBlockHeaderSize + (header & kLengthMask) + 1;
    // A block can straddle the end of the buffer; after Refill moves it to the front, the buffer
    // far exceeds the 4098-byte largest block.
    if (BufferedUnread() < occupied) Refill();
    if (BufferedUnread() < occupied) throw CRSException(kRSErrorCutShort);

    const uint8_t* data = m_pBuffer.get() + m_nBufferPos + kBlockHeaderSize;
    const size_t length = occupied - kBlockHeaderSize;
    if (header & kDeflatedFlag) {
        if (!m_pDecompressor) m_pDecompressor = std::make_unique<czlibdecompressor>();
        IDecompressor& z = *m_pDecompressor;
        bool whole = z.Init() == Z_OK;
        if (whole) {
            z.SetInput(data, length);
            z.SetOutput(m_block, kBlockSize);
            // Whole only when the stream ends and uses every stored byte; trailing bytes, or
            // output needing more than 4096 bytes, fail.
            whole = z.Decompress() == Z_STREAM_END && z.GetAvailIn() == 0;
        }
        const size_t decoded = kBlockSize - z.GetAvailOut();
        z.End();
        if (!whole || decoded == 0) {
            // Cleared so that no later Read serves the stale block.
            m_nBlockLength = m_nBlockPos = 0;
            throw CRSException(kRSErrorCutShort);
        }
        m_nBlockLength = decoded;
    } else {
        std::memcpy(m_block, data, length);
        m_nBlockLength = length;
    }
    m_nBlockPos = 0;
    m_nBufferPos += occupied;
}

// Each call answers the same object, and C++ makes its first construction thread-safe.
IRSData* GetStateReader() {
    static CRSDataEx reader(CRSData::kModeRead);
    return &reader;
}

IRSData* GetStateWriter() {
    static CRSDataEx writer(CRSData::kModeWrite);
    return &writer;
}
