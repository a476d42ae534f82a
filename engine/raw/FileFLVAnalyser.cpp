/*
 * Checks the FLV signature, then sizes the file from the header length by stepping from tag to
 * tag, with a WalkTrail letting a candidate inside an already walked tag chain skip ahead.
 */
#include "engine/raw/FileFLVAnalyser.h"

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"

namespace {

// The big-endian 24-bit data size of the tag at p.
bool ReadDataSize(CRawFileReader& reader, uint64_t p, uint64_t& size) {
    uint8_t b[3];
    // p is where a previous-tag size starts, so the tag's type is at p + 4 and its data size at p
    // + 5.
    if (!reader.ReadBytes(p + 5, b, sizeof b)) return false;
    size = uint64_t(b[0]) << 16 | uint64_t(b[1]) << 8 | b[2];
    return true;
}

}  // namespace

FileFLVAnalyser::FileFLVAnalyser() {
    m_nTypeId = int(rawtype::kFlv);
}

bool FileFLVAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const uint8_t flv[4] = {'F', 'L', 'V', 1};
    if (!ByteView(sector, kHeaderBytes).Equals(0, flv, 4)) return false;
    hit.m_nTypeId = rawtype::kFlv;
    return true;
}

bool FileFLVAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    uint32_t headerLength = 0;
    if (!reader.ReadBE32(5, headerLength)) return false;
    // A header length of 0 gives a hit of unknown size.
    if (headerLength == 0) {
        hit.m_nSize = 0;
        return true;
    }
    // The first tag follows the header and a previous-tag size; its type is not tested.
    uint64_t dataSize = 0;
    if (!ReadDataSize(reader, headerLength, dataSize)) return false;
    // Four bytes of previous-tag size, eleven of tag header and the data: a 9-byte header and 100
    // bytes of data put the next tag at 124.
    uint64_t p = uint64_t(headerLength) + 15 + dataSize;
    uint8_t state = 0;
    WalkTrail trail(reader.Memo(), CWalkMemo::kFlv, reader.DeviceOffset(0));
    for (;;) {
        trail.Visit(p, state);
        uint8_t type = 0;
        if (!reader.ReadByte(p + 4, type)) return false;
        if (type != 8 && type != 9 && type != 18) break;
        if (!ReadDataSize(reader, p, dataSize)) return false;
        p += 15 + dataSize;
    }
    hit.m_nSize = p + 4;
    return true;
}
