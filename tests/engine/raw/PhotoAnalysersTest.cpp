// Header tests and size rules of the PNG, GIF, BMP and icon analysers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RawTestFiles.h"
#include "engine/raw/FileBMPAnalyser.h"
#include "engine/raw/FileGIFAnalyser.h"
#include "engine/raw/FileICOAnalyser.h"
#include "engine/raw/FilePNGAnalyser.h"
#include "support/ScanStateReset.h"

namespace {

using rawtest::Analyse;
using rawtest::ReadFixture;

void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

void PutLE(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class PhotoTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
};

TEST_F(PhotoTest, RealFilesAreSizedExactly) {
    FilePNGAnalyser png;
    FileGIFAnalyser gif;
    FileBMPAnalyser bmp;
    FileICOAnalyser ico;
    int checked = 0;
    for (const auto& f : rawtest::Manifest()) {
        IRawFileAnalyser* a = nullptr;
        if (f.format == "png") a = &png;
        if (f.format == "gif") a = &gif;
        if (f.format == "bmp") a = &bmp;
        if (f.format == "ico" || f.format == "cur") a = &ico;
        if (a == nullptr) continue;
        SCOPED_TRACE(f.name);
        auto bytes = ReadFixture(f.name);
        ASSERT_EQ(bytes.size(), f.size);
        bytes.resize(bytes.size() + 5000, 0x5A);  // whatever follows on the disk
        const auto o = Analyse(*a, bytes);
        EXPECT_EQ(o.header && o.sized, f.type != 0);
        EXPECT_EQ(o.hit.m_nSize, f.hitSize);
        EXPECT_EQ(o.hit.m_nTypeId, f.type);
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

// --- PNG ---

// A PNG of signature, IHDR (13 bytes), then chunks of the given lengths and types.
std::vector<uint8_t> MakePng(const std::vector<std::pair<uint32_t, std::string>>& chunks) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    b.resize(33, 0);
    PutBE32(b, 16, 70);
    PutBE32(b, 20, 46);
    for (const auto& c : chunks) {
        const size_t at = b.size();
        b.resize(at + 8, 0);
        PutBE32(b, at, c.first);
        std::copy(c.second.begin(), c.second.end(), b.begin() + long(at) + 4);
        if (c.first <= 100000) b.resize(b.size() + c.first + 4, 0x42);
    }
    return b;
}

TEST_F(PhotoTest, PngChunkWalk) {
    FilePNGAnalyser png;
    // IEND at 100: the file is 112 bytes.
    auto b = MakePng({{55, "IDAT"}, {0, "IEND"}});
    ASSERT_EQ(b.size(), 112u);
    b.resize(2000, 0x11);
    auto o = Analyse(png, b);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, 112u);

    // A damaged chunk length after the image data ends the file where that chunk begins;
    // before any image data it rejects the candidate.
    b = MakePng({{55, "IDAT"}, {20971521, "tEXt"}});
    b.resize(4000, 0);
    o = Analyse(png, b);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, 100u);
    b = MakePng({{55, "tEXt"}, {20971521, "IDAT"}});
    b.resize(4000, 0);
    EXPECT_FALSE(Analyse(png, b).sized);

    // A chunk that would start past 20 MiB.
    b = MakePng({{20971500, "IDAT"}});
    b.resize(4000, 0);
    EXPECT_FALSE(Analyse(png, b).sized);
    // The device ends before IEND.
    b = MakePng({{55, "IDAT"}});
    EXPECT_FALSE(Analyse(png, b).sized);
}

