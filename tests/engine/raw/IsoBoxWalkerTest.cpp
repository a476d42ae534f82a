// The ISO base media family's box walk: real files of real encoders typed by their brands
// and sized by their boxes, with what their items and chunks say of them; damaged and
// crafted structures; files overwritten in part; videos longer than 4 GiB.
#include "engine/raw/CIsoBoxWalker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "RawTestFiles.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/RawAnalyserList.h"
#include "engine/raw/RawTypeIds.h"
#include "support/ScanStateReset.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutBE(Bytes& b, size_t at, uint64_t v, int n) {
    if (b.size() < at + size_t(n)) b.resize(at + size_t(n), 0);
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
}

Bytes BE(uint64_t v, int n) {
    Bytes b;
    PutBE(b, 0, v, n);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A box with a 32-bit size (or the given size, e.g. 0 for "to the end").
Bytes Box(const char* type, const Bytes& body, int64_t size = -1) {
    Bytes b = BE(size < 0 ? 8 + body.size() : uint64_t(size), 4);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes FullBox(const char* type, uint8_t version, const Bytes& body) {
    return Box(type, Cat({{version, 0, 0, 0}, body}));
}

Bytes Ftyp(const char* major, std::vector<const char*> compatible) {
    Bytes body(major, major + 4);
    body.insert(body.end(), {0, 0, 0, 0});
    for (const char* c : compatible) body.insert(body.end(), c, c + 4);
    return Box("ftyp", body);
}

// An iloc box of version 0 with 4-byte offsets and lengths, one extent per item.
Bytes Iloc(const std::vector<std::pair<uint32_t, uint32_t>>& extents) {
    Bytes body = {0x44, 0x00};
    body = Cat({body, BE(extents.size(), 2)});
    uint16_t id = 1;
    for (const auto& [offset, length] : extents)
        body = Cat({body, BE(id++, 2), BE(0, 2), BE(1, 2), BE(offset, 4), BE(length, 4)});
    return FullBox("iloc", 0, body);
}

// A moov with one track whose sample table holds the given boxes.
Bytes Moov(const Bytes& tables) {
    return Box("moov", Box("trak", Box("mdia", Box("minf", Box("stbl", tables)))));
}

Bytes Stco(const std::vector<uint32_t>& offsets) {
    Bytes body = BE(offsets.size(), 4);
    for (uint32_t o : offsets) body = Cat({body, BE(o, 4)});
    return FullBox("stco", 0, body);
}

Bytes Stsc(uint32_t perChunk) { return FullBox("stsc", 0, Cat({BE(1, 4), BE(1, 4), BE(perChunk, 4), BE(1, 4)})); }

Bytes Stsz(uint32_t constant, const std::vector<uint32_t>& sizes) {
    Bytes body = Cat({BE(constant, 4), BE(sizes.size(), 4)});
    for (uint32_t s : sizes) body = Cat({body, BE(s, 4)});
    return FullBox("stsz", 0, body);
}

// A device of any length that holds a few pieces of bytes and zeros everywhere else, for
// files far larger than the test's memory.
class SparseDevice : public IDevice {
public:
    SparseDevice(uint64_t bytes, int sectorSize) : m_nSectors(bytes / uint64_t(sectorSize)), m_nSectorSize(sectorSize) {}
    void Put(uint64_t at, const Bytes& bytes) { m_Pieces[at] = bytes; }
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count, int bps) override {
        if (bps != m_nSectorSize || first >= m_nSectors || count > m_nSectors - first) return false;
        auto* out = static_cast<uint8_t*>(buffer);
        const uint64_t from = first * uint64_t(bps), to = from + count * uint64_t(bps);
        std::memset(out, 0, size_t(to - from));
        for (const auto& [at, piece] : m_Pieces) {
            const uint64_t end = at + piece.size();
            if (end <= from || at >= to) continue;
            const uint64_t a = std::max(at, from), z = std::min(end, to);
            std::memcpy(out + (a - from), piece.data() + (a - at), size_t(z - a));
        }
        return true;
    }
    uint64_t GetSectorCount() override { return m_nSectors; }
    bool Open() override { return true; }
    bool Close() override { return true; }

private:
    uint64_t m_nSectors;
    int m_nSectorSize;
    std::map<uint64_t, Bytes> m_Pieces;
};

// The hits of a carving controller that is handed the device's first `sectors` sectors.
std::vector<CRawFileInfo> Carve(IDevice& device, const uint8_t* bytes, uint64_t sectors) {
    CRawFileInfoList hits;
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    raw.ExamineSectors(bytes, 0, sectors, nullptr);
    std::vector<CRawFileInfo> out;
    for (size_t i = 0; i < hits.GetCount(); ++i) out.push_back(*hits.GetHits()[i]);
    return out;
}

class IsoBoxWalkerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
};

