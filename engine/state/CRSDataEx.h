#pragma once
#include <memory>

#include "engine/state/CRSData.h"

class ICompressor;
class IDecompressor;

// The scan-state stream with block-coded payloads: the payload is cut into blocks of at
// most 4096 bytes, each stored as one zlib stream when that is shorter, else as is.
// Each block has a 2-byte header: bit 15 set for a deflated block, the low 12 bits its
// stored length - 1.
class CRSDataEx : public CRSData {
public:
    static constexpr size_t kBlockSize = 4096;
    static constexpr int kDeflateLevel = 5;

    explicit CRSDataEx(int mode);
    ~CRSDataEx() override;

    void Read(void* buffer, size_t count) override;
    bool Write(const void* buffer, size_t count) override;
    void Flush() override;

protected:
    void ResetStream() override;

private:
    // Codes one chunk into `out` (header and data); answers the bytes to store.
    size_t EncodeBlock(const uint8_t* chunk, size_t length, uint8_t* out);
    void DecodeNextBlock();
    void Refill();
    size_t BufferedUnread() const { return m_nBufferFill - m_nBufferPos; }

    std::unique_ptr<ICompressor> m_pCompressor;
    std::unique_ptr<IDecompressor> m_pDecompressor;
    uint8_t m_block[kBlockSize];  // the decoded block being served
    size_t m_nBlockLength = 0;
    size_t m_nBlockPos = 0;
    size_t m_nBufferPos = 0;  // reading: the next stored byte in the buffer
};

// The process-wide streams, built on first use: the reader (loads) and the writer (saves).
// They are separate objects, so a background save and a load never share any state.
IRSData* GetStateReader();
IRSData* GetStateWriter();
