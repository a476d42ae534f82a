#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// The videos of the ISO base media family: 3GP, MP4 and QuickTime movies, each told by the
// brands of its `ftyp` box and sized by the family's one box walk (CIsoBoxWalker). The
// QuickTime analyser also takes movies that begin with their `moov` or `mdat` atom, and the
// `ftyp` brands that no other analyser of the family claims. The family's still pictures
// are FileHEIFAnalyser's. MP4 files, which the QuickTime analyser took before it took only
// its own brands, are carved as they were then, however short.
class File3GPAnalyser : public IRawFileAnalyser {
public:
    static constexpr uint64_t kMinimumSize = 4000;  // shorter 3GP files are not carved

    File3GPAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "3GP"; }
    bool MayAcceptFifthByte(uint8_t fifthByte) const override { return fifthByte == 'f'; }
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
    FileMOVAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "MOV"; }
    bool MayAcceptFifthByte(uint8_t fifthByte) const override { return fifthByte == 'f' || fifthByte == 'm'; }
};
