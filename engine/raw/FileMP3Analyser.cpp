#include "engine/raw/FileMP3Analyser.h"

#include <cstring>

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"

namespace {

// Bitrates in kbit/s by MPEG-1 layer I, II, III, then MPEG-2 (and 2.5) layer I, then
// MPEG-2 layers II and III; index 0 (free) and 15 (bad) give 0.
const uint16_t kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Sample rates in Hz by version bits (0 MPEG 2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1).
const uint32_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

bool IsFrameSync(const uint8_t* b) { return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0; }

bool SyncAt(CRawFileReader& reader, uint64_t p, bool& sync) {
    uint8_t b[2];
    if (!reader.ReadBytes(p, b, sizeof b)) return false;
    sync = IsFrameSync(b);
    return true;
}

}  // namespace

FileMP3Analyser::FileMP3Analyser() {
    m_nTypeId = int(rawtype::kMp3);
}

bool FileMP3Analyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    if (!ByteView(sector, kHeaderBytes).Equals(0, "ID3", 3)) return false;
    hit.m_nTypeId = rawtype::kMp3;
    return true;
}

uint32_t FileMP3Analyser::FrameLength(const uint8_t (&h)[4]) {
    const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 0) return 0;
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);  // layer bits: 3 is layer I
    const uint32_t bitrate = kBitrates[table][bitrateIndex], rate = kSampleRates[version][rateIndex];
    if (bitrate == 0 || rate == 0) return 0;
    switch (layer) {
    case 3: return (12000 * bitrate / rate + uint32_t(padding)) * 4;    // layer I
    case 2: return 144000 * bitrate / rate + uint32_t(padding);         // layer II
    default: return (mpeg1 ? 144000 : 72000) * bitrate / rate + uint32_t(padding);  // layer III
    }
}

bool FileMP3Analyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    uint8_t tag[10];
    if (!reader.ReadBytes(0, tag, sizeof tag) || tag[3] != 3) return false;
    uint64_t tagSize = 0;
    for (int i = 6; i < 10; ++i) {
        if (tag[i] >= 0x80) return false;
        tagSize = tagSize << 7 | tag[i];
    }
    uint64_t p = 10 + tagSize;
    for (int skipped = 0;; ++skipped) {
        uint8_t b = 0;
        if (!reader.ReadByte(p, b)) return false;
        if (b != 0 || skipped == kMaxPadding) break;
        ++p;
    }

    bool started = false, sync = false;
    if (!SyncAt(reader, p, sync)) return false;
    uint8_t state = 0;
    WalkTrail trail(reader.Memo(), CWalkMemo::kMp3, reader.DeviceOffset(0));
    while (sync) {
        started = true;
        trail.Visit(p, state, kWalkLimit);
        uint8_t h[4];
        if (!reader.ReadBytes(p, h, sizeof h)) return false;
        const uint32_t length = FrameLength(h);
        if (length == 0) break;
        const uint64_t e = p + length;
        if (e > kWalkLimit) {
            p = e;
            break;
        }
        // The file ends at e unless a frame follows there, or after one stray byte. The
        // device's end ends it too.
        p = e;
        if (!reader.HasDataAt(e) || !SyncAt(reader, e, sync)) break;
        if (sync) continue;
        bool next = false;
        if (reader.HasDataAt(e + 1) && SyncAt(reader, e + 1, next) && next) {
            p = e + 1;
            sync = true;
        }
    }
    if (!started) {
        hit.m_nSize = 0;
        return true;
    }
    // An ID3v1 tag behind the last frame.
    for (uint64_t at = p; at < p + 3; ++at) {
        uint8_t t[3];
        if (reader.ReadBytes(at, t, sizeof t) && std::memcmp(t, "TAG", 3) == 0) {
            p = at + 128;
            break;
        }
    }
    hit.m_nSize = p;
    return true;
}
