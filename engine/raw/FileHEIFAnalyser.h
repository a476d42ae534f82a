#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// The still pictures of the ISO base media family, told by the brands of their `ftyp` box:
// HEIF pictures (HEIC from phones, AVIF, and HEIF of other codecs), Canon's CR3 raw files
// and JPEG XL in its container. Sized by the family's box walk (CIsoBoxWalker); a picture
// holds at least one box after its `ftyp`.
class FileHEIFAnalyser : public IRawFileAnalyser {
public:
    FileHEIFAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "HEIF"; }
    // An `ftyp` of a few brands begins with a zero byte; the JPEG XL signature box too.
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 0; }
    bool MayAcceptFifthByte(uint8_t fifthByte) const override { return fifthByte == 'f' || fifthByte == 'J'; }
};
