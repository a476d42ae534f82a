#include "engine/raw/FileICOAnalyser.h"

#include "engine/raw/ByteView.h"
#include "engine/raw/RawTypeIds.h"

FileICOAnalyser::FileICOAnalyser() {
    m_nTypeId = int(rawtype::kIcon);
}

bool FileICOAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    uint16_t reserved = 1, kind = 0, count = 0;
    if (!v.LE16(0, reserved) || !v.LE16(2, kind) || !v.LE16(4, count)) return false;
    if (reserved != 0 || (kind != 1 && kind != 2)) return false;
    if (count < 1 || count > kMaxImages) return false;

    uint64_t size = 6;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * size_t(i);
        uint8_t width = 0, height = 0, zero = 1;
        uint16_t bitCount = 0;
        uint32_t imageBytes = 0, imageOffset = 0;
        if (!v.U8(entry, width) || !v.U8(entry + 1, height) || !v.U8(entry + 3, zero) ||
            !v.LE16(entry + 6, bitCount) || !v.LE32(entry + 8, imageBytes) || !v.LE32(entry + 12, imageOffset))
            return false;
        if (width == 0 || height == 0 || zero != 0 || bitCount > 256 || imageBytes > kEntryLimit ||
            imageOffset > kEntryLimit)
            return false;
        size += 16 + uint64_t(imageBytes);
    }
    if (size > kFileLimit) return false;
    hit.m_nTypeId = kind == 1 ? rawtype::kIcon : rawtype::kCursor;
    hit.m_nSize = size;
    return true;
}