TEST_F(PhotoTest, PngHeaderChunkIsChecked) {
    FilePNGAnalyser png;
    const auto good = MakePng({{0, "IEND"}});
    struct Case {
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> bad = {
        {12, {'i', 'h', 'd', 'r'}},  // case counts
        {16, {0, 0, 0, 0}},          // width 0
        {20, {0x80, 0, 0, 1}},       // negative height
    };
    EXPECT_TRUE(Analyse(png, good).sized);
    for (const auto& c : bad) {
        auto b = good;
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + long(c.at));
        const auto o = Analyse(png, b);
        EXPECT_TRUE(o.header);
        EXPECT_FALSE(o.sized) << c.at;
    }
    std::vector<uint8_t> notPng(512, 0);
    std::copy_n("\x89PNG\r\n\x1a\x0b", 8, notPng.begin());
    CRawFileInfo hit;
    EXPECT_FALSE(png.CheckFileHeader(notPng.data(), hit));
}

// --- GIF ---

TEST_F(PhotoTest, GifHeaderTest) {
    FileGIFAnalyser gif;
    for (const auto& c : std::vector<std::pair<std::string, bool>>{
             {"GIF87a", true}, {"GIF89a", true}, {"GIF88a", false}, {"GIF89b", false}, {"gif89a", false}}) {
        std::vector<uint8_t> sector(512, 0);
        std::copy(c.first.begin(), c.first.end(), sector.begin());
        CRawFileInfo hit;
        EXPECT_EQ(gif.CheckFileHeader(sector.data(), hit), c.second) << c.first;
    }
}

// The trailer right after an extension (here a comment after the last image) ends the file,
// whatever follows on the disk.
TEST_F(PhotoTest, GifTrailerAfterAnExtension) {
    FileGIFAnalyser gif;
    auto b = ReadFixture("gif_trailer_after_comment.gif");
    const size_t size = b.size();
    ASSERT_EQ(b[size - 1], ';');
    b.resize(size + 2000, 0);
    const auto o = Analyse(gif, b);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, size);
}

TEST_F(PhotoTest, GifImageDescriptorIsLookedForCloseAfterExtensions) {
    FileGIFAnalyser gif;
    const auto rose = ReadFixture("gif89a_static.gif");
    // rose.gif: a global colour table of 256 entries, a graphic control extension, the image.
    ASSERT_EQ(rose[10] & 0x87, 0x87);
    size_t descriptor = 13 + 768;
    while (rose[descriptor] == '!') {
        descriptor += 2;
        while (rose[descriptor] != 0) descriptor += rose[descriptor] + 1u;
        descriptor += 1;
    }
    ASSERT_EQ(rose[descriptor], ',');
    // A comment extension, then junk before the image descriptor.
    const std::vector<uint8_t> comment = {'!', 0xFE, 3, 'a', 'b', 'c', 0};
    for (size_t junk : {0u, 1u, 512u, 513u}) {
        auto b = rose;
        std::vector<uint8_t> insert = comment;
        insert.insert(insert.end(), junk, 0x07);
        b.insert(b.begin() + long(descriptor), insert.begin(), insert.end());
        const size_t size = b.size();
        b.resize(size + 1000, 0);
        const auto o = Analyse(gif, b);
        EXPECT_EQ(o.sized, junk <= 512) << junk;
        EXPECT_EQ(o.hit.m_nSize, junk <= 512 ? size : 0) << junk;
    }
}

TEST_F(PhotoTest, GifBlockWalkHasALimit) {
    FileGIFAnalyser gif;
    // A header, no colour table, an extension whose sub-blocks never end.
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, '!', 0xFE};
    b.resize(FileGIFAnalyser::kWalkLimit + 4096, 0xFF);
    EXPECT_FALSE(Analyse(gif, b).sized);
    // The same walk ending inside the limit is a file.
    const size_t end = 15 + 256 * ((FileGIFAnalyser::kWalkLimit - 4000) / 256);  // a sub-block size
    b[end] = 0;
    b[end + 1] = ';';
    const auto o = Analyse(gif, b);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, end + 2);
}

TEST_F(PhotoTest, GifEndsAtAnUnexpectedBlockByteOrTheDevicesEnd) {
    FileGIFAnalyser gif;
    auto b = ReadFixture("gif89a_static.gif");
    const size_t trailer = b.size() - 1;
    b[trailer] = 0x00;  // not a trailer, still the end of the blocks
    b.resize(b.size() + 700, 0x00);
    auto o = Analyse(gif, b);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, trailer + 1);
}

