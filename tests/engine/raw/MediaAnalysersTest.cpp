// Header tests and size rules of the video and audio analysers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RawTestFiles.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/FileBoxAnalysers.h"
#include "engine/raw/FileFLVAnalyser.h"
#include "engine/raw/FileHEIFAnalyser.h"
#include "engine/raw/FileMIDAnalyser.h"
#include "engine/raw/FileMP3Analyser.h"
#include "engine/raw/FileOGGAnalyser.h"
#include "engine/raw/FileWMVAnalyser.h"
#include "engine/search/CSearchMachine.h"
#include "support/FakePanel.h"
#include "support/ScanStateReset.h"

namespace {

using rawtest::Analyse;
using rawtest::ReadFixture;

void PutBE(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
    if (b.size() < at + size_t(n)) b.resize(at + size_t(n), 0);
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
}

// Boxes (or atoms) of the given sizes and names, back to back; only their headers are
// written when `headersOnly`.
std::vector<uint8_t> Boxes(const std::vector<std::pair<uint32_t, std::string>>& boxes, bool headersOnly = false) {
    std::vector<uint8_t> b;
    uint64_t at = 0;
    for (const auto& box : boxes) {
        if (b.size() < at + 8) b.resize(size_t(at) + 8, 0x33);
        PutBE(b, size_t(at), box.first, 4);
        std::memcpy(b.data() + at + 4, box.second.data(), 4);
        at += box.first;
        if (!headersOnly) b.resize(size_t(at), 0x33);
    }
    return b;
}

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
};

TEST_F(MediaTest, RealFilesAreSizedWhole) {
    File3GPAnalyser gp;
    FileMP4Analyser mp4;
    FileMOVAnalyser mov;
    FileHEIFAnalyser heif;
    FileFLVAnalyser flv;
    FileWMVAnalyser mkv;
    FileMP3Analyser mp3;
    FileOGGAnalyser ogg;
    FileMIDAnalyser mid;
    for (const auto& f : rawtest::MediaManifest()) {
        IRawFileAnalyser* a = f.analyser == 1 ? &gp : f.analyser == 37 ? &mov : f.analyser == 39 ? &mp4
                            : f.analyser == 86 ? &heif : f.analyser == 24 ? &flv
                            : f.analyser == 74 ? &mkv : f.analyser == 38 ? &mp3 : f.analyser == 40 ? &ogg
                            : f.analyser == 33 ? static_cast<IRawFileAnalyser*>(&mid) : nullptr;
        if (a == nullptr) continue;
        SCOPED_TRACE(f.name);
        for (uint8_t fill : {0x00, 0x5A, 0xFF}) {
            auto bytes = ReadFixture(f.name);
            bytes.resize(bytes.size() + 5000, fill);
            const auto o = Analyse(*a, bytes);
            EXPECT_TRUE(o.header && o.sized);
            EXPECT_EQ(o.hit.m_nSize, f.hitSize);
            EXPECT_EQ(o.hit.m_nTypeId, f.type);
        }
    }
}

TEST_F(MediaTest, AMatroskaHeaderRunningPastTheScansBlockIsSizedWhole) {
    // The real file with a Void element of 600 bytes in its EBML header, so that the header
    // runs past the first sector: placed in a block's last sector, it runs past the block the
    // scan's cache holds.
    const auto file = ReadFixture("mkv_video.mkv");
    ASSERT_EQ(file[4], 0xA3);  // a header of 35 bytes, its size in one byte
    std::vector<uint8_t> mkv(file.begin(), file.begin() + 4);
    const size_t voidBytes = 600;
    PutBE(mkv, 4, 0x4000 | (35 + voidBytes), 2);
    mkv.insert(mkv.end(), file.begin() + 5, file.begin() + 40);
    mkv.push_back(0xEC);  // Void
    PutBE(mkv, mkv.size(), 0x4000 | (voidBytes - 3), 2);
    mkv.resize(mkv.size() + voidBytes - 3, 0);
    mkv.insert(mkv.end(), file.begin() + 40, file.end());
    for (uint64_t at : {998u, 999u}) {
        ResetScanState(512);
        std::vector<uint8_t> bytes(3000 * 512, 0);
        std::copy(mkv.begin(), mkv.end(), bytes.begin() + at * 512);
        MemoryImageDevice device(bytes, 512);
        CRawFileInfoList hits;
        CRAWSearchController raw;
        raw.SetRawFileInfoList(&hits);
        CSearchMachine machine;
        machine.SetDevice(&device);
        machine.AddController(&raw);
        FakePanel panel;
        ASSERT_EQ(machine.StartSearch(&panel, ScanRange{}), 1);
        ASSERT_EQ(hits.GetCount(), 1u) << at;
        EXPECT_EQ(hits.GetHits()[0]->m_nFirstSector, at);
        EXPECT_EQ(hits.GetHits()[0]->m_nTypeId, 74u);
        EXPECT_EQ(hits.GetHits()[0]->m_nSize, mkv.size()) << at;
    }
}