// Each real file: its brands' type, and how far its items (HEIF) or its tracks' last chunks
// (videos, image sequences, CR3) reach: to the end of its mdat, which is where each encoder
// put the last coded byte. The JPEG XL container has neither.
TEST_F(IsoBoxWalkerTest, RealFilesAreTypedByBrandAndTheirCodedDataLiesInside) {
    const struct {
        const char* name;
        uint32_t type;
        uint64_t reach;
    } files[] = {
        {"heic_x265_exif.heic", rawtype::kHeic, 1917},     {"heic_x265_thumbnail.heic", rawtype::kHeic, 2157},
        {"avif_heifenc_aom.avif", rawtype::kAvif, 832},    {"avif_avifenc_8bit.avif", rawtype::kAvif, 4757},
        {"avif_avifenc_10bit.avif", rawtype::kAvif, 4708}, {"avif_sequence.avif", rawtype::kAvif, 2200},
        {"jxl_container.jxl", rawtype::kJxl, CIsoBoxWalker::kNoReach},
        {"cr3_canon_layout.cr3.gz", rawtype::kCr3, 44239}, {"bmff_h264.mp4", rawtype::kMp4, 4698},
        {"bmff_hevc.mov", rawtype::kMov, 2115},            {"bmff_mjpeg.mov", rawtype::kMov, 17830},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Bytes bytes = rawtest::ReadFixture(f.name);
        ASSERT_FALSE(bytes.empty());
        const size_t size = bytes.size();
        Bytes sector(bytes.begin(), bytes.begin() + long(std::min<size_t>(size, 512)));
        sector.resize(512, 0);
        EXPECT_EQ(CIsoBoxWalker::TypeOfFirstSector(sector.data()), f.type);
        bytes.resize(size + 3000, 0x5A);
        MemoryImageDevice device(bytes, 512);
        CRawFileReader reader;
        reader.Init(&device, 0);
        CIsoBoxWalker walker(reader);
        ASSERT_TRUE(walker.Walk());
        EXPECT_EQ(walker.FileSize(), size);
        EXPECT_EQ(walker.CodedDataReach(), f.reach);
    }
}

TEST_F(IsoBoxWalkerTest, BrandsDecideTheTypeAndTheAnalyser) {
    const struct {
        Bytes first;
        uint32_t type;      // 0: no analyser takes it
        uint32_t analyser;
    } cases[] = {
        {Ftyp("heic", {"mif1", "heic"}), rawtype::kHeic, 86},
        {Ftyp("mif1", {"heic"}), rawtype::kHeic, 86},  // a Nokia's
        {Ftyp("mif1", {"MiHE", "miaf", "heix"}), rawtype::kHeic, 86},
        {Ftyp("msf1", {"hevc"}), rawtype::kHeic, 86},
        {Ftyp("mif1", {"miaf"}), rawtype::kHeif, 86},
        {Ftyp("msf1", {"iso8"}), rawtype::kHeif, 86},
        {Ftyp("avif", {"mif1", "miaf"}), rawtype::kAvif, 86},
        {Ftyp("avis", {"msf1", "mif1"}), rawtype::kAvif, 86},
        {Ftyp("mif1", {"avif"}), rawtype::kAvif, 86},
        {Ftyp("crx ", {"crx ", "isom"}), rawtype::kCr3, 86},
        {Cat({Box("JXL ", {0x0D, 0x0A, 0x87, 0x0A}), Ftyp("jxl ", {"jxl "})}), rawtype::kJxl, 86},
        {Cat({Box("JXL ", {0x0D, 0x0A, 0x87, 0x0A}), Ftyp("isom", {})}), 0, 0},
        {Ftyp("isom", {"iso2", "avc1", "mp41"}), rawtype::kMp4, 39},
        {Ftyp("mp42", {"isom"}), rawtype::kMp4, 39},
        {Ftyp("3gp4", {"3gp4"}), rawtype::k3gp, 1},
        {Ftyp("qt  ", {"qt  "}), rawtype::kMov, 37},
        {Ftyp("mp41", {}), rawtype::kMov, 37},  // a brand nobody else claims stays QuickTime's
        {Box("moov", Bytes(100, 0)), rawtype::kMov, 37},
        {Box("free", Bytes(100, 0)), 0, 0},
    };
    for (const auto& c : cases) {
        Bytes sector = c.first;
        sector.resize(512, 0x20);
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(sector.data()) + 4, 12));
        const IRawFileAnalyser* decider = nullptr;
        CRawFileInfo hit;
        for (IRawFileAnalyser* a : GetAnalyserList()) {
            hit = CRawFileInfo();
            if (a->CheckFileHeader(sector.data(), hit)) {
                decider = a;
                break;
            }
        }
        ASSERT_EQ(decider != nullptr, c.type != 0);
        if (decider == nullptr) continue;
        EXPECT_EQ(hit.m_nTypeId, c.type);
        EXPECT_EQ(uint32_t(decider->m_nTypeId), c.analyser);
    }
}

