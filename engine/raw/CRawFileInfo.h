#pragma once
#include <cstdint>

class IRawFileAnalyser;

// One carving hit: a file of a known type that begins at the start of a device sector.
struct CRawFileInfo {
    static constexpr uint32_t kNoAnalyser = 0xFFFF;

    uint64_t m_nFirstSector = 0;  // in sectors of the scanned device's sector size
    uint64_t m_nSize = 0;         // bytes; 0 while not known
    uint32_t m_nTypeId = 0;       // carving type id
    uint32_t m_nAnalyserId = kNoAnalyser;  // type id of the analyser that accepted the header
    IRawFileAnalyser* m_pAnalyser = nullptr;  // not saved; null after a load
};

// A hit list keeps a record and a pointer to it per hit: 40 bytes in all.
static_assert(sizeof(CRawFileInfo) + sizeof(CRawFileInfo*) <= 40, "a carving hit costs at most 40 bytes");
