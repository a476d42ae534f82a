/*
 * Puts a zlib deflate stream behind ICompressor. Init frees any earlier stream, then allocates and
 * starts a new one; End and the destructor free it. Between these calls the caller sets the input
 * and output areas, calls Compress, and reads back the stream's counters. With no started stream,
 * the setters do nothing, Compress answers Z_STREAM_ERROR, and the getters answer null or zero.
 */
#include "engine/state/CZlibCompressor.h"

#include <new>

namespace {

// Areas here are a few KiB; larger sizes are clipped rather than wrapped.
uInt ClipToUInt(size_t size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uInt(size); }

}  // namespace

CZlibCompressor::CZlibCompressor() = default;

CZlibCompressor::~CZlibCompressor() { End(); }

int CZlibCompressor::Init(int level, int /*unused*/) {
    // Ending first means a second Init does not leak the previous deflate state.
    End();
    m_pStream.reset(new (std::nothrow) z_stream{});
    if (!m_pStream) return Z_MEM_ERROR;
    int rc = deflateInit(m_pStream.get(), level);
    // On failure the stream is dropped, leaving the object as though it had never been started.
    if (rc != Z_OK) m_pStream.reset();
    return rc;
}

int CZlibCompressor::End() {
    if (!m_pStream) return Z_OK;
    int rc = deflateEnd(m_pStream.get());
    // Freed even when deflateEnd reports an error, such as Z_DATA_ERROR for a stream ended before
    // it finished.
    m_pStream.reset();
    return rc;
}

int CZlibCompressor::Compress(bool finish) {
    if (!m_pStream) return Z_STREAM_ERROR;
    return deflate(m_pStream.get(), finish ? Z_FINISH : Z_NO_FLUSH);
}

void CZlibCompressor::SetInput(const uint8_t* data, size_t size) {
    if (!m_pStream) return;
    // zlib's next_in is not const; deflate only reads through it.
    m_pStream->next_in = const_cast<Bytef*>(data);
    m_pStream->avail_in = ClipToUInt(size);
}

void CZlibCompressor::SetOutput(uint8_t* buffer, size_t size) {
    if (!m_pStream) return;
    m_pStream->next_out = buffer;
    m_pStream->avail_out = ClipToUInt(size);
}

uint8_t* CZlibCompressor::GetNextOut() const { return m_pStream ? m_pStream->next_out : nullptr; }

size_t CZlibCompressor::GetAvailIn() const { return m_pStream ? m_pStream->avail_in : 0; }

size_t CZlibCompressor::GetAvailOut() const { return m_pStream ? m_pStream->avail_out : 0; }

const char* CZlibCompressor::GetErrorText(int code) const {
    switch (code) {
        case Z_STREAM_ERROR: return "invalid stream - bad call";
        case Z_DATA_ERROR: return "data error";
        case Z_MEM_ERROR: return "not enough memory";
        case Z_BUF_ERROR: return "buffer error - bad call";
        case Z_VERSION_ERROR: return "version error";
        default: return "unknown error";
    }
}
