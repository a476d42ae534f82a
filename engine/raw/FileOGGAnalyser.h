#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// Ogg files (Vorbis, Opus, ...): the size rule walks the pages to the last one.
class FileOGGAnalyser : public IRawFileAnalyser {
public:
    FileOGGAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "OGG"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 'O'; }
};
