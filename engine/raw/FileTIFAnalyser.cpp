/*
 * Recognises TIFF-based pictures and camera raws by a byte-order or FUJIFILM header. It sizes them
 * by walking their directories: the file ends at the furthest byte reached by any directory,
 * out-of-line value, strip, tile, JPEG, image or maker-note reference. A TiffWalk holds one walk's
 * byte order, the directories entered, the budgets that bound the walk and the make-derived
 * results. WalkDirectory recurses into sub, Exif and next directories and into maker notes;
 * WalkRaf walks a FUJIFILM file's directories. CalculateFileSize picks the walk by header and
 * takes the type from the walk's results.
 */
#include "engine/raw/FileTIFAnalyser.h"

#include <cstring>
#include <unordered_set>

#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"

namespace {

// Marks a file damaged beyond use. Sub-directory and maker-note folds pass it up, while the
// next-directory chain drops it.
constexpr uint64_t kFailed = ~uint64_t(0);

// The tags the walks act on. Any other tag still counts through the end of its out-of-line value.
enum Tag : uint16_t {
    kMake = 0x010F,
    kStripOffsets = 0x0111,
    kStripByteCounts = 0x0117,
    kTileOffsets = 0x0144,
    kTileByteCounts = 0x0145,
    kSubDirectories = 0x014A,
    kJpegOffset = 0x0201,
    kJpegLength = 0x0202,
    kTag8290 = 0x8290,
    kExifDirectory = 0x8769,
    kMakerNote = 0x927C,
    kImageOffset = 0xBCC0,
    kImageLength = 0xBCC1,
    kAlphaOffset = 0xBCC2,
    kAlphaLength = 0xBCC3,
    kDngVersion = 0xC612,
    kRafSubDirectory = 0xF000,
    kRafStripOffset = 0xF007,
    kRafStripLength = 0xF008,
};

// Bytes per value of a TIFF field type: 2 for the 16-bit types, 4 for 32-bit and float, and 8 for
// rationals, doubles and the 64-bit types. Any other type counts as 1. For example, three
// rationals take 24 bytes.
uint64_t FieldSize(uint16_t type) {
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
    }
}

uint64_t Max(uint64_t a, uint64_t b) { return a > b ? a : b; }

struct Entry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0, value = 0;
    uint8_t raw[12] = {};  // as stored
    // At most 2^32 - 1 times 8, so it never overflows. A value over 4 bytes lies at the offset
    // held in value.
    uint64_t Bytes() const { return uint64_t(count) * FieldSize(type); }
};

// One file's walk: its byte order, the budget left, the directories met and what the
// entries said about the camera.
class TiffWalk {
public:
    TiffWalk(CRawFileReader& reader, bool bigEndian) : m_Reader(reader), m_bBig(bigEndian) {}

    // The end of the furthest byte that the directory at `dir` (0: the header's first one)
    // and the directories it leads to reference; 0 when it cannot be read, kFailed when the
    // file is damaged beyond use.
    uint64_t WalkDirectory(uint64_t dir, int depth);
    uint64_t WalkMakerNote(uint64_t at);
    uint64_t WalkRaf(uint64_t dir, uint64_t dataOffset, int depth);

    uint32_t m_nType = rawtype::kTiff;  // the type the last finished directory decided (little-endian)
    uint32_t m_nBigType = rawtype::kTiff;
    bool m_bDng = false;
    bool m_bPentax = false;

private:
    bool Read16(uint64_t at, uint16_t& v) { return m_bBig ? m_Reader.ReadBE16(at, v) : m_Reader.ReadLE16(at, v); }
    bool Read32(uint64_t at, uint32_t& v) { return m_bBig ? m_Reader.ReadBE32(at, v) : m_Reader.ReadLE32(at, v); }
    bool ReadEntry(uint64_t at, Entry& e);
    // A directory may be walked when it was not walked before and the budget allows.
    bool Enter(uint64_t dir, int depth);
    // The entry's single inline value as the walks use it.
    uint32_t InlineValue(const Entry& e) const;
    // The make's text at `at`; false when it cannot be read.
    bool ReadMake(uint64_t at, char (&make)[65]);
    // Folds the strip arrays' ends into m; false when an array cannot be read.
    bool FoldStrips(const Entry& offsets, const Entry& lengths, uint64_t& m);
    bool ReadArrayValue(const Entry& e, uint32_t i, uint32_t& v);

