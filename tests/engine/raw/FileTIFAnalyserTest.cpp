/*
 * Tests the TIFF analyser on real fixtures and on images built byte by byte: which headers it
 * accepts, how it sizes a file from its strips, out-of-line data and directories, and how it types
 * it by maker, DNG tag and byte order. It also covers the size cap, looping, shared and deep
 * directories, and RAF containers whose directory sits behind a big-endian data offset. Bytes
 * builds each image, and TiffTest::Sized runs it through Analyse and checks that the header is
 * taken and whether a size is found.
 */
#include "engine/raw/FileTIFAnalyser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RawTestFiles.h"
#include "support/ScanStateReset.h"

namespace {

using rawtest::Analyse;
using rawtest::ReadFixture;

// Writes TIFF bytes in either byte order at given offsets.
class Bytes {
public:
    // The buffer starts zero-filled at `size`; Put and Text grow it when they write past its end.
    explicit Bytes(bool big, size_t size = 4096) : b_(size, 0), big_(big) {}
    void Put(size_t at, uint64_t v, int n) {
        if (b_.size() < at + size_t(n)) b_.resize(at + size_t(n), 0);
        // Writes the low `n` bytes of `v`, with the most significant byte first when big-endian:
        // Put(2, 42, 2) gives 00 2A in "MM" files and 2A 00 in "II" files.
        for (int i = 0; i < n; ++i) b_[at + size_t(big_ ? n - 1 - i : i)] = uint8_t(v >> (8 * i));
    }
    void Text(size_t at, const std::string& t) {
        // Leaves room for one byte after the text, but memcpy copies no terminator, so that byte
        // is zero only where nothing else was written there.
        if (b_.size() < at + t.size() + 1) b_.resize(at + t.size() + 1, 0);
        std::memcpy(b_.data() + at, t.data(), t.size());
    }
    // A header naming the first directory.
    void Header(uint32_t firstDirectory) {
        // The byte-order mark, the magic 42, then the offset of the first directory at 4.
        Text(0, big_ ? "MM" : "II");
        Put(2, 42, 2);
        Put(4, firstDirectory, 4);
    }
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // A directory at `at` with its entries and next-directory offset.
    void Directory(size_t at, const std::vector<Entry>& entries, uint32_t next = 0) {
        // Layout: a 2-byte entry count, 12 bytes per entry, then the 4-byte next offset; two
        // entries at 8 put the next offset at 8 + 2 + 24 = 34.
        Put(at, entries.size(), 2);
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t e = at + 2 + 12 * i;
            Put(e, entries[i].tag, 2);
            Put(e + 2, entries[i].type, 2);
            Put(e + 4, entries[i].count, 4);
            // A single SHORT fills only the first two bytes of the value field, which places it
            // correctly in big-endian files too.
            if (entries[i].type == 3 && entries[i].count == 1) Put(e + 8, entries[i].value, 2);
            else Put(e + 8, entries[i].value, 4);
        }
        Put(at + 2 + 12 * entries.size(), next, 4);
    }
    std::vector<uint8_t> b_;

private:
    bool big_;
};

class TiffTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
    // The 3000 bytes of 0x5A after the image mean the end must come from the directories, not from
    // trailing zeros; the hit is returned even when sizing fails.
    CRawFileInfo Sized(std::vector<uint8_t> bytes, bool expectSized = true) {
        bytes.resize(bytes.size() + 3000, 0x5A);  // whatever follows on the disk
        const auto o = Analyse(tif, bytes);
        EXPECT_TRUE(o.header);
        EXPECT_EQ(o.sized, expectSized);
        return o.hit;
    }
    FileTIFAnalyser tif;
};

TEST_F(TiffTest, RealFilesAreSizedWholeAndTypedByMaker) {
    for (const auto& f : rawtest::MediaManifest()) {
        if (f.format != "tif") continue;
        SCOPED_TRACE(f.name);
        const auto hit = Sized(ReadFixture(f.name));
        EXPECT_EQ(hit.m_nSize, f.size);
        EXPECT_EQ(hit.m_nTypeId, f.type);
    }
}

// A file whose directory is its last part: the size includes the directory.
TEST_F(TiffTest, TheLastDirectoryBelongsToTheFile) {
    const auto f = ReadFixture("tif_le_gray_dir_last.tif");
    // The test fixture ends exactly at the first directory's next offset, so sizing must count the
    // directory itself.
    const uint32_t dir = uint32_t(f[4] | f[5] << 8 | f[6] << 16 | f[7] << 24);
    const uint16_t n = uint16_t(f[dir] | f[dir + 1] << 8);
    ASSERT_EQ(f.size(), dir + 2 + 12 * size_t(n) + 4);
    EXPECT_EQ(Sized(f).m_nSize, f.size());
}

