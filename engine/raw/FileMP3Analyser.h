#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// MP3 files that begin with an ID3v2.3 tag: the size rule passes the tag and its padding,
// walks the MPEG audio frames and takes an ID3v1 tag behind the last frame.
class FileMP3Analyser : public IRawFileAnalyser {
public:
    static constexpr uint64_t kWalkLimit = 104857600;
    static constexpr int kMaxPadding = 512;  // zero bytes skipped after the ID3v2 tag

    FileMP3Analyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "MP3"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 'I'; }

    // The length in bytes of the frame whose 4-byte header is `h`; 0 when its bitrate or
    // sample rate is reserved or free.
    static uint32_t FrameLength(const uint8_t (&h)[4]);
};
