#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// Standard MIDI files: the header chunk, then the track chunks, walked to the last one.
class FileMIDAnalyser : public IRawFileAnalyser {
public:
    static constexpr uint64_t kWalkLimit = 104857600;

    FileMIDAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "MID"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 'M'; }
};
