/*
 * Accepts a first sector whose box type, as CIsoBoxWalker reports it, is one of five ISO-family
 * types, and stores that type in the hit. The size comes from a full box walk.
 */
#include "engine/raw/FileHEIFAnalyser.h"

#include "engine/raw/CIsoBoxWalker.h"
#include "engine/raw/RawTypeIds.h"

FileHEIFAnalyser::FileHEIFAnalyser() {
    m_nTypeId = int(rawtype::kHeif);
}

bool FileHEIFAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const uint32_t type = CIsoBoxWalker::TypeOfFirstSector(sector);
    if (type != rawtype::kHeic && type != rawtype::kHeif && type != rawtype::kAvif && type != rawtype::kCr3 &&
        type != rawtype::kJxl)
        return false;
    hit.m_nTypeId = type;
    return true;
}

bool FileHEIFAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    CIsoBoxWalker walker(reader);
    // A file size no greater than the end of the first box is rejected, so a hit always has data
    // past its first box.
    if (!walker.Walk() || walker.FileSize() <= walker.FirstBoxEnd()) return false;
    hit.m_nSize = walker.FileSize();
    return true;
}
