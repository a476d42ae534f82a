#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/raw/CRawFileInfo.h"

class CRawFileReader;

// One carved file type. The carving controller asks the header test of each analyser in the
// fixed list order whether a sector begins a file of its type; the first that accepts then
// walks the candidate with its size rule.
//
// Header tests look only at the sector in memory and may be called from several threads at
// once (the scan and the recovery writer's content check): they keep no state.
class IRawFileAnalyser {
public:
    // Every sector handed to a header test holds at least this many bytes; no header test
    // looks further.
    static constexpr size_t kHeaderBytes = 512;

    virtual ~IRawFileAnalyser() = default;

    // Walks the candidate that starts at the hit's first sector, read through `reader` (set
    // to that sector), and sets the hit's size in bytes (some types also refine the type id).
    // False when the candidate is not a file of this type after all. The default keeps the
    // size the header test gave.
    virtual bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader);

    // Tests the first bytes of a sector (kHeaderBytes of them can be read). On success sets
    // the hit's type id, and its size when the header alone tells it. A test that rejects
    // leaves the hit as it was.
    virtual bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) = 0;

    virtual const char* GetTypeName() const = 0;

    // False when no sector beginning with `firstByte` can pass the header test. The carving
    // controller skips such analysers without asking; an analyser that does not know says true.
    virtual bool MayAcceptFirstByte(uint8_t firstByte) const;
    // The same for the byte at offset 4, where the box formats keep their first box's type.
    virtual bool MayAcceptFifthByte(uint8_t fifthByte) const;

    int m_nTypeId = -1;
};
