#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// NOT YET BUILT: stands in the analyser list for the TIFF and camera-raw analyser and the
// video and audio analysers (3GP, FLV, MIDI, QuickTime, MP3, MP4, Ogg, Matroska) until they
// are written. It holds the place, type id and type name of the class it stands for, and
// recognises no header, so a scan finds none of these types yet.
class FilePendingAnalyser : public IRawFileAnalyser {
public:
    FilePendingAnalyser(int typeId, const char* typeName);
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return m_pTypeName; }
    bool MayAcceptFirstByte(uint8_t) const override { return false; }

private:
    const char* m_pTypeName;
};
