#include "engine/raw/FileJPGAnalyser.h"

#include <cstring>

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"
#include "platform/MessagePump.h"

namespace {

enum class Walk { kJfif, kExif, kPlain };

constexpr uint8_t kSof0 = 0xC0;  // baseline start of frame
constexpr uint8_t kSof2 = 0xC2;  // progressive start of frame (C1 between: extended)
constexpr uint8_t kSos = 0xDA;   // start of scan
constexpr uint8_t kApp1 = 0xE1;
constexpr uint16_t kTagMake = 0x010F;
constexpr size_t kMakeBytes = 64;

bool IsIdentifier(const ByteView& v, const char* id) { return v.EqualsNoCase(6, id, 4); }

// Photos whose first segment is neither JFIF nor Exif, each known by the identifier that
// begins its segment: an ICC colour profile (scanners and photo editors), the Adobe segment
// (CMYK files as ImageMagick writes them) and XMP in APP1. The plain rule walks them.
struct FirstSegment {
    uint8_t marker;
    const char* identifier;
    size_t length;  // with the identifier's terminating zero where it has one
};
constexpr FirstSegment kOtherFirstSegments[] = {
    {0xE2, "ICC_PROFILE", 12},
    {0xEE, "Adobe", 5},
    {0xE1, "http://ns.adobe.com/xap/1.0/", 29},
};

bool IsOtherFirstSegment(const ByteView& v) {
    for (const FirstSegment& s : kOtherFirstSegments)
        if (v.U8(3) == s.marker && v.Equals(6, s.identifier, s.length)) return true;
    return false;
}

bool IsFrameComponentCount(uint8_t n) { return n == 1 || n == 3 || n == 4; }

// A frame or scan header counts only where its marker really begins with FF: in random
// bytes that a walk has strayed into, this keeps the wider choice of frames and component
// counts from turning more noise into hits.
bool IsMarkerAt(CRawFileReader& reader, uint64_t p) {
    uint8_t b = 0;
    return reader.ReadByte(p, b) && b == 0xFF;
}

// The camera-make check of an Exif APP1 segment at p, whose length field is segmentLength.
// The Exif header is taken to start the file, so the TIFF header is at file offset 12 and
// value offsets are file offsets less 12. Only the directory entries of the first directory
// that lie inside the segment are read. Sets the hit's type to a photo when the segment names
// a make; false when a make could not be read.
//
// A later make entry overwrites an earlier one, and a file once found a photo stays one: so
// only the segment's last make is read, and only while the file is no photo yet. A file of
// many segments thus reads its make from the device once, however many segments name one.
// Every make must still lie where the device could be read.
bool CheckCameraMake(CRawFileReader& reader, uint64_t p, uint16_t segmentLength, CRawFileInfo& hit) {
    // The byte order at p + 10 and the entry count at p + 18, in one read where it can be
    // made (a walk reads every segment this way); else field by field, each with its failure.
    uint8_t head[10];
    const bool headRead = reader.ReadBytes(p + 10, head, sizeof head);
    if (!headRead && !reader.ReadBytes(p + 10, head, 2)) return true;
    bool bigEndian;
    if (head[0] == 'M' && head[1] == 'M') bigEndian = true;
    else if (head[0] == 'I' && head[1] == 'I') bigEndian = false;
    else return true;
    auto get16 = [&](const uint8_t* b) { return bigEndian ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[0] | b[1] << 8); };
    auto get32 = [&](const uint8_t* b) {
        return bigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                         : uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    if (!headRead && !reader.ReadBytes(p + 18, head + 8, 2)) return false;
    const uint16_t count = get16(head + 8);

    const uint64_t segmentEnd = p + 2 + segmentLength;
    bool named = false;
    uint8_t inEntry[4] = {};  // a make held in its entry
    uint64_t makeAt = 0;      // else the file offset of the make, when named
    bool held = false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = p + 20 + 12 * i;
        if (entry + 12 > segmentEnd) break;
        // The entry in one read where it can be made; else its tag first, as only a make
        // entry needs the rest.
        uint8_t e[12];
        if (!reader.ReadBytes(entry, e, sizeof e)) {
            if (!reader.ReadBytes(entry, e, 2)) return false;
            if (get16(e) != kTagMake) continue;
            if (!reader.ReadBytes(entry + 4, e + 4, 8)) return false;
        }
        if (get16(e) != kTagMake) continue;
        // A text of up to four bytes (three letters and the NUL, "HTC") is held in the entry
        // itself; a longer one lies at the value offset.
        named = true;
        held = get32(e + 4) <= 4;
        if (held) {
            std::memcpy(inEntry, e + 8, sizeof inEntry);
        } else {
            makeAt = uint64_t(get32(e + 8)) + 12;
            if (!reader.CanReadAside(makeAt, kMakeBytes)) return false;
        }
    }
    if (!named || hit.m_nTypeId == rawtype::kJpegPhoto) return true;
    uint8_t make[kMakeBytes] = {};
    if (held) std::memcpy(make, inEntry, sizeof inEntry);
    else if (!reader.ReadBytesAside(makeAt, make, kMakeBytes)) return false;
    if (make[0] != 0) hit.m_nTypeId = rawtype::kJpegPhoto;
    return true;
}