TEST_F(MediaTest, AQuickTimeOrMp4LayoutIsOneHitTypedByItsBrand) {
    for (const char* brand : {"qt  ", "isom"}) {
        auto bytes = Boxes({{20, "ftyp"}, {1000, "moov"}, {5000000 - 1020, "mdat"}});
        std::memcpy(bytes.data() + 8, brand, 4);
        bytes.resize(5000000 + 100000, 0);
        ResetScanState(512);
        MemoryImageDevice device(bytes, 512);
        CRawFileInfoList hits;
        CRAWSearchController raw;
        raw.SetDevice(&device);
        raw.SetRawFileInfoList(&hits);
        raw.ResetSearch();
        raw.ExamineSectors(device.Bytes().data(), 0, 1, nullptr);
        ASSERT_EQ(hits.GetCount(), 1u) << brand;
        EXPECT_EQ(hits.GetHits()[0]->m_nTypeId, brand[0] == 'q' ? 37u : 39u);
        EXPECT_EQ(hits.GetHits()[0]->m_nSize, 5000000u);
    }
}

TEST_F(MediaTest, BoxWalk) {
    File3GPAnalyser gp;
    auto with3gp = [](std::vector<uint8_t> b) {
        std::memcpy(b.data() + 4, "ftyp3gp4\0\0\0\0" "3gp5", 16);
        return b;
    };
    // Shorter than 4000 bytes: no hit; 4000: a hit.
    for (uint32_t mdat : {3999u - 28u, 4000u - 28u}) {
        auto b = with3gp(Boxes({{28, "ftyp"}, {mdat, "mdat"}}));
        b.resize(b.size() + 600, 0);
        const auto o = Analyse(gp, b);
        EXPECT_TRUE(o.header);
        EXPECT_EQ(o.sized, mdat + 28 >= 4000) << mdat;
    }
    // A box of 1 GiB on a small device: the size counts it whole (the controller clamps it).
    auto big = with3gp(Boxes({{28, "ftyp"}, {1000, "moov"}, {1u << 30, "mdat"}}, true));
    big.resize(8192, 0);
    auto o = Analyse(gp, big);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, 1028u + (1u << 30));
    // A box of a type not found at the top of these files ends the walk there.
    auto odd = with3gp(Boxes({{28, "ftyp"}, {5000, "moov"}, {100, "abcd"}, {900, "mdat"}}));
    o = Analyse(gp, odd);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, 5028u);
}

TEST_F(MediaTest, AtomWalkWithoutAtomsIsASizeZeroHit) {
    FileMOVAnalyser mov;
    auto b = Boxes({{8, "mdat"}});
    PutBE(b, 0, 4, 4);  // an atom shorter than its header
    b.resize(4096, 0);
    const auto o = Analyse(mov, b);
    EXPECT_TRUE(o.header && o.sized);
    EXPECT_EQ(o.hit.m_nSize, 0u);
}

// MPEG audio frames of a given header, with an ID3v2 tag of major version `major` before them.
std::vector<uint8_t> Mp3(uint8_t major, const uint8_t (&frame)[4], int frames, uint32_t length) {
    std::vector<uint8_t> b = {'I', 'D', '3', major, 0, 0, 0, 0, 0, 20};
    b.resize(30, 0);
    for (int i = 0; i < frames; ++i) {
        const size_t at = b.size();
        b.resize(at + length, 0x11);
        std::memcpy(b.data() + at, frame, 4);
    }
    return b;
}

TEST_F(MediaTest, Mp3FramesAndTags) {
    FileMP3Analyser mp3;
    const uint8_t mpeg1Layer3[4] = {0xFF, 0xFB, 0x90, 0x00};  // 128 kbit/s, 44100 Hz, no padding
    EXPECT_EQ(FileMP3Analyser::FrameLength(mpeg1Layer3), 417u);
    const uint8_t layer1[4] = {0xFF, 0xFF, 0xC0, 0x00};  // MPEG-1 layer I, index 12: 384 kbit/s
    EXPECT_EQ(FileMP3Analyser::FrameLength(layer1), (12000u * 384 / 44100) * 4);
    const uint8_t reserved[4] = {0xFF, 0xFB, 0xF0, 0x00};  // bitrate index 15
    EXPECT_EQ(FileMP3Analyser::FrameLength(reserved), 0u);

    auto b = Mp3(3, mpeg1Layer3, 5, 417);
    const size_t end = b.size();
    b.resize(end + 2000, 0x22);
    auto o = Analyse(mp3, b);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, end);  // the last frame's end, not a byte more

    // An ID3v1 tag right behind the last frame is taken whole.
    auto tagged = Mp3(3, mpeg1Layer3, 5, 417);
    tagged.insert(tagged.end(), {'T', 'A', 'G'});
    tagged.resize(end + 128, 0x20);
    tagged.resize(end + 2000, 0x22);
    o = Analyse(mp3, tagged);
    EXPECT_EQ(o.hit.m_nSize, end + 128);

    // One stray byte between frames is passed over.
    auto stray = Mp3(3, mpeg1Layer3, 2, 417);
    stray.push_back(0x00);
    const auto more = Mp3(3, mpeg1Layer3, 3, 417);
    stray.insert(stray.end(), more.begin() + 30, more.end());
    const size_t strayEnd = stray.size();
    stray.resize(strayEnd + 2000, 0x22);
    EXPECT_EQ(Analyse(mp3, stray).hit.m_nSize, strayEnd);

    // ID3v2.4 is no hit; a tag with no frames after it is a hit of size 0.
    EXPECT_FALSE(Analyse(mp3, Mp3(4, mpeg1Layer3, 5, 417)).sized);
    o = Analyse(mp3, Mp3(3, mpeg1Layer3, 0, 417));
    EXPECT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, 0u);
}

