#include "engine/raw/FileBoxAnalysers.h"

#include <cstring>

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"
#include "platform/MessagePump.h"

namespace {

bool IsOneOf(const uint8_t* name, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (std::memcmp(name, names[i], 4) == 0) return true;
    return false;
}

const char* const kBoxNames[] = {"mdat", "moov", "free", "moof", "mfra", "ftyp", "mvhd", "trak",
                                 "tkhd", "mdia", "mdhd", "hdlr", "minf", "stbl", "stsd", "stts",
                                 "stsc", "stsz", "stz2", "stss", "stco", "co64"};
const char* const kAtomNames[] = {"jP  ", "PICT", "mdia", "udta", "stsc", "cmvd", "wide", "free", "jp2h", "trak",
                                  "stbl", "dcom", "skip", "ftyp", "stss", "mdat", "pnot", "cmov", "moov", "stsz"};

}  // namespace

File3GPAnalyser::File3GPAnalyser() {
    m_nTypeId = int(rawtype::k3gp);
}

bool File3GPAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    if (!v.Equals(4, "ftyp3g2a", 8) && !v.Equals(4, "ftyp3gp4", 8)) return false;
    if (!v.Equals(16, "3gp4", 4) && !v.Equals(16, "3gp5", 4) && !v.Equals(16, "3g2a", 4)) return false;
    hit.m_nTypeId = rawtype::k3gp;
    return true;
}

bool File3GPAnalyser::SizeByBoxes(CRawFileInfo& hit, CRawFileReader& reader) {
    uint32_t first = 0;
    if (!reader.ReadBE32(0, first) || first == 0 || first == 0xFFFFFFFFu) return false;
    uint32_t p = first;  // box positions add up in 32 bits
    for (int box = 0; box < kMaxBoxes; ++box) {
        if (box % 10 == 0) platform::PumpMessages();
        if (p > kWalkLimit) break;
        uint8_t head[8];
        if (!reader.ReadBytes(p, head, sizeof head)) break;
        const uint32_t size = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        if (size == 0 || size == 0xFFFFFFFFu || !IsOneOf(head + 4, kBoxNames, sizeof kBoxNames / sizeof *kBoxNames)) break;
        p += size;
    }
    if (int32_t(p) < kMinimumSize) return false;
    hit.m_nSize = p;
    return true;
}

bool File3GPAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    return SizeByBoxes(hit, reader);
}

FileMP4Analyser::FileMP4Analyser() {
    m_nTypeId = int(rawtype::kMp4);
}

bool FileMP4Analyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    if (!v.Equals(4, "ftypisom", 8) && !v.Equals(4, "ftypmp42", 8) && !v.Equals(4, "ftypM4V ", 8)) return false;
    hit.m_nTypeId = rawtype::kMp4;
    return true;
}

bool FileMP4Analyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    return File3GPAnalyser::SizeByBoxes(hit, reader);
}

FileMOVAnalyser::FileMOVAnalyser() {
    m_nTypeId = int(rawtype::kMov);
}

bool FileMOVAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    if (!v.Equals(4, "ftyp", 4) && !v.Equals(4, "mdat", 4) && !v.Equals(4, "moov", 4)) return false;
    hit.m_nTypeId = rawtype::kMov;
    return true;
}

bool FileMOVAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    hit.m_nSize = WalkChain(reader.Memo(), CWalkMemo::kMov, reader.DeviceOffset(0), 0, kWalkLimit, [&](uint64_t p) {
        uint8_t head[8];
        if (!reader.ReadBytes(p, head, sizeof head)) return uint64_t(0);
        const uint32_t size = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        if (size < 8 || !IsOneOf(head + 4, kAtomNames, sizeof kAtomNames / sizeof *kAtomNames)) return uint64_t(0);
        return uint64_t(size);
    });
    return true;
}