// Searches the entropy-coded data from `start` for the end-of-image marker FF D9, testing
// every byte position, also across reader windows. Sets `size` to the end of the marker.
// The search covers the data up to `limitBase`, the first window start at or past
// start + the walk limit.
enum class EndSearch { kFound, kLimit, kNoData };

EndSearch FindEndOfImage(CRawFileReader& reader, uint64_t start, uint64_t& size, uint64_t& limitBase) {
    const uint64_t window = CRawFileReader::kWindowSectors * uint64_t(reader.GetSectorSize());
    if (window == 0) return EndSearch::kNoData;
    limitBase = (start + FileJPGAnalyser::kWalkLimit + window - 1) / window * window;
    // Data that an earlier search passed without finding the marker is not searched again.
    CWalkMemo& memo = reader.Memo();
    const uint64_t deviceStart = reader.DeviceOffset(start);
    uint64_t base = start + (memo.EndSearchResumesAt(deviceStart) - deviceStart);
    bool previousWasFF = false;
    struct Remember {
        CWalkMemo& memo;
        uint64_t from, to;
        ~Remember() { memo.NoEndMarkerIn(from, to); }
    } remember{memo, deviceStart, deviceStart};
    while (base < limitBase) {
        remember.to = reader.DeviceOffset(base);
        uint64_t available = 0;
        const uint8_t* p = reader.ReadSpan(base, available);
        if (p == nullptr) return EndSearch::kNoData;
        // Only what the device delivered; the zeros past its end hold no marker.
        if (available > reader.GetBytesLeft()) available = reader.GetBytesLeft();
        if (available > limitBase - base) available = limitBase - base;
        if (available == 0) return EndSearch::kNoData;
        const size_t n = size_t(available);
        if (previousWasFF && p[0] == 0xD9) {
            size = base + 1;
            remember.to = reader.DeviceOffset(base);
            return EndSearch::kFound;
        }
        // D9 is rarer than FF in coded data (every FF there is followed by a stuffed 00).
        for (const uint8_t* d9 = n > 1 ? static_cast<const uint8_t*>(std::memchr(p + 1, 0xD9, n - 1)) : nullptr;
             d9 != nullptr;) {
            const size_t i = size_t(d9 - p);
            if (p[i - 1] == 0xFF) {
                size = base + i + 1;
                remember.to = reader.DeviceOffset(base + i);
                return EndSearch::kFound;
            }
            d9 = i + 1 < n ? static_cast<const uint8_t*>(std::memchr(p + i + 1, 0xD9, n - i - 1)) : nullptr;
        }
        previousWasFF = p[n - 1] == 0xFF;
        base += available;
    }
    remember.to = reader.DeviceOffset(base);
    return EndSearch::kLimit;
}

// At p the marker byte is FF again (fill): the walk steps 2 bytes at a time while that
// stays so. Moves p to the last such position that the bytes at hand show, no further than
// `limit`; the step from there is the walk's own.
void SkipFillRun(CRawFileReader& reader, uint64_t& p, uint64_t limit) {
    uint64_t available = 0;
    const uint8_t* run = reader.ReadSpan(p + 1, available);
    if (run == nullptr) return;
    if (available > reader.GetBytesLeft()) available = reader.GetBytesLeft();  // device data only
    uint64_t i = 0;  // run[i] is the byte at p + 1 + i
    while (i + 2 < available && run[i + 2] == 0xFF && p + i + 2 <= limit) i += 2;
    p += i;
}