TEST_F(TiffTest, HeaderTest) {
    // Both byte orders of the magic 42, the 'U' variants and the RAF signature are all accepted as
    // type 58, with no size yet.
    for (const std::string& head : {std::string("II*\0", 4), std::string("MM\0*", 4), std::string("IIU\0", 4),
                                   std::string("MM\0U", 4), std::string("FUJIFILM")}) {
        std::vector<uint8_t> sector(512, 0);
        std::copy(head.begin(), head.end(), sector.begin());
        CRawFileInfo hit;
        EXPECT_TRUE(tif.CheckFileHeader(sector.data(), hit));
        EXPECT_EQ(hit.m_nTypeId, 58u);
        EXPECT_EQ(hit.m_nSize, 0u);
    }
    // Rejected: a wrong magic, the magic in the other byte order, and a changed RAF signature.
    for (const std::string& head : {std::string("II+\0", 4), std::string("MM*\0", 4), std::string("FUJIFILX")}) {
        std::vector<uint8_t> sector(512, 0);
        std::copy(head.begin(), head.end(), sector.begin());
        CRawFileInfo hit;
        EXPECT_FALSE(tif.CheckFileHeader(sector.data(), hit));
    }
}

TEST_F(TiffTest, BigEndianUVariantHasSizeZero) {
    Bytes b(true);
    b.Header(8);
    // Turns the magic into 'U' in a big-endian file; no size is expected even though the directory
    // names a strip.
    b.Put(2, 0x55, 2);
    b.Directory(8, {{0x0111, 4, 1, 100}, {0x0117, 4, 1, 200}});
    const auto hit = Sized(b.b_);
    EXPECT_EQ(hit.m_nSize, 0u);
}

TEST_F(TiffTest, SingleStripOrFurthestOutOfLineData) {
    Bytes b(false);
    b.Header(8);
    // A strip at 1000 of 500 bytes ends at 1500, past the three shorts at 60; moving those shorts
    // to 1600 makes them furthest, ending at 1606.
    b.Directory(8, {{0x0111, 4, 1, 1000}, {0x0117, 4, 1, 500}, {0x0102, 3, 3, 60}});
    EXPECT_EQ(Sized(b.b_).m_nSize, 1500u);
    b.Directory(8, {{0x0111, 4, 1, 1000}, {0x0117, 4, 1, 500}, {0x0102, 3, 3, 1600}});
    EXPECT_EQ(Sized(b.b_).m_nSize, 1606u);
}

TEST_F(TiffTest, SizesAboveTheCapAreNoHit) {
    // Two lengths one byte apart; each case decides from kSizeCap whether 1000 + length may be
    // sized.
    for (uint32_t length : {199999000u - 1000u, 199999000u - 999u}) {
        Bytes b(false);
        b.Header(8);
        b.Directory(8, {{0x0111, 4, 1, 1000}, {0x0117, 4, 1, length}});
        const bool fits = 1000 + uint64_t(length) <= FileTIFAnalyser::kSizeCap;
        const auto hit = Sized(b.b_, fits);
        if (fits) {
            EXPECT_EQ(hit.m_nSize, 1000u + length);
        }
    }
}

TEST_F(TiffTest, MakesInSubDirectoriesDoNotDecideTheLittleEndianType) {
    Bytes b(false);
    b.Header(8);
    // A make found only in the Exif sub-directory keeps the generic type 58.
    b.Directory(8, {{0x8769, 4, 1, 100}});
    b.Directory(100, {{0x010F, 2, 5, 300}});
    b.Text(300, "SONY");
    EXPECT_EQ(Sized(b.b_).m_nTypeId, 58u);
    b.Directory(8, {{0x010F, 2, 6, 400}, {0x8769, 4, 1, 100}});
    b.Text(400, "Canon");
    const auto hit = Sized(b.b_);
    // A make in the first directory sets the type; the size is 400 + 6, the end of the make text.
    EXPECT_EQ(hit.m_nTypeId, 76u);
    EXPECT_EQ(hit.m_nSize, 406u);
}

// A directory that names itself, its parent or one shared by many entries is walked once;
// a long chain ends at the budget.
TEST_F(TiffTest, LoopsAndSharedDirectoriesEndQuickly) {
    Bytes self(false);
    self.Header(8);
    // The directory names itself as its next directory and as both sub-directories; the size is
    // its own end, 8 + 2 + 48 + 4 = 62, past the strip's end at 50.
    self.Directory(8, {{0x0111, 4, 1, 40}, {0x0117, 4, 1, 10}, {0x8769, 4, 1, 8}, {0x014A, 4, 1, 8}}, 8);
    EXPECT_EQ(Sized(self.b_).m_nSize, 8 + 2 + 12 * 4 + 4u);

    Bytes fan(false, 8192);
    fan.Header(8);
    std::vector<Bytes::Entry> entries;
    // 16 entries share one array of 32 offsets at 1000, all naming directory 8; the size is the
    // array's end, 1000 + 128.
    for (int i = 0; i < 16; ++i) entries.push_back({0x014A, 4, 32, 1000});
    fan.Directory(8, entries);
    for (int i = 0; i < 32; ++i) fan.Put(1000 + 4 * size_t(i), 8, 4);  // every sub-directory is the first one
    EXPECT_EQ(Sized(fan.b_).m_nSize, 1000 + 128u);

    // Sub-directories each naming the next, deeper than the walk goes.
    Bytes deep(false, 20000);
    deep.Header(8);
    // 200 chained directories 64 bytes apart; the walk stops before the last, so the size stays
    // below 12808.
    for (size_t i = 0; i < 200; ++i) deep.Directory(8 + 64 * i, {{0x8769, 4, 1, uint32_t(8 + 64 * (i + 1))}});
    const auto hit = Sized(deep.b_);
    EXPECT_LT(hit.m_nSize, 8 + 64 * 200u);
}