// --- BMP ---

std::vector<uint8_t> BmpHeader(uint32_t fileSize, uint32_t headerSize) {
    std::vector<uint8_t> b(512, 0x77);
    b[0] = 'B';
    b[1] = 'M';
    PutLE(b, 2, fileSize, 4);
    PutLE(b, 6, 0, 4);
    PutLE(b, 10, 54, 4);
    PutLE(b, 14, headerSize, 4);
    return b;
}

TEST_F(PhotoTest, BmpHeaderSizes) {
    FileBMPAnalyser bmp;
    for (uint32_t h : {12u, 40u, 52u, 56u, 64u, 108u, 124u, 0u, 16u, 41u, 128u}) {
        auto b = BmpHeader(1000054, h);
        CRawFileInfo hit;
        hit.m_nFirstSector = 9;
        const bool known = h == 12 || h == 40 || h == 52 || h == 56 || h == 64 || h == 108 || h == 124;
        EXPECT_EQ(bmp.CheckFileHeader(b.data(), hit), known) << h;
        EXPECT_EQ(hit.m_nSize, known ? 1000054u : 0u) << h;
        EXPECT_EQ(hit.m_nTypeId, known ? 8u : 0u) << h;
        EXPECT_EQ(hit.m_nFirstSector, 9u);
    }
    auto reserved = BmpHeader(100, 40);
    reserved[8] = 1;
    CRawFileInfo hit;
    EXPECT_FALSE(bmp.CheckFileHeader(reserved.data(), hit));
    // A file-size field of 0 gives a hit of size 0.
    auto zero = BmpHeader(0, 40);
    EXPECT_TRUE(bmp.CheckFileHeader(zero.data(), hit));
    EXPECT_EQ(hit.m_nSize, 0u);
}

// The file-size field against what the picture can need: a one-sector "BM" with a 40-byte
// header and a size of 4 GiB is no bitmap.
TEST_F(PhotoTest, BmpSizeBeyondWhatThePictureNeedsIsNoHit) {
    FileBMPAnalyser bmp;
    struct Case {
        uint32_t headerSize, width, height, bits, fileSize;
        bool accepted;
    };
    const uint64_t slack = FileBMPAnalyser::kSlackBytes + FileBMPAnalyser::kColourMaskBytes;
    const Case cases[] = {
        {40, 64, 64, 24, 0xFFFFFFFFu, false},
        {40, 64, 64, 24, uint32_t(54 + 64 * 192), true},
        {40, 64, 64, 24, uint32_t(54 + 64 * 192 + slack), true},
        {40, 64, 64, 24, uint32_t(54 + 64 * 192 + slack + 1), false},
        {40, 63, uint32_t(-47), 24, uint32_t(54 + 47 * 192 + slack), true},   // top-down rows
        {40, 16, 16, 8, uint32_t(54 + 1024 + 16 * 16 + slack), true},         // a palette of 256
        {40, 16, 16, 8, uint32_t(54 + 1024 + 16 * 16 + slack + 1), false},
        {12, 16, 16, 4, uint32_t(26 + 48 + 16 * 8 + slack), true},            // OS/2: 3-byte palette
        {124, 0, 0, 32, 0xFFFFFFFFu, false},
        {40, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0xFFFFFFFFu, true},                   // a huge picture may be large
    };
    for (const Case& c : cases) {
        auto b = BmpHeader(c.fileSize, c.headerSize);
        if (c.headerSize == 12) {
            PutLE(b, 18, c.width, 2);
            PutLE(b, 20, c.height, 2);
            PutLE(b, 22, 1, 2);
            PutLE(b, 24, c.bits, 2);
        } else {
            PutLE(b, 18, c.width, 4);
            PutLE(b, 22, c.height, 4);
            PutLE(b, 26, 1, 2);
            PutLE(b, 28, c.bits, 2);
        }
        CRawFileInfo hit;
        EXPECT_EQ(bmp.CheckFileHeader(b.data(), hit), c.accepted)
            << c.headerSize << " " << c.width << "x" << c.height << "x" << c.bits << " " << c.fileSize;
    }
}

