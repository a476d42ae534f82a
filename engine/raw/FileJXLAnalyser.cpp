#include "engine/raw/FileJXLAnalyser.h"

#include "disk/IDevice.h"
#include "engine/raw/CJxlBitReader.h"
#include "engine/raw/CJxlCodestream.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"
#include "platform/MessagePump.h"

namespace {

// The candidate's bytes that the device holds.
uint64_t BytesOnDevice(const CRawFileReader& reader) {
    IDevice* device = reader.GetDevice();
    if (device == nullptr || reader.GetSectorSize() <= 0) return 0;
    const uint64_t sectors = device->GetSectorCount();
    const uint64_t first = reader.GetFirstSector();
    if (first >= sectors) return 0;
    const uint64_t left = sectors - first;
    const uint64_t S = uint64_t(reader.GetSectorSize());
    return left > ~uint64_t(0) / S ? ~uint64_t(0) : left * S;
}

// The frame at `pos`: sets its length (header, table of contents and sections) and whether
// it is the last. False when it is no frame or reaches past `end`.
bool MeasureFrame(CRawFileReader& reader, const JxlHeaders& headers, bool preview, uint64_t pos, uint64_t end,
                  uint64_t& length, bool& last) {
    CJxlBitReader br(reader, pos, end);
    uint64_t sections = 0;
    if (!CJxlCodestream::ReadFrame(br, headers, preview, sections, last)) return false;
    const uint64_t first = br.BytePosition();  // the first section
    if (sections > end - first) return false;
    length = first + sections - pos;
    return true;
}

}  // namespace

FileJXLAnalyser::FileJXLAnalyser() {
    m_nTypeId = int(rawtype::kJxl);
}

bool FileJXLAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    if (sector[0] != 0xFF || sector[1] != 0x0A) return false;
    hit.m_nTypeId = rawtype::kJxl;
    return true;
}

bool FileJXLAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    const uint64_t end = BytesOnDevice(reader);
    CJxlBitReader br(reader, 2, end);
    JxlHeaders headers;
    if (!CJxlCodestream::ReadHeaders(br, headers)) return false;
    uint64_t pos = br.BytePosition();
    uint64_t length = 0;
    bool last = false;
    if (headers.preview) {
        if (!MeasureFrame(reader, headers, true, pos, end, length, last)) return false;
        pos += length;
    }
    // Frames are read alike whatever came before them, given the headers: a walk that meets
    // another's frame goes on from where that one went.
    WalkTrail trail(reader.Memo(), CWalkMemo::kJxl, reader.DeviceOffset(0));
    const uint8_t digest = CJxlCodestream::FrameDigest(headers);
    for (uint32_t frame = 0; frame < kMaxFrames; ++frame) {
        if (frame % 16 == 0) platform::PumpMessages();
        uint8_t state = digest;
        trail.Visit(pos, state, end);
        if (!MeasureFrame(reader, headers, false, pos, end, length, last)) return false;
        pos += length;
        if (last) {
            hit.m_nSize = pos;
            return true;
        }
    }
    return false;
}
