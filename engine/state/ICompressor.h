#pragma once
#include <cstddef>
#include <cstdint>

// A compressor stream driven the way zlib's deflate is: input and output areas set by the
// caller, one Compress call at a time. Results are zlib status codes.
class ICompressor {
public:
    virtual ~ICompressor() = default;
    // Starts a new stream at `level`; the second value is not used.
    virtual int Init(int level, int unused) = 0;
    virtual int End() = 0;
    // Compresses what fits; with `finish` set the stream is completed.
    virtual int Compress(bool finish) = 0;
    virtual void SetInput(const uint8_t* data, size_t size) = 0;
    virtual void SetOutput(uint8_t* buffer, size_t size) = 0;
    virtual uint8_t* GetNextOut() const = 0;
    virtual size_t GetAvailIn() const = 0;
    virtual size_t GetAvailOut() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetErrorText(int code) const = 0;
};