// Crafted and damaged structures, each on a device of its own: the walk ends, and the hit
// is the length the boxes vouch for, never past the device's end.
TEST_F(IsoBoxWalkerTest, DamagedStructuresEndBoundedAndNeverPastTheDevice) {
    const Bytes heic = Ftyp("heic", {"mif1", "heic"});  // 24 bytes
    auto meta = [](const Bytes& iloc) { return FullBox("meta", 0, iloc); };
    const Bytes data(3000, 0x77);
    const uint64_t device = 64 * 512;
    auto deeply = [](int depth, const Bytes& inner) {
        Bytes b = inner;
        for (int i = 0; i < depth; ++i) b = Box("trak", b);
        return Box("moov", b);
    };
    const Bytes tables = Cat({Stco({200, 1400}), Stsc(2), Stsz(0, {100, 100, 300, 450})});
    const struct {
        const char* what;
        Bytes file;
        int64_t size;  // the hit's size; -1: no hit
    } cases[] = {
        {"an item inside a last mdat of size 0 ends it",
         Cat({heic, meta(Iloc({{200, 1000}, {1200, 800}})), Box("mdat", data, 0)}), 2000},
        {"a last mdat of size 0 that no item reaches into is not the file's",
         Cat({heic, meta(Iloc({{10, 20}})), Box("mdat", data, 0)}), 24 + 12 + 30},
        {"an item past the device's end: the hit ends there",
         Cat({heic, meta(Iloc({{200, 0x7FFFFFFF}})), Box("mdat", data, 0)}), int64_t(device)},
        {"an item whose end wraps vouches for nothing",
         Cat({heic, FullBox("meta", 0, FullBox("iloc", 1, Cat({{0x88, 0x80}, BE(1, 2), BE(1, 2), BE(0, 2), BE(0, 2),
                                                                BE(~0ull, 8), BE(1, 2), BE(100, 8), BE(100, 8)}))),
              Box("mdat", data, 0)}),
         24 + 12 + 48},
        {"iloc field sizes other than 0, 4 and 8 are not read",
         Cat({heic, FullBox("meta", 0, FullBox("iloc", 0, Cat({{0x33, 0x00}, BE(1, 2), BE(1, 2), BE(0, 2), BE(1, 2),
                                                                BE(100, 3), BE(100, 3)}))),
              Box("mdat", data, 0)}),
         24 + 12 + 28},
        {"four billion items of no extents cost a bounded walk",
         Cat({heic, FullBox("meta", 0, FullBox("iloc", 2, Cat({{0x44, 0x00}, BE(0xFFFFFFFF, 4), Bytes(20000, 0)}))),
              Box("mdat", data)}),
         24 + 12 + 12 + 20006 + 3008},
        {"items past the boxes (the rest overwritten): as far as the boxes go",
         Cat({heic, meta(Iloc({{200, 3000}})), Bytes(3008, 0xE1)}), 24 + 12 + 30},
        {"a 64-bit mdat size past the device's end: the hit ends there",
         Cat({heic, meta(Iloc({{200, 10}})), Box("mdat", Cat({BE(uint64_t(9) << 30, 8), data}), 1)}), int64_t(device)},
        {"a 64-bit size near 2^64 is no box's", Cat({heic, meta({}), Box("mdat", Cat({BE(~0ull - 7, 8), data}), 1)}),
         24 + 12},
        {"a 64-bit size shorter than its header is no box's",
         Cat({heic, meta({}), Box("mdat", Cat({BE(12, 8), data}), 1)}), 24 + 12},
        {"32-bit sizes of 4 GiB - 1 step past the device",
         Cat({heic, meta({}), Box("mdat", data, 0xFFFFFFFF)}), int64_t(device)},
        {"a box shorter than its header ends the walk", Cat({heic, meta({}), Box("free", {}, 4), data}), 24 + 12},
        {"an ftyp after the first box is the next file's",
         Cat({heic, meta({}), Box("free", Bytes(16, 0)), heic, meta({})}), 24 + 12 + 24},
        {"a picture of nothing but its ftyp is no hit", Cat({heic, Bytes(3000, 0xE1)}), -1},
        {"the last chunk ends after its samples", Cat({Ftyp("qt  ", {}), Moov(tables), Box("mdat", data, 0)}),
         1400 + 300 + 450},
        {"a constant sample size", Cat({Ftyp("qt  ", {}), Moov(Cat({Stco({1400}), Stsc(3), Stsz(200, {})})),
                                        Box("mdat", data, 0)}),
         1400 + 600},
        {"64-bit chunk offsets", Cat({Ftyp("qt  ", {}), Moov(FullBox("co64", 0, Cat({BE(1, 4), BE(2900, 8)}))),
                                      Box("mdat", data, 0)}),
         2900},
        {"a chunk count past its box is not read",
         Cat({Ftyp("qt  ", {}), Moov(FullBox("stco", 0, Cat({BE(1000, 4), BE(2900, 4)}))), Box("mdat", data, 0)}),
         16 + 8 * 5 + 20},
        {"tracks nested within the depth are read",
         Cat({Ftyp("qt  ", {}), deeply(6, Box("stbl", Stco({2500}))), Box("mdat", data, 0)}), 2500},
        {"tracks nested past the depth are not read",
         Cat({Ftyp("qt  ", {}), deeply(500, Box("stbl", Stco({2500}))), Box("mdat", data, 0)}),
         16 + 8 + 500 * 8 + 8 + 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.file;
        ASSERT_LE(bytes.size(), device);
        bytes.resize(device, 0);
        MemoryImageDevice disk(bytes, 512);
        const auto hits = Carve(disk, disk.Bytes().data(), 1);
        if (c.size < 0) {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].m_nSize, uint64_t(c.size));
    }
}

