#include "engine/raw/FileBMPAnalyser.h"

#include "engine/model/ByteView.h"
#include "engine/raw/RawTypeIds.h"

FileBMPAnalyser::FileBMPAnalyser() {
    m_nTypeId = int(rawtype::kBmp);
}

bool FileBMPAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    if (!v.Has(0, 18) || !v.Equals(0, "BM", 2) || v.U16(6) != 0 || v.U16(8) != 0) return false;
    const uint32_t fileSize = v.U32(2), headerSize = v.U32(14);
    // The known sizes of the information header that follows the file header.
    switch (headerSize) {
    case 12: case 40: case 52: case 56: case 64: case 108: case 124:
        break;
    default:
        return false;
    }
    hit.m_nTypeId = rawtype::kBmp;
    hit.m_nSize = fileSize;
    return true;
}
