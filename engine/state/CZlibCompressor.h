#pragma once
#include <zlib.h>

#include <memory>

#include "engine/state/ICompressor.h"

// ICompressor over a zlib deflate stream (zlib header and Adler-32 trailer).
class CZlibCompressor : public ICompressor {
public:
    CZlibCompressor();
    ~CZlibCompressor() override;
    CZlibCompressor(const CZlibCompressor&) = delete;
    CZlibCompressor& operator=(const CZlibCompressor&) = delete;

    // Z_MEM_ERROR when the stream cannot be allocated.
    int Init(int level, int unused) override;
    int End() override;
    int Compress(bool finish) override;
    void SetInput(const uint8_t* data, size_t size) override;
    void SetOutput(uint8_t* buffer, size_t size) override;
    uint8_t* GetNextOut() const override;
    size_t GetAvailIn() const override;
    size_t GetAvailOut() const override;
    const char* GetName() const override { return "zlib"; }
    const char* GetErrorText(int code) const override;

private:
    // Allocated by Init and freed by End; the areas are set on the started stream.
    std::unique_ptr<z_stream> m_pStream;
};