// A file that a later one overwrote in part is carved as far as its boxes go: its items and
// chunks that lie further on are not taken as a sign that it is whole.
TEST_F(IsoBoxWalkerTest, AFileOverwrittenInPartIsCarvedAsFarAsItsBoxesGo) {
    const struct {
        const char* name;
        size_t overwrittenFrom;  // a later file's bytes from here on
        uint64_t size;
    } cases[] = {
        {"heic_x265_exif.heic", 412, 412},   // mdat's header gone: ftyp and meta
        {"bmff_hevc.mov", 1118, 1118},       // wide and mdat gone: ftyp and moov
        {"bmff_h264.mp4", 4698, 4698},       // moov gone: ftyp, free and mdat
        {"cr3_canon_layout.cr3.gz", 27839, 27839},
    };
    const Bytes later = rawtest::ReadFixture("jpeg_baseline.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = rawtest::ReadFixture(c.name);
        bytes.resize(c.overwrittenFrom);
        bytes.insert(bytes.end(), later.begin(), later.end());
        bytes.resize(bytes.size() + 50000, 0);
        MemoryImageDevice disk(bytes, 512);
        const auto hits = Carve(disk, disk.Bytes().data(), 1);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].m_nSize, c.size);
    }
}

// Videos far longer than the walks of old looked (100 MiB), with 32-bit box sizes and with
// a 64-bit mdat size past 4 GiB, on a device that holds the real files' boxes and zeros for
// the grown coded data.
TEST_F(IsoBoxWalkerTest, LongVideosComeBackWhole) {
    const struct {
        const char* name;
        uint64_t mdatAt;   // the real file's mdat
        uint64_t grownBy;  // zeros added to its data
        bool wide;         // a QuickTime 'wide' atom before mdat, which turns into the 64-bit size
        uint32_t type;
    } cases[] = {
        {"bmff_mjpeg.mov", 28, uint64_t(296) << 20, false, rawtype::kMov},
        {"bmff_mjpeg.mov", 28, uint64_t(5) << 30, true, rawtype::kMov},
        {"bmff_h264.mp4", 40, uint64_t(300) << 20, false, rawtype::kMp4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grownBy);
        const Bytes file = rawtest::ReadFixture(c.name);
        const uint64_t mdatSize = uint64_t(file[c.mdatAt]) << 24 | uint64_t(file[c.mdatAt + 1]) << 16 |
                                  uint64_t(file[c.mdatAt + 2]) << 8 | file[c.mdatAt + 3];
        const uint64_t dataEnd = c.mdatAt + mdatSize;  // the moov follows
        Bytes head(file.begin(), file.begin() + long(dataEnd));
        if (c.wide) {
            ASSERT_EQ(std::string(head.begin() + long(c.mdatAt) - 4, head.begin() + long(c.mdatAt)), "wide");
            const size_t at = size_t(c.mdatAt) - 8;
            PutBE(head, at, 1, 4);
            std::memcpy(head.data() + at + 4, "mdat", 4);
            PutBE(head, at + 8, 8 + mdatSize + c.grownBy, 8);
        } else {
            PutBE(head, size_t(c.mdatAt), mdatSize + c.grownBy, 4);
        }
        const Bytes tail(file.begin() + long(dataEnd), file.end());
        const uint64_t whole = file.size() + c.grownBy;
        SparseDevice device(whole + (uint64_t(1) << 20), 512);
        device.Put(0, head);
        device.Put(dataEnd + c.grownBy, tail);
        Bytes first(head.begin(), head.begin() + 512);
        const auto hits = Carve(device, first.data(), 1);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].m_nSize, whole);
        EXPECT_EQ(hits[0].m_nTypeId, c.type);
    }
}

}  // namespace
