/*
 * Converts the 36-byte section header to and from its stored form: magic at 0, section GUID at 16,
 * stored length as a 4-byte little-endian number at 32.
 */
#include "engine/state/RSSectionRecord.h"

#include <cstring>

#include "engine/state/LittleEndian.h"

void RSSectionRecord::Encode(uint8_t out[kSize]) const {
    std::memcpy(out, magic.bytes, 16);
    std::memcpy(out + 16, guid.bytes, 16);
    le::Put32(out + 32, storedLength);
}

RSSectionRecord RSSectionRecord::Decode(const uint8_t in[kSize]) {
    RSSectionRecord s;
    std::memcpy(s.magic.bytes, in, 16);
    std::memcpy(s.guid.bytes, in + 16, 16);
    s.storedLength = le::Get32(in + 32);
    return s;
}
