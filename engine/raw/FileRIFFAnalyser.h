#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// RIFF files: WebP pictures, AVI videos and WAV sounds. One analyser serves the three, as
// they share the layout; the form type decides the hit's type.
//
// Layout (little-endian):
//   0   4  "RIFF"
//   4   4  size: the bytes after this field (the form type and the chunks)
//   8   4  form type: "WEBP", "AVI " or "WAVE"
//   12     chunks to the form's end, each: id (4 printable ASCII characters), size (4),
//          data (size bytes), then a pad byte when size is odd
// A WebP begins with its "VP8 " (lossy), "VP8L" (lossless) or "VP8X" (extended) chunk; an
// AVI with its header list, "LIST" .. "hdrl". An AVI longer than about 1 GiB goes on in
// further forms of type "AVIX", each right after the one before it.
//
// The size rule: the RIFF size gives the file's length (8 + size; a form of odd size is not
// followed by a pad byte in the files that writers make), and the chunks inside must add up
// to it. When they do not (a chunk that runs past the form's end, an id that is not one, the
// device ending first), the file is not taken whole: what the chunks vouch for is carved,
// up to the end of the last chunk that fits, when that holds the file's content (the image,
// the movie list or the sound data); otherwise the candidate is no hit. For an AVI, every
// "AVIX" form that follows whole adds to the length; one that is not whole (or holds more
// than 16 chunks, where writers put a movie list and little else) ends the file after the
// chunks of it that fit.
class FileRIFFAnalyser : public IRawFileAnalyser {
public:
    FileRIFFAnalyser();
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) override;
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return "RIFF"; }
    bool MayAcceptFirstByte(uint8_t firstByte) const override { return firstByte == 'R'; }
};