    CRawFileReader& m_Reader;
    bool m_bBig;
    // Keys of the directories entered, so a loop of next or sub-directory links stops. Maker notes
    // use their offset with the top bit set, which keeps them apart from a directory at the same
    // offset.
    std::unordered_set<uint64_t> m_Visited;
    int m_nDirectories = 0;
    uint32_t m_nEntries = 0;
};

bool TiffWalk::ReadEntry(uint64_t at, Entry& e) {
    if (!m_Reader.ReadBytes(at, e.raw, sizeof e.raw)) return false;
    const ByteView v{e.raw, sizeof e.raw};
    if (m_bBig) {
        e.tag = uint16_t(e.raw[0] << 8 | e.raw[1]);
        e.type = uint16_t(e.raw[2] << 8 | e.raw[3]);
        e.count = CRawFileReader::ReadBigEndian32(v.U32(4));
        e.value = CRawFileReader::ReadBigEndian32(v.U32(8));
    } else {
        e.tag = v.U16(0);
        e.type = v.U16(2);
        e.count = v.U32(4);
        e.value = v.U32(8);
    }
    return true;
}

bool TiffWalk::Enter(uint64_t dir, int depth) {
    if (depth > FileTIFAnalyser::kMaxDepth || m_nDirectories >= FileTIFAnalyser::kMaxDirectories) return false;
    // A directory reached a second time is refused, so it never adds its extent twice.
    if (!m_Visited.insert(dir).second) return false;
    ++m_nDirectories;
    return true;
}

uint32_t TiffWalk::InlineValue(const Entry& e) const {
    switch (e.type) {
    // Byte values are sign-extended, so 0x90 gives 0xFFFFFF90. A big-endian short comes from the
    // value field's first two bytes; a little-endian short or any long comes from the decoded
    // value. Other types give 0.
    case 1: return uint32_t(int32_t(int8_t(e.raw[8])));
    case 3: return m_bBig ? uint32_t(e.raw[8] << 8 | e.raw[9]) : e.value;
    case 4: return e.value;
    default: return 0;
    }
}

bool TiffWalk::ReadMake(uint64_t at, char (&make)[65]) {
    // All 65 bytes are zeroed and only 64 are read, so make[64] ends the text for strcmp at the
    // latest.
    std::memset(make, 0, sizeof make);
    return m_Reader.ReadBytesAside(at, make, 64);
}

bool TiffWalk::ReadArrayValue(const Entry& e, uint32_t i, uint32_t& v) {
    // Values of a short array are 16 bits; a long array's 32. Four bytes or fewer stand in
    // the entry itself.
    const uint64_t size = e.type == 3 ? 2 : 4;
    // A short array of one or two values lies in the value field itself, with value i at bytes 2i
    // and 2i+1.
    if (e.Bytes() <= 4 && e.type == 3) {
        const ByteView raw{e.raw + 8, 4};
        v = m_bBig ? uint32_t(raw.U8(2 * i) << 8 | raw.U8(2 * i + 1)) : raw.U16(2 * i);
        return true;
    }
    const uint64_t at = uint64_t(e.value) + size * i;
    if (size == 2) {
        uint16_t s = 0;
        if (!Read16(at, s)) return false;
        v = s;
        return true;
    }
    return Read32(at, v);
}

bool TiffWalk::FoldStrips(const Entry& offsets, const Entry& lengths, uint64_t& m) {
    // Pairs run to the shorter array and at most kMaxStrips. For example, 300 offsets with 299
    // counts fold 299 ends when the cap allows.
    uint32_t k = offsets.count < FileTIFAnalyser::kMaxStrips ? offsets.count : FileTIFAnalyser::kMaxStrips;
    if (lengths.count < k) k = lengths.count;
    for (uint32_t i = 0; i < k; ++i) {
        uint32_t offset = 0, length = 0;
        if (!ReadArrayValue(offsets, i, offset) || !ReadArrayValue(lengths, i, length)) return false;
        const uint32_t end = offset + length;  // 32-bit, as the directories store them
        // Ends are folded only while m is still below 2^32; no 32-bit end can exceed that.
        if (m < (uint64_t(1) << 32) && end > m) m = end;
    }
    return true;
}

