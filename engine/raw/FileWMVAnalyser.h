#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/raw/IRawFileAnalyser.h"

// Matroska files (type name "MKV"): the size is the end of the Segment element that follows
// the EBML header; a segment of unknown size gives a hit of size 0.
class FileWMVAnalyser : public IRawFileAnalyser {
public:
    FileWMVAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "MKV"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 0x1A; }

    // An EBML variable-length number at `bytes`, of which `available` can be read: its length
    // (1 to 8) with `value` set, or -1.
    static int ReadEbmlNumber(const uint8_t* bytes, int64_t available, uint64_t& value);
    // An EBML string (a number n, then n bytes): the bytes used with `text` set, or -1.
    static int64_t ReadEbmlString(const uint8_t* bytes, int64_t available, std::string& text);
};
