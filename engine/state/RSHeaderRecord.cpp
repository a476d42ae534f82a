/*
 * Converts the 124-byte file header to and from its stored form. The 16 magic bytes sit at 0, the
 * version and description length as 4-byte little-endian numbers at 16 and 20, and the 100
 * description bytes at 24.
 */
#include "engine/state/RSHeaderRecord.h"

#include <cstring>

#include "engine/state/LittleEndian.h"

RSHeaderRecord RSHeaderRecord::Fresh(uint32_t version) {
    RSHeaderRecord h;
    h.magic = GUID_RS_MAGIC;
    h.version = version;
    return h;
}

void RSHeaderRecord::Encode(uint8_t out[kSize]) const {
    std::memcpy(out, magic.bytes, 16);
    le::Put32(out + 16, version);
    le::Put32(out + 20, descriptionLength);
    std::memcpy(out + 24, description, kMaxDescription);
}

RSHeaderRecord RSHeaderRecord::Decode(const uint8_t in[kSize]) {
    RSHeaderRecord h;
    std::memcpy(h.magic.bytes, in, 16);
    h.version = le::Get32(in + 16);
    // The length is taken as stored; Decode does not compare it with 100.
    h.descriptionLength = le::Get32(in + 20);
    std::memcpy(h.description, in + 24, kMaxDescription);
    return h;
}

bool RSHeaderRecord::IsReadable() const {
    return magic == GUID_RS_MAGIC && (version == 1 || version == 2);
}
