/*
 * Recognises Ogg streams by "OggS" at the sector start and sizes them with a chain walk that steps
 * from page to page. Each step is the page's length, read from its header and lacing table.
 */
#include "engine/raw/FileOGGAnalyser.h"

#include <cstring>

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"

namespace {

// The length of the page at p when one starts there ("OggS", version 0), else 0.
uint64_t PageLength(CRawFileReader& reader, uint64_t p) {
    uint8_t head[27];
    if (!reader.ReadBytes(p, head, sizeof head) || std::memcmp(head, "OggS", 4) != 0 || head[4] != 0) return 0;
    // Byte 26 counts the lacing bytes that follow the 27-byte header. For example, lacing 255,
    // 255, 10 gives 27 + 3 + 520 = 550.
    const uint8_t segments = head[26];
    uint8_t lacing[255];
    if (!reader.ReadBytes(p + 27, lacing, segments)) return 0;
    uint64_t length = 27 + uint64_t(segments);
    for (uint8_t i = 0; i < segments; ++i) length += lacing[i];
    return length;
}

}  // namespace

FileOGGAnalyser::FileOGGAnalyser() {
    m_nTypeId = int(rawtype::kOgg);
}

bool FileOGGAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    if (!ByteView(sector, kHeaderBytes).Equals(0, "OggS", 4)) return false;
    hit.m_nTypeId = rawtype::kOgg;
    return true;
}

bool FileOGGAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    // The walk starts at offset 0 with no upper limit.
    hit.m_nSize = WalkChain(reader.Memo(), CWalkMemo::kOgg, reader.DeviceOffset(0), 0, ~uint64_t(0),
                            [&](uint64_t p) { return PageLength(reader, p); });
    return true;
}
