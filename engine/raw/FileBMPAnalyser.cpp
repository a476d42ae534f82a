#include "engine/raw/FileBMPAnalyser.h"

#include "engine/raw/ByteView.h"
#include "engine/raw/RawTypeIds.h"

FileBMPAnalyser::FileBMPAnalyser() {
    m_nTypeId = int(rawtype::kBmp);
}

bool FileBMPAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    uint16_t reserved1 = 1, reserved2 = 1;
    uint32_t fileSize = 0, headerSize = 0;
    if (!v.Equals(0, "BM", 2) || !v.LE16(6, reserved1) || !v.LE16(8, reserved2) || reserved1 != 0 || reserved2 != 0)
        return false;
    if (!v.LE32(2, fileSize) || !v.LE32(14, headerSize)) return false;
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
