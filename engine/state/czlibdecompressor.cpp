#include "engine/state/czlibdecompressor.h"

namespace {

uInt ClipToUInt(size_t size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uInt(size); }

}  // namespace

czlibdecompressor::czlibdecompressor() = default;

czlibdecompressor::~czlibdecompressor() { End(); }

int czlibdecompressor::Init() {
    End();
    m_stream = z_stream{};
    int rc = inflateInit2(&m_stream, 15);
    m_bStarted = rc == Z_OK;
    return rc;
}

void czlibdecompressor::SetInput(const uint8_t* data, size_t size) {
    m_stream.next_in = const_cast<Bytef*>(data);
    m_stream.avail_in = ClipToUInt(size);
}

void czlibdecompressor::SetOutput(uint8_t* buffer, size_t size) {
    m_stream.next_out = buffer;
    m_stream.avail_out = ClipToUInt(size);
}

int czlibdecompressor::Decompress() {
    if (!m_bStarted) return Z_STREAM_ERROR;
    // The whole block is in the input and its output fits the area, or the block is bad.
    return inflate(&m_stream, Z_FINISH);
}

int czlibdecompressor::End() {
    if (!m_bStarted) return Z_OK;
    m_bStarted = false;
    return inflateEnd(&m_stream);
}
