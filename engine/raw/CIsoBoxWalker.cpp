#include "engine/raw/CIsoBoxWalker.h"

#include <cstring>

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/CWalkMemo.h"
#include "engine/raw/RawTypeIds.h"
#include "platform/MessagePump.h"

namespace {

const uint8_t kJxlSignature[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// The types a box may have at the top of a file: those of QuickTime and MP4 (with the few
// inner types that the two earlier walks of this family accepted there too), HEIF (mpvd
// holds the video of an Android motion photo), CR3 (uuid) and the JPEG XL container.
// `ftyp` and the JPEG XL signature only begin a file: a walk that meets them further on has
// run into the next file.
const char* const kTopLevelTypes[] = {
    "mdat", "moov", "free", "skip", "wide", "pnot", "uuid", "meta", "moof", "mfra", "udta", "pdin",
    "styp", "sidx", "ssix", "prft", "emsg", "PICT", "jP  ", "jp2h", "cmov", "cmvd", "dcom", "mvhd",
    "trak", "tkhd", "mdia", "mdhd", "hdlr", "minf", "stbl", "stsd", "stts", "stsc", "stsz", "stz2",
    "stss", "stco", "co64", "mpvd", "jxlc", "jxlp", "jxll", "jxli", "jbrd", "Exif", "xml ", "jumb",
    "brob"};

bool IsTopLevelType(const uint8_t* type) {
    for (const char* t : kTopLevelTypes)
        if (std::memcmp(type, t, 4) == 0) return true;
    return false;
}

uint32_t BE32(const ByteView& v, size_t at) {
    return uint32_t(v.U8(at)) << 24 | uint32_t(v.U8(at + 1)) << 16 | uint32_t(v.U8(at + 2)) << 8 | v.U8(at + 3);
}

bool IsOneOf(const ByteView& v, size_t at, const char* const* brands, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (v.Equals(at, brands[i], 4)) return true;
    return false;
}

const char* const kHeicBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx"};
const char* const kAvifBrands[] = {"avif", "avis"};
const char* const kCr3Brands[] = {"crx "};
const char* const kHeifBrands[] = {"mif1", "msf1"};

// The picture type that one brand names by itself, or 0.
uint32_t PictureBrand(const ByteView& v, size_t at) {
    if (IsOneOf(v, at, kHeicBrands, std::size(kHeicBrands))) return rawtype::kHeic;
    if (IsOneOf(v, at, kAvifBrands, std::size(kAvifBrands))) return rawtype::kAvif;
    if (IsOneOf(v, at, kCr3Brands, std::size(kCr3Brands))) return rawtype::kCr3;
    return 0;
}

// The picture type of the `ftyp` box at `at`, whose brands end at `end`: the major brand
// first, then the compatible ones in order, and a HEIF brand only when nothing more
// particular is named.
uint32_t PictureType(const ByteView& v, size_t at, size_t end) {
    if (const uint32_t type = PictureBrand(v, at + 8)) return type;
    for (size_t b = at + 16; b + 4 <= end; b += 4)
        if (const uint32_t type = PictureBrand(v, b)) return type;
    if (IsOneOf(v, at + 8, kHeifBrands, std::size(kHeifBrands))) return rawtype::kHeif;
    for (size_t b = at + 16; b + 4 <= end; b += 4)
        if (IsOneOf(v, b, kHeifBrands, std::size(kHeifBrands))) return rawtype::kHeif;
    return 0;
}

}  // namespace

uint32_t CIsoBoxWalker::TypeOfFirstSector(const uint8_t* sector) {
    const ByteView v{sector, 512};
    const size_t at = v.Equals(0, kJxlSignature, sizeof kJxlSignature) ? sizeof kJxlSignature : 0;
    if (!v.Equals(at + 4, "ftyp", 4)) return 0;
    // A picture's `ftyp` is a whole box of a few brands; only what lies in the sector is read.
    const uint32_t size = BE32(v, at);
    const bool whole = size >= 16 && size < (uint32_t(1) << 24);
    const size_t end = at + (size < 512 - at ? size : 512 - at);
    if (at != 0) return whole && v.Equals(at + 8, "jxl ", 4) ? rawtype::kJxl : 0;
    if (whole)
        if (const uint32_t type = PictureType(v, at, end)) return type;
    if ((v.Equals(4, "ftyp3g2a", 8) || v.Equals(4, "ftyp3gp4", 8)) &&
        (v.Equals(16, "3gp4", 4) || v.Equals(16, "3gp5", 4) || v.Equals(16, "3g2a", 4)))
        return rawtype::k3gp;
    if (v.Equals(4, "ftypisom", 8) || v.Equals(4, "ftypmp42", 8) || v.Equals(4, "ftypM4V ", 8)) return rawtype::kMp4;
    return rawtype::kMov;
}

CIsoBoxWalker::CIsoBoxWalker(CRawFileReader& reader) : m_Reader(reader) {}

bool CIsoBoxWalker::ReadUnsigned(uint64_t at, unsigned bytes, uint64_t& value) {
    uint8_t b[8];
    value = 0;
    if (bytes > 8 || !m_Reader.ReadBytes(at, b, bytes)) return false;
    for (unsigned i = 0; i < bytes; ++i) value = value << 8 | b[i];
    return true;
}

bool CIsoBoxWalker::ReadBox(uint64_t at, Box& box) {
    uint8_t head[8];
    if (!m_Reader.ReadBytes(at, head, sizeof head)) return false;
    box.start = at;
    std::memcpy(box.type, head + 4, 4);
    const uint32_t size = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    box.header = 8;
    box.size = size;
    if (size == 1) {
        box.header = 16;
        if (!ReadUnsigned(at + 8, 8, box.size) || box.size < 16) return false;
    } else if (size != 0 && size < 8) {
        return false;
    }
    return true;
}

bool CIsoBoxWalker::ReadTopLevelBox(uint64_t at, bool afterSignature, Box& box) {
    if (!ReadBox(at, box) || box.size == 0 || box.size > kFar - at) return false;
    const auto* type = reinterpret_cast<const uint8_t*>(box.type);
    return IsTopLevelType(type) || (afterSignature && std::memcmp(type, "ftyp", 4) == 0);
}

bool CIsoBoxWalker::Walk() {
    m_nEnd = m_nFirstBoxEnd = 0;
    m_nReach = kNoReach;
    m_nBoxes = 0;
    Box first;
    if (!ReadBox(0, first) || first.size == 0 || first.size > kFar) return false;
    uint64_t p = first.size;
    m_nFirstBoxEnd = p;
    m_nBoxes = 1;
    if (IsLookedInto(first)) LookInto(0, p, 0);
    // A JPEG XL container's signature box comes before its `ftyp`.
    bool beforeFtyp = std::memcmp(first.type, "JXL ", 4) == 0;
    // The first boxes one by one, looking into the meta and moov boxes among them.
    for (; m_nBoxes < uint32_t(kLookedIntoBoxes); ++m_nBoxes) {
        Box box;
        if (!ReadTopLevelBox(p, beforeFtyp, box)) break;
        if (beforeFtyp) m_nFirstBoxEnd = p + box.size;
        beforeFtyp = false;
        if (IsLookedInto(box)) LookInto(p, p + box.size, 0);
        p += box.size;
    }
    // The rest through the walk memo: a stretch of boxes that other candidates walked is not
    // walked again.
    if (m_nBoxes == uint32_t(kLookedIntoBoxes)) {
        uint32_t boxes = 0;
        p = WalkChain(m_Reader.Memo(), CWalkMemo::kMov, m_Reader.DeviceOffset(0), p, ~uint64_t(0), [&](uint64_t at) {
            if (++boxes % 64 == 0) platform::PumpMessages();
            Box box;
            return ReadTopLevelBox(at, false, box) ? box.size : uint64_t(0);
        });
    }
    m_nEnd = p;
    // A last box that runs to the end of the file ends where the coded data that the items
    // and chunks locate ends; with none of it past its header, it is not the file's.
    Box last;
    if (ReadBox(p, last) && last.size == 0 && IsTopLevelType(reinterpret_cast<const uint8_t*>(last.type)) &&
        m_nReach != kNoReach && m_nReach > p + last.header)
        m_nEnd = m_nReach;
    return true;
}

bool CIsoBoxWalker::IsLookedInto(const Box& box) {
    return std::memcmp(box.type, "meta", 4) == 0 || std::memcmp(box.type, "moov", 4) == 0;
}

void CIsoBoxWalker::LookInto(uint64_t from, uint64_t to, int depth) {
    if (depth >= kMaxDepth) return;
    if (to > kFar) to = kFar;
    Box parent;
    if (!ReadBox(from, parent)) return;
    uint64_t p = from + parent.header;
    // A meta box is a full box (a version and flags before its children), except in some
    // QuickTime files, where its first child follows the header at once.
    if (std::memcmp(parent.type, "meta", 4) == 0) {
        uint8_t peek[4];
        if (!m_Reader.ReadBytes(p + 4, peek, 4)) return;
        if (std::memcmp(peek, "hdlr", 4) != 0) p += 4;
    }
    const uint64_t children = p;
    bool tables = false;
    while (p < to && to - p >= 8 && m_nInnerBoxes < kMaxInnerBoxes) {
        ++m_nInnerBoxes;
        Box box;
        uint64_t end = 0;
        if (!ReadInnerBox(p, to, box, end)) return;
        if (std::memcmp(box.type, "iloc", 4) == 0) ReadItemLocations(box, end);
        else if (std::memcmp(box.type, "stco", 4) == 0 || std::memcmp(box.type, "co64", 4) == 0) tables = true;
        else if (std::memcmp(box.type, "trak", 4) == 0 || std::memcmp(box.type, "mdia", 4) == 0 ||
                 std::memcmp(box.type, "minf", 4) == 0 || std::memcmp(box.type, "stbl", 4) == 0)
            LookInto(p, end, depth + 1);
        p = end;
    }
    if (tables) ReadTrackTables(children, to);
}

bool CIsoBoxWalker::ReadInnerBox(uint64_t at, uint64_t to, Box& box, uint64_t& end) {
    if (!ReadBox(at, box)) return false;
    end = to;  // a size of 0: to the end of the parent
    return box.size == 0 || (box.size <= to - at && (end = at + box.size, true));
}

bool CIsoBoxWalker::Budget() {
    if (m_nEntries >= kMaxEntries) return false;
    ++m_nEntries;
    return true;
}

void CIsoBoxWalker::ReadItemLocations(const Box& box, uint64_t end) {
    // version (1), flags (3), offset and length sizes (4 bits each), base-offset and (from
    // version 1) index sizes (4 bits each), the item count (16 bits; 32 from version 2),
    // then per item: its id (16 or 32 bits), from version 1 its construction method (the
    // low 4 bits of 16), a data reference (16 bits, 0 for this file), its base offset, and
    // its extents (16-bit count; each an optional index, an offset and a length).
    uint64_t p = box.start + box.header;
    uint8_t head[6];
    if (!m_Reader.ReadBytes(p, head, sizeof head)) return;
    const unsigned version = head[0];
    if (version > 2) return;
    const unsigned offsetSize = head[4] >> 4, lengthSize = head[4] & 15, baseSize = head[5] >> 4;
    const unsigned indexSize = version == 0 ? 0 : head[5] & 15;
    auto valid = [](unsigned n) { return n == 0 || n == 4 || n == 8; };
    if (!valid(offsetSize) || !valid(lengthSize) || !valid(baseSize) || !valid(indexSize)) return;
    p += 6;
    const unsigned idSize = version == 2 ? 4 : 2;
    uint64_t items = 0;
    if (!ReadUnsigned(p, idSize, items)) return;
    p += idSize;
    // Every step below adds at most a few dozen bytes to p, which starts below kFar.
    for (uint64_t i = 0; i < items && p < end && Budget(); ++i) {
        uint64_t method = 0, reference = 0, base = 0, extents = 0;
        p += idSize;
        if (version >= 1) {
            if (!ReadUnsigned(p, 2, method)) return;
            method &= 15;
            p += 2;
        }
        if (!ReadUnsigned(p, 2, reference) || !ReadUnsigned(p + 2, baseSize, base) ||
            !ReadUnsigned(p + 2 + baseSize, 2, extents))
            return;
        p += 4 + baseSize;
        for (uint64_t e = 0; e < extents && p < end && Budget(); ++e) {
            uint64_t offset = 0, length = 0;
            p += indexSize;
            if (!ReadUnsigned(p, offsetSize, offset) || !ReadUnsigned(p + offsetSize, lengthSize, length)) return;
            p += offsetSize + lengthSize;
            // Only extents in the file's own bytes tell its length (not those in the meta
            // box's idat or in other items, nor those of another file).
            if (method != 0 || reference != 0) continue;
            uint64_t at = 0, stop = 0;
            if (__builtin_add_overflow(base, offset, &at) || __builtin_add_overflow(at, length, &stop)) continue;
            Reach(stop);
        }
    }
}

void CIsoBoxWalker::ReadTrackTables(uint64_t from, uint64_t to) {
    // In a sample table: the chunk offsets (stco: 32-bit, co64: 64-bit), the samples per
    // chunk (stsc: entries of first chunk, samples, description, ascending), and the sample
    // sizes (stsz: one size for all, or a count and one size per sample). Every muxer writes
    // a track's chunks in file order, so its last chunk is its furthest: it ends after its
    // samples, which are the size table's last ones.
    uint64_t lastChunk = 0, perChunk = 0, sampleSize = 0, samples = 0, sizesAt = 0;
    bool haveChunks = false, haveSizes = false;
    for (uint64_t p = from; p < to && to - p >= 8 && m_nInnerBoxes < kMaxInnerBoxes; ++m_nInnerBoxes) {
        Box box;
        uint64_t end = 0;
        if (!ReadInnerBox(p, to, box, end)) return;
        const uint64_t body = p + box.header + 4;  // past the version and flags
        const uint64_t room = end - p >= box.header + 8 ? end - body - 4 : 0;  // past the count
        uint64_t count = 0;
        if (room == 0) {
            // too short for any table: passed over
        } else if (std::memcmp(box.type, "stco", 4) == 0 || std::memcmp(box.type, "co64", 4) == 0) {
            const unsigned width = box.type[0] == 'c' ? 8 : 4;
            if (!ReadUnsigned(body, 4, count) || count == 0 || count > room / width) return;
            if (!ReadUnsigned(body + 4 + (count - 1) * width, width, lastChunk)) return;
            haveChunks = true;
        } else if (std::memcmp(box.type, "stsc", 4) == 0) {
            if (!ReadUnsigned(body, 4, count) || count == 0 || count > room / 12) return;
            if (!ReadUnsigned(body + 4 + (count - 1) * 12 + 4, 4, perChunk)) return;
        } else if (std::memcmp(box.type, "stsz", 4) == 0) {
            if (!ReadUnsigned(body, 4, sampleSize) || !ReadUnsigned(body + 4, 4, samples)) return;
            if (sampleSize == 0 && (room < 4 || samples > (room - 4) / 4)) return;
            sizesAt = body + 8;
            haveSizes = true;
        }
        p = end;
    }
    if (!haveChunks) return;
    // Without the sizes of its samples, the last chunk vouches for its first byte only.
    uint64_t length = 0;
    if (haveSizes && perChunk != 0 && perChunk <= kMaxChunkSamples) {
        if (sampleSize != 0) {
            length = sampleSize * perChunk;
        } else if (perChunk <= samples) {
            for (uint64_t s = samples - perChunk; s < samples; ++s) {
                uint64_t one = 0;
                if (!ReadUnsigned(sizesAt + 4 * s, 4, one)) break;
                length += one;
            }
        }
    }
    uint64_t stop = 0;
    if (!__builtin_add_overflow(lastChunk, length, &stop)) Reach(stop);
}
