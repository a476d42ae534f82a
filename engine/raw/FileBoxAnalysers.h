#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// The ISO base media family: 3GP and MP4 files, sized by one walk over their top-level
// boxes, and QuickTime movies, sized by a walk over their atoms. Every sector that the MP4
// test accepts is also a QuickTime start, and the QuickTime analyser comes first in the list.
class File3GPAnalyser : public IRawFileAnalyser {
public:
    static constexpr uint64_t kWalkLimit = 104857600;  // no box is looked for further on
    static constexpr int kMaxBoxes = 500;              // after the first
    static constexpr int32_t kMinimumSize = 4000;

    File3GPAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "3GP"; }
    bool MayAcceptFifthByte(uint8_t fifthByte) const override { return fifthByte == 'f'; }

    // The box walk that 3GP and MP4 share.
    static bool SizeByBoxes(CRawFileInfo& hit, CRawFileReader& reader);
};

class FileMP4Analyser : public IRawFileAnalyser {
public:
    FileMP4Analyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "MP4"; }
    bool MayAcceptFifthByte(uint8_t fifthByte) const override { return fifthByte == 'f'; }
};

class FileMOVAnalyser : public IRawFileAnalyser {
public:
    static constexpr uint64_t kWalkLimit = 104857600;

    FileMOVAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "MOV"; }
    bool MayAcceptFifthByte(uint8_t fifthByte) const override { return fifthByte == 'f' || fifthByte == 'm'; }
};