bool WalkMarkers(CRawFileReader& reader, Walk walk, CRawFileInfo& hit) {
    const uint64_t limit = FileJPGAnalyser::kWalkLimit;
    uint64_t p = 2;
    uint8_t b = 0, marker = 0;
    if (!reader.ReadByte(p, b) || b != 0xFF) return false;
    if (!reader.ReadByte(p + 1, marker)) return false;

    bool frameSeen = false;
    uint64_t scanStart = 0;
    // Walks of the same kind that meet go on alike; the state that decides their steps is
    // whether a frame was seen and the photo type.
    static const CWalkMemo::Kind kKinds[] = {CWalkMemo::kJpegJfif, CWalkMemo::kJpegExif, CWalkMemo::kJpegPlain};
    WalkTrail trail(reader.Memo(), kKinds[int(walk)], reader.DeviceOffset(0));
    for (uint64_t step = 0;; ++step) {
        if (step % 10 == 0) platform::PumpMessages();
        uint8_t state = uint8_t((frameSeen ? 1 : 0) | (hit.m_nTypeId == rawtype::kJpegPhoto ? 4 : 0));
        if (trail.Visit(p, state, limit)) {
            frameSeen = (state & 1) != 0;
            if ((state & 4) != 0) hit.m_nTypeId = rawtype::kJpegPhoto;
            if (!reader.ReadByte(p + 1, marker)) return false;
        }
        uint16_t length = 0;
        bool scan = false;
        if (marker == 0xFF) {
            SkipFillRun(reader, p, limit);
            length = 0;
        } else {
            if (!reader.ReadBE16(p + 2, length)) return false;
            if (marker >= kSof0 && marker <= kSof2) {
                // Baseline, extended and progressive frames, grey-scale (1 component),
                // colour (3) or CMYK (4).
                uint8_t precision = 0;
                if (!IsMarkerAt(reader, p) || !reader.ReadByte(p + 4, precision) || precision != 8) return false;
                if (walk == Walk::kPlain) {
                    uint8_t components = 0;
                    if (!reader.ReadByte(p + 9, components) || !IsFrameComponentCount(components)) return false;
                }
                frameSeen = true;
            } else if (marker == kSos) {
                if (!frameSeen || !IsMarkerAt(reader, p)) return false;
                uint8_t components = 0;
                if (!reader.ReadByte(p + 4, components)) return false;
                if (walk != Walk::kExif && (components < 1 || components > 4)) return false;
                scan = true;
            } else if (marker == kApp1 && walk == Walk::kExif) {
                if (!CheckCameraMake(reader, p, length, hit)) return false;
            }
        }
        p += uint64_t(length) + 2;
        if (p > limit) return false;
        // Past the device's end the reader serves zeros, in which no marker walk can succeed.
        if (!reader.HasDataAt(p)) return false;
        if (scan) {
            scanStart = p;
            break;
        }
        if (!reader.ReadByte(p + 1, marker)) return false;
    }

    uint64_t size = 0, limitBase = 0;
    switch (FindEndOfImage(reader, scanStart, size, limitBase)) {
    case EndSearch::kFound:
        hit.m_nSize = size;
        return true;
    case EndSearch::kLimit:
        // A JFIF or plain file without an end marker is taken to end at the search limit; an
        // Exif file is no hit.
        if (walk == Walk::kExif) {
            hit.m_nSize = 0;
            return false;
        }
        hit.m_nSize = limitBase + 2;
        return true;
    case EndSearch::kNoData:
        break;
    }
    return false;
}

}  // namespace

FileJPGAnalyser::FileJPGAnalyser() {
    m_nTypeId = int(rawtype::kJpeg);
}

bool FileJPGAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    if (v.U8(0) != 0xFF || v.U8(1) != 0xD8 || v.U8(2) != 0xFF) return false;
    const uint8_t marker = v.U8(3);
    const bool jfifOrExif = (marker == 0xE0 || marker == 0xE1) && (IsIdentifier(v, "JFIF") || IsIdentifier(v, "Exif"));
    if (!jfifOrExif && marker != 0xDB && !IsOtherFirstSegment(v)) return false;
    hit.m_nTypeId = rawtype::kJpeg;
    return true;
}

bool FileJPGAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    uint8_t head[10];
    if (!reader.ReadBytes(0, head, sizeof head)) return false;
    const ByteView v{head, sizeof head};
    if (IsIdentifier(v, "JFIF")) {
        // Here the identifier must be exactly "JFIF".
        if (!v.Equals(6, "JFIF", 4)) return false;
        return WalkMarkers(reader, Walk::kJfif, hit);
    }
    if (IsIdentifier(v, "Exif")) return WalkMarkers(reader, Walk::kExif, hit);
    // A quantisation table, an ICC profile, the Adobe segment or XMP first.
    return WalkMarkers(reader, Walk::kPlain, hit);
}
