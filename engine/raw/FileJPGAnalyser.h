#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// JPEG pictures: JFIF, Exif and plain files (starting with a quantisation table, an ICC
// profile, the Adobe segment or XMP). The size rule walks the markers up to the start of the
// scan, then searches the entropy-coded data for the end-of-image marker. An Exif file whose
// first directory names a camera make becomes a photo (type 30).
class FileJPGAnalyser : public IRawFileAnalyser {
public:
    // Marker walks and the end-of-image search stop this many bytes into the file.
    static constexpr uint64_t kWalkLimit = 52428800;

    FileJPGAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "JPG"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 0xFF; }
};
