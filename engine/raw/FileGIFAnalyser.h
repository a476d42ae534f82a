#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// GIF pictures, single images and animations. The size rule walks the blocks (extensions and
// images with their data sub-blocks) up to the trailer.
class FileGIFAnalyser : public IRawFileAnalyser {
public:
    // How far past an extension the next image descriptor is looked for.
    static constexpr uint64_t kDescriptorSearch = 512;
    // The block walk gives up on a candidate that has not ended this many bytes in.
    static constexpr uint64_t kWalkLimit = 104857600;

    FileGIFAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "GIF"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 'G'; }
};
