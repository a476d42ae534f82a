#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// TIFF pictures and the camera-raw formats built on TIFF directories (ARW, CR2, NEF, DNG,
// PEF) or on Fujifilm's RAF container. The size rule walks the image file directories and
// takes the furthest byte that the file references; the camera make and a DNG version entry
// met on the way give the raw type.
//
// The walk's state lives in the size rule's call, so several scans may size TIFF files at
// once. Directories are untrusted: a directory met twice is not walked again, sub-directories
// nest at most kMaxDepth deep, and one file's walk reads at most kMaxDirectories directories
// and kMaxEntries entries, so a loop or a fan of shared directories ends quickly.
class FileTIFAnalyser : public IRawFileAnalyser {
public:
    static constexpr uint64_t kSizeCap = 200000000;
    static constexpr uint16_t kMaxDirectoryEntries = 512;
    static constexpr uint32_t kMaxSubDirectories = 32;  // taken from one array entry
    static constexpr uint32_t kMaxStrips = 2048;
    static constexpr uint32_t kMaxRafEntries = 10000;
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxDirectories = 64;
    static constexpr uint32_t kMaxEntries = 8192;

    FileTIFAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "TIF"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override {
        return firstByte == 'I' || firstByte == 'M' || firstByte == 'F';
    }
};
