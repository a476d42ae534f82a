/*
 * A decompressor over one zlib inflate stream. Init starts it, SetInput and SetOutput point it at
 * the caller's buffers, Decompress finishes in one call, and End releases it.
 */
#pragma once
#include <zlib.h>

#include "engine/state/IDecompressor.h"

// IDecompressor over a zlib inflate stream (zlib header, 15-bit window).
class czlibdecompressor : public IDecompressor {
public:
    czlibdecompressor();
    ~czlibdecompressor() override;
    // Copying is refused because two copies of one z_stream would both end the same zlib state.
    czlibdecompressor(const czlibdecompressor&) = delete;
    czlibdecompressor& operator=(const czlibdecompressor&) = delete;

    int Init() override;
    void SetInput(const uint8_t* data, size_t size) override;
    void SetOutput(uint8_t* buffer, size_t size) override;
    size_t GetAvailOut() const override { return m_stream.avail_out; }
    int Decompress() override;
    int End() override;
    size_t GetAvailIn() const override { return m_stream.avail_in; }

private:
    z_stream m_stream{};
    bool m_bStarted = false;
};
