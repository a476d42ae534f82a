#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// JPEG XL pictures stored as a bare codestream (FF 0A). The codestream has no length field:
// the size rule reads its headers and then, frame by frame up to the last, each frame's
// header and table of contents, whose section sizes give the frame's length
// (CJxlCodestream). No pixel is decoded. A codestream that reaches past the device's end,
// or whose structure breaks, is no hit.
class FileJXLAnalyser : public IRawFileAnalyser {
public:
    // More frames than this (a preview frame included) make the candidate none.
    static constexpr uint32_t kMaxFrames = 65536;

    FileJXLAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "JXL"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 0xFF; }
};