uint64_t TiffWalk::WalkDirectory(uint64_t dir, int depth) {
    if (dir == 0) {
        uint32_t first = 0;
        if (m_bBig) {
            uint8_t head[4];
            // A big-endian walk goes on only under "MM\0*"; "MM\0U" gives 0 here.
            if (!m_Reader.ReadBytes(0, head, 4) || std::memcmp(head, "MM\0*", 4) != 0) return 0;
        }
        if (!Read32(4, first)) return 0;
        dir = first;
    }
    // A directory refused by Enter counts as unreadable (0) and adds nothing.
    if (!Enter(dir, depth)) return 0;
    uint16_t n = 0;
    // An entry count over kMaxDirectoryEntries, or one that would push the walk past its
    // kMaxEntries total, makes the directory unreadable.
    if (!Read16(dir, n) || n > FileTIFAnalyser::kMaxDirectoryEntries) return 0;
    if (m_nEntries + n > FileTIFAnalyser::kMaxEntries) return 0;
    m_nEntries += n;

    // The directory itself belongs to the file: its count, entries and next offset.
    uint64_t m = dir + 2 + 12 * uint64_t(n) + 4;
    uint32_t directoryType = rawtype::kTiff;
    uint64_t stripOffset = 0, stripLength = 0, tileOffset = 0, tileLength = 0;
    uint64_t jpegOffset = 0, jpegLength = 0, imageOffset = 0, imageLength = 0, alphaOffset = 0, alphaLength = 0;
    Entry stripOffsets, stripLengths;
    bool haveStripOffsets = false, haveStripLengths = false;
    // Folds a sub-walk's end into m. kFailed fails this directory too, while 0 changes nothing.
    auto fold = [&m](uint64_t r) {
        if (r == kFailed) return false;
        m = Max(m, r);
        return true;
    };

    for (uint16_t i = 0; i < n; ++i) {
        Entry e;
        if (!ReadEntry(dir + 2 + 12 * uint64_t(i), e)) return 0;
        const uint64_t bytes = e.Bytes();
        // Out-of-line values belong to the file: for example, 20 text bytes at 500 raise m to 520.
        if (bytes > 4) {
            const uint64_t end = uint64_t(e.value) + bytes;
            if (end == 0) return kFailed;
            m = Max(m, end);
        }
        // Only a single inline value or an array of two or more goes on to the tag switch. Other
        // entries, such as a single rational, add only their out-of-line end.
        const bool single = e.count == 1 && bytes <= 4;
        const bool array = e.count >= 2;
        if (!single && !array) continue;
        const uint32_t v = InlineValue(e);
        switch (e.tag) {
        case kMake: {
            char make[65];
            const ByteView raw{e.raw + 8, 4};
            const uint64_t at = single ? (m_bBig ? raw.U32(0) : 0) : e.value;
            // A little-endian make that fits inline is not read. A make that cannot be read makes
            // the directory unreadable.
            if (single && !m_bBig) break;
            if (!ReadMake(at, make)) return 0;
            if (!m_bBig) {
                if (std::strcmp(make, "SONY") == 0) directoryType = rawtype::kArw;
                if (std::strcmp(make, "Canon") == 0) directoryType = rawtype::kCr2;
            } else {
                if (std::strcmp(make, "NIKON CORPORATION") == 0) m_nBigType = rawtype::kNef;
                if (std::strcmp(make, "PENTAX             ") == 0 || std::strcmp(make, "PENTAX Corporation ") == 0)
                    m_bPentax = true;
            }
            break;
        }
        case kStripOffsets:
            if (single) stripOffset = v;
            else stripOffsets = e, haveStripOffsets = true;
            break;
        case kStripByteCounts:
            if (single) stripLength = v;
            else stripLengths = e, haveStripLengths = true;
            break;
        case kTileOffsets: tileOffset = single || m_bBig ? v : 1; break;
        case kTileByteCounts: tileLength = single || m_bBig ? v : 1; break;
        case kSubDirectories:
        case kExifDirectory:
            if (single) {
                if (!fold(WalkDirectory(v, depth + 1))) return kFailed;
            } else if (e.type == 4) {
                // At most kMaxSubDirectories offsets of a long array are followed, and arrays of
                // other types are passed over. An unreadable offset makes the directory
                // unreadable.
                const uint32_t k = e.count < FileTIFAnalyser::kMaxSubDirectories ? e.count : FileTIFAnalyser::kMaxSubDirectories;
                for (uint32_t j = 0; j < k; ++j) {
                    uint32_t sub = 0;
                    if (!Read32(uint64_t(e.value) + 4 * uint64_t(j), sub)) return 0;
                    if (!fold(WalkDirectory(sub, depth + 1))) return kFailed;
                }
            }
            break;
        case kTag8290:
            if (single && !fold(WalkDirectory(v, depth + 1))) return kFailed;
            break;
        case kJpegOffset:
            if (!m_bBig) jpegOffset = single ? v : 1;
            else if (array) jpegOffset = v;
            break;
        case kJpegLength: jpegLength = single || m_bBig ? v : 1; break;
        case kImageOffset: case kImageLength: case kAlphaOffset: case kAlphaLength: {
            uint64_t value = 0;
            if (!m_bBig) value = single ? v : 1;
            else if (array) value = v;
            else break;
            (e.tag == kImageOffset ? imageOffset : e.tag == kImageLength ? imageLength
             : e.tag == kAlphaOffset ? alphaOffset : alphaLength) = value;
            break;
        }
        case kMakerNote: {
            if (!single) break;
            const ByteView raw{e.raw, 12};
            uint64_t at = m_bBig ? raw.U32(8) : e.value;  // the value field as stored
            // The note's offset is the stored value field. When the count times the type code
            // (big-endian) or the type code alone (little-endian) is below 5, the inline value is
            // used instead.
            if (m_bBig ? uint64_t(raw.U32(4)) * raw.U16(2) < 5 : e.type < 5) at = v;
            if (!fold(WalkMakerNote(at))) return kFailed;
            break;
        }
        case kDngVersion:
            if (m_bBig) m_bDng = true;
            break;
        default:
            break;
        }
    }

    // Each inline offset and length pair adds its end; for example, a strip at 1000 of 5000 bytes
    // raises m to 6000. Strip and tile offsets of 0xFFFFFFFF are left out.
    if (alphaLength != 0) m = Max(m, alphaLength + alphaOffset);
    if (imageLength != 0) m = Max(m, imageLength + imageOffset);
    if (jpegLength != 0) m = Max(m, jpegLength + jpegOffset);
    if (stripLength != 0 && stripOffset != 0xFFFFFFFFu) m = Max(m, stripLength + stripOffset);
    if (tileLength != 0 && tileOffset != 0xFFFFFFFFu) m = Max(m, tileLength + tileOffset);
    // Strip arrays fold only when both are present. A value that cannot be read makes the
    // directory unreadable.
    if (haveStripOffsets && haveStripLengths && !FoldStrips(stripOffsets, stripLengths, m)) return 0;

    uint32_t next = 0;
    // The next directory stays at this depth, and its kFailed is dropped, so it cannot fail this
    // directory.
    if (Read32(dir + 2 + 12 * uint64_t(n), next) && next != 0) {
        const uint64_t r = WalkDirectory(next, depth);
        if (r != kFailed) m = Max(m, r);
    }
    // The first directory finishes last, so its make decides.
    m_nType = directoryType;
    return m;
}

