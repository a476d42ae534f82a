/*
 * Three analysers that share one pattern: the header test asks CIsoBoxWalker which type the first
 * sector belongs to, and the size rule walks the boxes through the reader. They differ in what
 * they accept as a size.
 */
#include "engine/raw/FileBoxAnalysers.h"

#include "engine/model/ByteView.h"
#include "engine/raw/CIsoBoxWalker.h"
#include "engine/raw/RawTypeIds.h"

File3GPAnalyser::File3GPAnalyser() {
    m_nTypeId = int(rawtype::k3gp);
}

bool File3GPAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    if (CIsoBoxWalker::TypeOfFirstSector(sector) != rawtype::k3gp) return false;
    hit.m_nTypeId = rawtype::k3gp;
    return true;
}

bool File3GPAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    CIsoBoxWalker walker(reader);
    // A failed walk or a size under 4000 bytes rejects the hit.
    if (!walker.Walk() || walker.FileSize() < kMinimumSize) return false;
    hit.m_nSize = walker.FileSize();
    return true;
}

FileMP4Analyser::FileMP4Analyser() {
    m_nTypeId = int(rawtype::kMp4);
}

bool FileMP4Analyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    if (CIsoBoxWalker::TypeOfFirstSector(sector) != rawtype::kMp4) return false;
    hit.m_nTypeId = rawtype::kMp4;
    return true;
}

bool FileMP4Analyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    CIsoBoxWalker walker(reader);
    if (!walker.Walk()) return false;
    // MP4 takes whatever size the walk gives, however small.
    hit.m_nSize = walker.FileSize();
    return true;
}

FileMOVAnalyser::FileMOVAnalyser() {
    m_nTypeId = int(rawtype::kMov);
}

bool FileMOVAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    // Besides its own brands, a sector whose bytes 4 to 7 read mdat or moov is taken as a movie.
    if (CIsoBoxWalker::TypeOfFirstSector(sector) != rawtype::kMov && !v.Equals(4, "mdat", 4) && !v.Equals(4, "moov", 4))
        return false;
    hit.m_nTypeId = rawtype::kMov;
    return true;
}

bool FileMOVAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    // A movie whose first atom cannot be measured is a hit of unknown size.
    CIsoBoxWalker walker(reader);
    hit.m_nSize = walker.Walk() ? walker.FileSize() : 0;
    return true;
}
