#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// PNG pictures. The size rule walks the chunks from the end of IHDR to the end of IEND.
class FilePNGAnalyser : public IRawFileAnalyser {
public:
    // Chunk offsets and chunk lengths above this end the walk.
    static constexpr uint64_t kChunkLimit = 20971520;

    FilePNGAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "PNG"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 0x89; }
};