// Reads the note as a little-endian directory whatever the walk's byte order. Entry offsets are
// taken as file offsets, and the note's own bytes are left out.
uint64_t TiffWalk::WalkMakerNote(uint64_t at) {
    uint16_t n = 0;
    if (!m_Reader.ReadLE16(at, n)) return 0;
    // A note with no entries is kFailed, which fails the directory holding it.
    if (n == 0) return kFailed;
    if (!Enter(at | (uint64_t(1) << 63), 0) || m_nEntries + n > FileTIFAnalyser::kMaxEntries) return 0;
    m_nEntries += n;
    uint64_t m = 0;
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t raw[12];
        if (!m_Reader.ReadBytes(at + 2 + 12 * uint64_t(i), raw, sizeof raw)) return m;
        const ByteView e{raw, sizeof raw};
        const uint64_t bytes = uint64_t(e.U32(4)) * FieldSize(e.U16(2));
        if (bytes <= 4) continue;
        const uint64_t end = e.U32(8) + bytes;
        if (end == 0) return kFailed;
        m = Max(m, end);
    }
    return m;
}

uint64_t TiffWalk::WalkRaf(uint64_t dir, uint64_t dataOffset, int depth) {
    if (!Enter(dir, depth)) return 0;
    uint16_t n = 0;
    // Unlike WalkDirectory, an unreadable count or entry here is kFailed. The directory's own
    // extent covers its count and entries but no next offset.
    if (!m_Reader.ReadLE16(dataOffset + dir, n)) return kFailed;
    if (m_nEntries + n > FileTIFAnalyser::kMaxEntries) return 0;
    m_nEntries += n;
    uint64_t m = dir + 2 + 12 * uint64_t(n);
    uint64_t stripOffset = 0, stripLength = 0;
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t raw[12];
        if (!m_Reader.ReadBytes(dataOffset + dir + 2 + 12 * uint64_t(i), raw, sizeof raw)) return kFailed;
        const ByteView e{raw, sizeof raw};
        const uint32_t count = e.U32(4), value = e.U32(8);
        if (count > FileTIFAnalyser::kMaxRafEntries) return kFailed;
        const uint64_t bytes = uint64_t(count) * FieldSize(e.U16(2));
        if (bytes > 4) {
            const uint64_t end = value + bytes;
            if (end == 0) return kFailed;
            m = Max(m, end);
        }
        switch (e.U16(0)) {
        case kRafSubDirectory: {
            const uint64_t r = WalkRaf(value, dataOffset, depth + 1);
            // A sub-directory that adds nothing, because it was entered before or is over budget,
            // fails the walk as well.
            if (r == 0 || r == kFailed) return kFailed;
            m = Max(m, r);
            break;
        }
        case kRafStripOffset: stripOffset = value; break;
        case kRafStripLength: stripLength = value; break;
        default: break;
        }
    }
    // The last strip offset and length seen add their end. For example, 0x2000 and 0x10000 give
    // 0x12000, counted from dataOffset.
    if (stripLength != 0 && stripOffset != 0xFFFFFFFFu) m = Max(m, stripOffset + stripLength);
    return m;
}

}  // namespace

