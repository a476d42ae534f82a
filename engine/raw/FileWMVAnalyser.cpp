#include "engine/raw/FileWMVAnalyser.h"

#include <cstring>

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"

namespace {
constexpr size_t kHeadBytes = 1024;  // the rule works on the first bytes of the file
}

FileWMVAnalyser::FileWMVAnalyser() {
    m_nTypeId = int(rawtype::kMkv);
}

bool FileWMVAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const uint8_t ebml[4] = {0x1A, 0x45, 0xDF, 0xA3};
    if (!ByteView(sector, kHeaderBytes).Equals(0, ebml, 4)) return false;
    hit.m_nTypeId = rawtype::kMkv;
    return true;
}

int FileWMVAnalyser::ReadEbmlNumber(const uint8_t* bytes, int64_t available, uint64_t& value) {
    if (available < 1 || bytes[0] == 0) return -1;
    int length = 1;
    while ((bytes[0] & (0x80 >> (length - 1))) == 0) ++length;
    if (available < length) return -1;
    value = bytes[0] & (0xFFu >> length);
    for (int i = 1; i < length; ++i) value = value << 8 | bytes[i];
    return length;
}

int64_t FileWMVAnalyser::ReadEbmlString(const uint8_t* bytes, int64_t available, std::string& text) {
    uint64_t n = 0;
    const int length = ReadEbmlNumber(bytes, available, n);
    if (length < 0 || n > uint64_t(available - length)) return -1;
    text.assign(reinterpret_cast<const char*>(bytes + length), size_t(n));
    return length + int64_t(n);
}

bool FileWMVAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    // The first bytes, span after span: a span ends where the sectors held in memory end, the
    // file need not; only past the device's end are they zeros.
    uint8_t head[kHeadBytes] = {};
    for (uint64_t got = 0; got < kHeadBytes;) {
        uint64_t available = 0;
        const uint8_t* p = reader.ReadSpan(got, available);
        if (p == nullptr || available == 0) {
            if (got == 0) return false;
            break;
        }
        const uint64_t take = available < kHeadBytes - got ? available : kHeadBytes - got;
        std::memcpy(head + got, p, size_t(take));
        got += take;
    }

    uint64_t b = 0, s = 0;
    const int a = ReadEbmlNumber(head + 4, int64_t(kHeadBytes) - 4, b);
    if (a < 0 || b > kHeadBytes) return false;
    const uint64_t pos = 4 + uint64_t(a) + b;  // the end of the EBML header element
    const uint8_t segment[4] = {0x18, 0x53, 0x80, 0x67};
    if (pos + 4 > kHeadBytes || std::memcmp(head + pos, segment, 4) != 0) return false;
    const int c = ReadEbmlNumber(head + pos + 4, int64_t(kHeadBytes) - 8 - int64_t(b) - a, s);
    if (c < 0) return false;
    if (s + 1 == uint64_t(1) << (7 * c)) s = 0;  // all value bits set: the size is unknown

    // The DocType element must be inside the header's data; its text is not compared.
    const uint64_t data = 4 + uint64_t(a);
    bool docType = false;
    for (uint64_t i = 0; b >= 2 && i < b - 1 && !docType; ++i) {
        if (head[data + i] != 0x42 || head[data + i + 1] != 0x82) continue;
        std::string text;
        const uint64_t at = data + i + 2;
        if (ReadEbmlString(head + at, int64_t(kHeadBytes) - int64_t(at), text) < 0) return false;
        docType = true;
    }
    if (!docType) return false;
    hit.m_nSize = s != 0 ? pos + 4 + uint64_t(c) + s : 0;
    return true;
}
