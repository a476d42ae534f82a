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
    // A size beyond what the picture can need is no bitmap: a sector that merely starts "BM"
    // would otherwise claim up to 4 GiB of the disk.
    if (fileSize > LargestFileSize(v, headerSize)) return false;
    hit.m_nTypeId = rawtype::kBmp;
    hit.m_nSize = fileSize;
    return true;
}

uint64_t FileBMPAnalyser::LargestFileSize(const ByteView& v, uint32_t headerSize) {
    uint64_t width, height, bits;
    uint64_t paletteEntry = 4;
    if (headerSize == 12) {  // the OS/2 header: 16-bit sizes, 3-byte palette entries
        width = v.U16(18);
        height = v.U16(20);
        bits = v.U16(24);
        paletteEntry = 3;
    } else {  // signed 32-bit sizes; a negative height stores the rows top down
        const int64_t w = int32_t(v.U32(18)), h = int32_t(v.U32(22));
        width = uint64_t(w < 0 ? -w : w);
        height = uint64_t(h < 0 ? -h : h);
        bits = v.U16(28);
    }
    if (bits == 0 || bits > 64) bits = 64;  // compressed (JPEG or PNG inside) or unknown: be generous
    const uint64_t palette = bits <= 8 ? paletteEntry << bits : 0;
    const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    uint64_t pixels = 0;
    if (__builtin_mul_overflow(rowBytes, height, &pixels)) return ~uint64_t(0);
    return 14 + uint64_t(headerSize) + palette + kColourMaskBytes + pixels + kSlackBytes;
}
