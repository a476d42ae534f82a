#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// Windows icons and cursors. The size follows from the image directory; there is no size rule.
class FileICOAnalyser : public IRawFileAnalyser {
public:
    static constexpr uint64_t kFileLimit = 1048576;    // whole icon or cursor file
    static constexpr uint32_t kEntryLimit = 10485760;  // bytes of one image, and its offset
    static constexpr uint16_t kMaxImages = 16;

    FileICOAnalyser();
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "ICO"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 0; }
};
