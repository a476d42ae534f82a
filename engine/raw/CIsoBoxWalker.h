#pragma once
#include <cstddef>
#include <cstdint>

class CRawFileReader;

// The one box walk of the ISO base media family: QuickTime, MP4 and 3GP videos, HEIF
// pictures (HEIC, AVIF), Canon's CR3 and the JPEG XL container. All of them are a chain of
// top-level boxes, each beginning with a big-endian 32-bit size and a four-letter type:
//
//   offset  size  meaning
//   0       4     size of the box, header included; 1: a 64-bit size follows the type;
//                 0: the box runs to the end of the file
//   4       4     type ("ftyp", "moov", "mdat", "meta", "uuid", ...)
//   8       8     the 64-bit size, when the 32-bit one is 1
//
// The type of a file is told by the brands of its first box, `ftyp` (a major brand at 8, a
// minor version at 12, then compatible brands to the box's end); a JPEG XL container puts
// a 12-byte signature box before it.
//
// Sizing walks the top-level boxes to the last one whose type is one these files hold at
// the top (the walk's steps depend only on the bytes where it stands, so the walks of one
// scan share their trails through the walk memo). The first boxes are also looked into:
// the `meta` box's item locations (`iloc`) and the chunk offsets of `moov`'s tracks say how
// far the file's coded data reaches. That reach bounds a last box of size 0, which the walk
// cannot measure; everywhere else the walked boxes decide, so a file whose boxes end before
// its items or chunks (a later file overwrote its end) is carved only as far as its boxes
// go, and is never given bytes that no box of it vouches for.
//
// Everything read is untrusted: the descent nests at most kMaxDepth boxes deep and reads at
// most kMaxInnerBoxes box headers, kMaxEntries items and extents of iloc and, per track, the
// last chunk's kMaxChunkSamples sample sizes; a size past kFar is no box's, and an extent or
// chunk whose end would wrap vouches for nothing. The walk allocates nothing.
class CIsoBoxWalker {
public:
    static constexpr int kMaxDepth = 8;
    static constexpr int kLookedIntoBoxes = 16;  // top-level boxes whose meta or moov is read
    static constexpr uint32_t kMaxInnerBoxes = 1024;
    static constexpr uint32_t kMaxEntries = 16384;  // items and extents of iloc
    static constexpr uint32_t kMaxChunkSamples = 4096;
    static constexpr uint64_t kNoReach = 0;
    // No box reaches this far: a larger size is no box's (and sums below it cannot wrap).
    static constexpr uint64_t kFar = uint64_t(1) << 62;

    // The carving type that the brands in the first bytes of a sector (at least 512 of
    // them) give, or 0 when it does not begin with an `ftyp` box or a JPEG XL signature
    // box and `ftyp`. Video brands not named below give `rawtype::kMov`:
    //   heic heix heim heis hevc hevx: HEIC;  avif avis: AVIF;  crx: CR3;
    //   mif1 or msf1 without those: HEIF;  "jxl " after the signature box: JPEG XL;
    //   3gp4 3gp5 3g2a (with a 3GP major brand): 3GP;  isom mp42 "M4V " (major): MP4.
    static uint32_t TypeOfFirstSector(const uint8_t* sector);

    explicit CIsoBoxWalker(CRawFileReader& reader);

    // Walks the candidate's boxes from its first byte; false when not even its first box can
    // be read. Then FileSize() is where the file ends (it may lie past the device's end,
    // which the carving controller clamps), FirstBoxEnd() where its `ftyp` ends (after a
    // JPEG XL signature box, the second box's end), and BoxesWalked() how many of its first
    // boxes were walked one by one (at most kLookedIntoBoxes; the rest go through the memo).
    bool Walk();
    uint64_t FileSize() const { return m_nEnd; }
    uint64_t FirstBoxEnd() const { return m_nFirstBoxEnd; }
    uint32_t BoxesWalked() const { return m_nBoxes; }
    // How far the item extents and the tracks' last chunks reach (kNoReach when none was
    // found): for tests.
    uint64_t CodedDataReach() const { return m_nReach; }

private:
    struct Box {
        uint64_t start = 0;
        uint64_t header = 0;  // 8, or 16 with a 64-bit size
        uint64_t size = 0;    // 0: runs to the end of what holds it
        char type[4] = {};
    };
    // The box header at `at`; false when it cannot be read or its size is not a box's.
    bool ReadBox(uint64_t at, Box& box);
    // The top-level box at `at` that the walk may step over: false where the chain ends (no
    // box, a type not found at the top, a size of 0 or past kFar). `ftyp` only right after
    // the JPEG XL signature.
    bool ReadTopLevelBox(uint64_t at, bool afterSignature, Box& box);
    // A child box at `at` of a parent that ends at `to`, and where it ends; false when it
    // does not fit the parent.
    bool ReadInnerBox(uint64_t at, uint64_t to, Box& box, uint64_t& end);
    static bool IsLookedInto(const Box& box);
    // Counts one iloc item or extent; false once kMaxEntries are counted.
    bool Budget();
    // Looks into the children of a container in [from, to) for the boxes that tell the
    // coded data's reach.
    void LookInto(uint64_t from, uint64_t to, int depth);
    void ReadItemLocations(const Box& box, uint64_t end);
    void ReadTrackTables(uint64_t from, uint64_t to);
    void Reach(uint64_t end) {
        if (end > m_nReach) m_nReach = end;
    }
    bool ReadUnsigned(uint64_t at, unsigned bytes, uint64_t& value);

    CRawFileReader& m_Reader;
    uint64_t m_nEnd = 0;
    uint64_t m_nFirstBoxEnd = 0;
    uint64_t m_nReach = kNoReach;
    uint32_t m_nBoxes = 0;
    uint32_t m_nInnerBoxes = 0;
    uint32_t m_nEntries = 0;
};
