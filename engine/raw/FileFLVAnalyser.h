#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// Flash video: the size rule walks the tags (audio, video, script data) to the end of the
// last one's trailing previous-tag size.
class FileFLVAnalyser : public IRawFileAnalyser {
public:
    FileFLVAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "FLV"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 'F'; }
};
