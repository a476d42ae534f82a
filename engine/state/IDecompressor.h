#pragma once
#include <cstddef>
#include <cstdint>

// A decompressor stream driven the way zlib's inflate is. Results are zlib status codes.
class IDecompressor {
public:
    virtual ~IDecompressor() = default;
    virtual int Init() = 0;
    virtual void SetInput(const uint8_t* data, size_t size) = 0;
    virtual void SetOutput(uint8_t* buffer, size_t size) = 0;
    virtual size_t GetAvailOut() const = 0;
    // Inflates as much as the areas allow, in one call.
    virtual int Decompress() = 0;
    virtual int End() = 0;
    // Input bytes not consumed; a whole block leaves none.
    virtual size_t GetAvailIn() const = 0;
};
