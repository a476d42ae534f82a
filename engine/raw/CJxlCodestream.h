#pragma once
#include <cstdint>

class CJxlBitReader;

// The parts of a bare JPEG XL codestream that tell its length without decoding a pixel.
//
// A codestream is FF 0A, its headers (the image size, the image metadata, the transform data
// and, when the metadata asks for one, an entropy-coded ICC profile), zero bits up to a byte,
// then frames: a preview frame when the metadata announces one, then frames up to the first
// whose header says it is the last. A frame is its header, its table of contents (one byte
// size per section, optionally with an entropy-coded order of the sections) padded to a
// byte, and the sections themselves, whose bytes are only counted here.
//
// Every field is read as the format lays it out; values that no valid codestream holds
// (enum values out of range, non-finite F16 numbers, padding bits that are set, section
// counts past 65536) make the candidate none. Reads past the candidate's end fail.
struct JxlHeaders {
    uint64_t xsize = 0, ysize = 0;
    uint64_t previewXsize = 0, previewYsize = 0;
    bool preview = false;
    bool animation = false;
    bool timecodes = false;
    bool xyb = true;
    bool floatSamples = false;
    uint32_t extraChannels = 0;
};

class CJxlCodestream {
public:
    // More sections than this in one frame make the candidate none (a decoder's own limit).
    static constexpr uint64_t kMaxSections = 65536;

    // Reads the headers after the two signature bytes, up to the byte where the first frame
    // begins (the reader is left there).
    static bool ReadHeaders(CJxlBitReader& br, JxlHeaders& headers);
    // Reads the header and table of contents of the frame at the reader's position (a byte
    // start) and sets the bytes of its sections and whether it is the last frame. The reader
    // is left at the first section.
    static bool ReadFrame(CJxlBitReader& br, const JxlHeaders& headers, bool preview, uint64_t& sectionBytes,
                          bool& last);
    // A small digest of the headers that decide how frames are read: two walks over frames
    // whose digests differ never meet in the walk memo.
    static uint8_t FrameDigest(const JxlHeaders& headers);
};
