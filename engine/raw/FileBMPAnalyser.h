#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// Windows bitmaps. The size is the file-size field of the header; there is no size rule.
class FileBMPAnalyser : public IRawFileAnalyser {
public:
    FileBMPAnalyser();
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "BMP"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 'B'; }
};