// --- Icons and cursors ---

// An icon (kind 1) or cursor (kind 2) directory of `count` entries of `imageBytes` each.
std::vector<uint8_t> IconDirectory(uint16_t kind, uint16_t count, uint32_t imageBytes) {
    std::vector<uint8_t> b(512, 0);
    PutLE(b, 2, kind, 2);
    PutLE(b, 4, count, 2);
    for (uint16_t i = 0; i < count && 6 + 16 * size_t(i) + 16 <= b.size(); ++i) {
        const size_t e = 6 + 16 * size_t(i);
        b[e] = 32;
        b[e + 1] = 32;
        PutLE(b, e + 4, 1, 2);
        PutLE(b, e + 6, 32, 2);
        PutLE(b, e + 8, imageBytes, 4);
        PutLE(b, e + 12, 6 + 16 * count + i * imageBytes, 4);
    }
    return b;
}

TEST_F(PhotoTest, IconDirectoryRules) {
    FileICOAnalyser ico;
    CRawFileInfo hit;
    // A cursor with one 744-byte image.
    auto cur = IconDirectory(2, 1, 744);
    ASSERT_TRUE(ico.CheckFileHeader(cur.data(), hit));
    EXPECT_EQ(hit.m_nSize, 766u);
    EXPECT_EQ(hit.m_nTypeId, 17u);
    // 16 images are allowed, 17 are not.
    auto sixteen = IconDirectory(1, 16, 1000);
    ASSERT_TRUE(ico.CheckFileHeader(sixteen.data(), hit));
    EXPECT_EQ(hit.m_nSize, 6u + 16 * (16 + 1000));
    EXPECT_EQ(hit.m_nTypeId, 28u);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> rejected;
    rejected.push_back({"17 images", IconDirectory(1, 17, 100)});
    rejected.push_back({"no image", IconDirectory(1, 0, 100)});
    rejected.push_back({"kind 3", IconDirectory(3, 1, 100)});
    auto b = IconDirectory(1, 2, 100);
    b[6 + 16] = 0;
    rejected.push_back({"width 0", b});
    b = IconDirectory(1, 2, 100);
    b[6 + 16 + 1] = 0;
    rejected.push_back({"height 0", b});
    b = IconDirectory(1, 1, 100);
    b[6 + 3] = 1;
    rejected.push_back({"reserved byte", b});
    b = IconDirectory(1, 1, 100);
    PutLE(b, 6 + 6, 257, 2);
    rejected.push_back({"bit count 257", b});
    rejected.push_back({"image above 10 MiB", IconDirectory(1, 1, 10485761)});
    b = IconDirectory(1, 1, 100);
    PutLE(b, 6 + 12, 10485761, 4);
    rejected.push_back({"offset above 10 MiB", b});
    // 6 + 16 + 1,048,555 = 1,048,577 bytes.
    rejected.push_back({"1,048,577 bytes", IconDirectory(1, 1, 1048555)});
    for (const auto& c : rejected) {
        CRawFileInfo untouched;
        untouched.m_nSize = 3;
        EXPECT_FALSE(ico.CheckFileHeader(c.bytes.data(), untouched)) << c.what;
        EXPECT_EQ(untouched.m_nSize, 3u) << c.what;
        EXPECT_EQ(untouched.m_nTypeId, 0u) << c.what;
    }
    // 1,048,576 bytes exactly is allowed.
    auto largest = IconDirectory(1, 1, 1048554);
    ASSERT_TRUE(ico.CheckFileHeader(largest.data(), hit));
    EXPECT_EQ(hit.m_nSize, 1048576u);
}

}  // namespace
