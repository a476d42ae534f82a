/*
 * Recognises Windows icons and cursors from their 6-byte header and 16-byte directory entries in
 * the first sector alone. The size is set here as well, so no separate size walk is made.
 */
#include "engine/raw/FileICOAnalyser.h"

#include "engine/model/ByteView.h"
#include "engine/raw/RawTypeIds.h"

FileICOAnalyser::FileICOAnalyser() {
    m_nTypeId = int(rawtype::kIcon);
}

bool FileICOAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    if (!v.Has(0, 6)) return false;
    const uint16_t reserved = v.U16(0), kind = v.U16(2), count = v.U16(4);
    // Kind 1 is an icon and kind 2 a cursor; any other value rejects the sector.
    if (reserved != 0 || (kind != 1 && kind != 2)) return false;
    if (count < 1 || count > kMaxImages) return false;

    // The size is the 6-byte header plus, for each entry, 16 directory bytes and its image bytes.
    // For example, two images of 1000 and 2000 bytes give 6 + 16 + 1000 + 16 + 2000 = 3038. Image
    // offsets are range-checked but not used in the size.
    uint64_t size = 6;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * size_t(i);
        // An entry reaching past the viewed header bytes rejects the candidate.
        if (!v.Has(entry, 16)) return false;
        const uint8_t width = v.U8(entry), height = v.U8(entry + 1), zero = v.U8(entry + 3);
        const uint16_t bitCount = v.U16(entry + 6);
        const uint32_t imageBytes = v.U32(entry + 8), imageOffset = v.U32(entry + 12);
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