TEST_F(TiffTest, BigEndianTypes) {
    struct Case {
        const char* make;
        bool dng;
        uint32_t type;
    };
    for (const Case& c : {Case{"NIKON CORPORATION", false, 77}, Case{"PENTAX             ", true, 79},
                          Case{nullptr, true, 80}, Case{"PENTAX Corporation ", false, 81}, Case{nullptr, false, 58},
                          Case{"PENTAX", false, 58}}) {
        Bytes b(true);
        b.Header(8);
        std::vector<Bytes::Entry> entries = {{0x0111, 4, 1, 1000}, {0x0117, 4, 1, 24}};
        if (c.make != nullptr) {
            entries.push_back({0x010F, 2, uint32_t(std::strlen(c.make) + 1), 200});
            b.Text(200, c.make);
        }
        if (c.dng) entries.push_back({0xC612, 1, 4, 0x01040000});
        b.Directory(8, entries);
        const auto hit = Sized(b.b_);
        EXPECT_EQ(hit.m_nTypeId, c.type) << (c.make ? c.make : "no make") << c.dng;
        // Every case ends at the strip, 1000 + 24; the make text at 200 lies before it.
        EXPECT_EQ(hit.m_nSize, 1024u);
    }
}

// RAF: a container whose data offset (big-endian, at 100) leads to a little-endian directory
// with a strip (2000, 100 bytes), a sub-directory and an entry of `count` bytes at 3000.
std::vector<uint8_t> Raf(uint32_t count, bool loop) {
    std::vector<uint8_t> b(4096, 0);
    std::memcpy(b.data(), "FUJIFILMCCD-RAW 0201FF383501", 28);
    const uint32_t d = 512;
    // The data offset, big-endian: 512.
    b[100] = 0, b[101] = 0, b[102] = uint8_t(d >> 8), b[103] = uint8_t(d);
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Little-endian from here on; the directory lies 16 bytes past the data offset.
    le(d + 4, 16, 4);  // the directory at d + 16
    const size_t dir = d + 16;
    le(dir, 4, 2);
    // Offsets are relative to d: an entry of `count` bytes at 3000, a strip of 100 bytes at 2000,
    // and a sub-directory at 128.
    const uint32_t e[4][4] = {{0x0100, 1, count, 3000}, {0xF007, 4, 1, 2000}, {0xF008, 4, 1, 100}, {0xF000, 4, 1, 128}};
    for (size_t i = 0; i < 4; ++i) {
        le(dir + 2 + 12 * i, e[i][0], 2);
        le(dir + 4 + 12 * i, e[i][1], 2);
        le(dir + 6 + 12 * i, e[i][2], 4);
        le(dir + 10 + 12 * i, e[i][3], 4);
    }
    // The sub-directory at d + 128: one out-of-line entry, or an entry naming itself.
    le(d + 128, 1, 2);
    // With `loop`, the sub-directory's only entry names the sub-directory itself; otherwise eight
    // longs lie at 700.
    le(d + 130, loop ? 0xF000 : 0x0101, 2);
    le(d + 132, 4, 2);
    le(d + 134, loop ? 1 : 8, 4);
    le(d + 138, loop ? 128 : 700, 4);
    return b;
}

TEST_F(TiffTest, RafFiles) {
    const auto hit = Sized(Raf(100, false));
    EXPECT_EQ(hit.m_nTypeId, 78u);
    // The 100-byte entry ends at 3100, past the strip's end at 2100 and the longs' end at 732, so
    // the size is 512 + 3100.
    EXPECT_EQ(hit.m_nSize, 512 + 3100u);  // the entry of 100 bytes at 3000
    // An entry count above 10,000 is no RAF.
    Sized(Raf(FileTIFAnalyser::kMaxRafEntries + 1, false), false);
    Sized(Raf(FileTIFAnalyser::kMaxRafEntries, false), true);
    // A sub-directory naming itself ends the walk: no hit.
    Sized(Raf(100, true), false);
}

}  // namespace