TEST_F(MediaTest, MidiChunks) {
    FileMIDAnalyser mid;
    std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    for (int t = 0; t < 2; ++t) {
        b.insert(b.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 100});
        b.resize(b.size() + 100, 0x40);
    }
    b.resize(b.size() + 1000, 0);
    auto o = Analyse(mid, b);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, 230u);
    // A chunk length of 4 GiB - 1 takes the walk past its limit and ends it; it cannot wrap.
    PutBE(b, 14 + 4, 0xFFFFFFFFu, 4);
    o = Analyse(mid, b);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, 14 + 8 + 0xFFFFFFFFull);
    // Header tests: format at most 2, at least one track.
    for (auto [format, tracks, accepted] : {std::tuple{2, 1, true}, std::tuple{3, 1, false}, std::tuple{0, 0, false}}) {
        std::vector<uint8_t> s = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), 0, uint8_t(tracks)};
        s.resize(512, 0);
        CRawFileInfo hit;
        EXPECT_EQ(mid.CheckFileHeader(s.data(), hit), accepted) << format << " " << tracks;
    }
}

TEST_F(MediaTest, OggPages) {
    FileOGGAnalyser ogg;
    std::vector<uint8_t> b;
    auto page = [&](uint8_t version, std::vector<uint8_t> lacing) {
        const size_t at = b.size();
        b.resize(at + 27, 0);
        std::memcpy(b.data() + at, "OggS", 4);
        b[at + 4] = version;
        b[at + 26] = uint8_t(lacing.size());
        b.insert(b.end(), lacing.begin(), lacing.end());
        for (uint8_t l : lacing) b.resize(b.size() + l, 0x77);
    };
    page(0, {30});
    page(0, {255, 10});
    page(0, {});
    const size_t three = b.size();
    page(1, {5});
    b.resize(b.size() + 700, 0);
    const auto o = Analyse(ogg, b);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, three);
    EXPECT_EQ(three, 27u + 1 + 30 + 27 + 2 + 265 + 27);
}

TEST_F(MediaTest, FlvWithoutHeaderLengthIsASizeZeroHit) {
    FileFLVAnalyser flv;
    std::vector<uint8_t> b = {'F', 'L', 'V', 1, 1, 0, 0, 0, 0};
    b.resize(2048, 0x09);
    const auto o = Analyse(flv, b);
    EXPECT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, 0u);
}

TEST_F(MediaTest, EbmlNumbersAndStrings) {
    struct Case {
        std::vector<uint8_t> bytes;
        int64_t available;
        int length;
        uint64_t value;
    };
    const Case cases[] = {
        {{0x81}, 1, 1, 1},
        {{0x40, 0x02}, 2, 2, 2},
        {{0x1A, 0x45, 0xDF, 0xA3}, 4, 4, 0x0A45DFA3},
        {{0x01, 1, 2, 3, 4, 5, 6, 7}, 8, 8, 0x01020304050607},
        {{0x01, 1, 2, 3, 4, 5, 6}, 7, -1, 0},
        {{0x00}, 1, -1, 0},
        {{0x40}, 1, -1, 0},
    };
    for (const Case& c : cases) {
        uint64_t value = 0;
        EXPECT_EQ(FileWMVAnalyser::ReadEbmlNumber(c.bytes.data(), c.available, value), c.length);
        if (c.length > 0) {
            EXPECT_EQ(value, c.value);
        }
    }
    const uint8_t text[] = {0x88, 'm', 'a', 't', 'r', 'o', 's', 'k', 'a'};
    std::string s;
    EXPECT_EQ(FileWMVAnalyser::ReadEbmlString(text, 9, s), 9);
    EXPECT_EQ(s, "matroska");
    EXPECT_EQ(FileWMVAnalyser::ReadEbmlString(text, 8, s), -1);
}

}  // namespace
