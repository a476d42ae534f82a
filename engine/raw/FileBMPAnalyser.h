#pragma once
#include "engine/raw/IRawFileAnalyser.h"

class ByteView;

// Windows bitmaps. The size is the file-size field of the header; there is no size rule. A
// size larger than the header's width, height and bit count can need marks a false hit.
class FileBMPAnalyser : public IRawFileAnalyser {
public:
    // Colour masks that may follow the information header.
    static constexpr uint64_t kColourMaskBytes = 16;
    // What a bitmap may hold besides its headers, palette and rows (a colour profile, gaps).
    static constexpr uint64_t kSlackBytes = 65536;

    // The largest file size that the information header's picture can need: the headers, a
    // palette, colour masks and the rows uncompressed, plus the slack.
    static uint64_t LargestFileSize(const ByteView& v, uint32_t headerSize);

    FileBMPAnalyser();
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "BMP"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 'B'; }
};