FileTIFAnalyser::FileTIFAnalyser() {
    m_nTypeId = int(rawtype::kTiff);
}

// Five headers are accepted: the two byte orders, their "U" variants and FUJIFILM. Each hit starts
// as TIFF until the size rule sets the type.
bool FileTIFAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    if (!v.Equals(0, "II*\0", 4) && !v.Equals(0, "MM\0*", 4) && !v.Equals(0, "IIU\0", 4) && !v.Equals(0, "MM\0U", 4) &&
        !v.Equals(0, "FUJIFILM", 8))
        return false;
    hit.m_nTypeId = rawtype::kTiff;
    return true;
}

bool FileTIFAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    uint8_t head[8];
    if (!reader.ReadBytes(0, head, sizeof head)) return false;
    const ByteView v{head, sizeof head};
    if (v.Equals(0, "II*\0", 4) || v.Equals(0, "IIU\0", 4)) {
        TiffWalk walk(reader, false);
        const uint64_t m = walk.WalkDirectory(0, 0);
        if (m > kSizeCap) return false;  // also a failed walk
        hit.m_nSize = m;
        hit.m_nTypeId = walk.m_nType;
        return true;
    }
    if (v.Equals(0, "MM\0*", 4) || v.Equals(0, "MM\0U", 4)) {
        TiffWalk walk(reader, true);
        const uint64_t m = walk.WalkDirectory(0, 0);
        if (m > kSizeCap) return false;
        hit.m_nSize = m;
        // A PENTAX DNG gets its own type; otherwise the type is DNG, then PEF, then the make's NEF
        // or TIFF.
        if (walk.m_bDng && walk.m_bPentax) hit.m_nTypeId = rawtype::kDngPentax;
        else if (walk.m_bDng) hit.m_nTypeId = rawtype::kDng;
        else if (walk.m_bPentax) hit.m_nTypeId = rawtype::kPef;
        else hit.m_nTypeId = walk.m_nBigType;
        return true;
    }
    if (v.Equals(0, "FUJIFILM", 8)) {
        uint32_t dataOffset = 0, first = 0;
        // The big-endian word at 100 gives the embedded data's offset. The first directory's
        // offset is read little-endian, 4 bytes into that data.
        if (!reader.ReadBE32(100, dataOffset) || !reader.ReadLE32(uint64_t(dataOffset) + 4, first)) return false;
        TiffWalk walk(reader, false);
        const uint64_t m = walk.WalkRaf(first, dataOffset, 0);
        if (m == kFailed) return false;
        // Ends count from dataOffset: data at 0x800 and a walk end of 0x1000 give 0x1800. Sizes
        // over 32 bits or over kSizeCap are no hit.
        const uint64_t size = uint64_t(dataOffset) + m;
        if (size > 0xFFFFFFFFu || size > kSizeCap) return false;
        hit.m_nSize = size;
        hit.m_nTypeId = rawtype::kRaf;
        return true;
    }
    return true;
}
