#include "engine/raw/FileJPGAnalyser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RawTestFiles.h"
#include "support/ScanStateReset.h"

namespace {

using rawtest::Analyse;
using rawtest::ReadFixture;

// The offset of the first byte of entropy-coded data, found by an ordinary segment walk.
size_t ScanDataStart(const std::vector<uint8_t>& f) {
    size_t p = 2;
    while (p + 4 <= f.size()) {
        const uint8_t marker = f[p + 1];
        const size_t length = size_t(f[p + 2]) << 8 | f[p + 3];
        if (marker == 0xDA) return p + 2 + length;
        p += 2 + length;
    }
    return 0;
}

// Inserts comment segments right after the first segment (the JFIF or Exif header, or the
// first quantisation table of a plain file) so that the file grows by `grow` bytes; a real
// decoder ignores them.
std::vector<uint8_t> GrowWithComments(std::vector<uint8_t> f, size_t grow) {
    const size_t at = 4 + (size_t(f[4]) << 8 | f[5]);
    std::vector<uint8_t> comments;
    while (grow > 0) {
        size_t payload = std::min<size_t>(grow - 4, 65533);
        if (grow - (payload + 4) > 0 && grow - (payload + 4) < 4) payload -= 4;  // leave room for one more
        const size_t length = payload + 2;
        comments.insert(comments.end(), {0xFF, 0xFE, uint8_t(length >> 8), uint8_t(length)});
        comments.insert(comments.end(), payload, 'c');
        grow -= payload + 4;
    }
    f.insert(f.begin() + at, comments.begin(), comments.end());
    return f;
}

class JpegTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
    FileJPGAnalyser jpg;
};

TEST_F(JpegTest, RealFilesAreSizedToTheirLastByteOrRejected) {
    int odd = 0;
    for (const auto& f : rawtest::Manifest()) {
        if (f.format != "jpg") continue;
        SCOPED_TRACE(f.name);
        const auto bytes = ReadFixture(f.name);
        ASSERT_EQ(bytes.size(), f.size);
        const auto o = Analyse(jpg, bytes);
        EXPECT_TRUE(o.header);
        EXPECT_EQ(o.header && o.sized, f.type != 0);
        if (f.type == 0) continue;
        EXPECT_EQ(o.hit.m_nSize, f.hitSize);
        EXPECT_EQ(o.hit.m_nTypeId, f.type);
        // An end marker at an odd distance from the scan data is found too.
        if ((f.size - 2 - ScanDataStart(bytes)) % 2 == 1) ++odd;
    }
    EXPECT_GT(odd, 0) << "no fixture has its end marker at an odd distance";
}

// Frames and scans of the plain walk, by marker, sample precision and component count.
TEST_F(JpegTest, FrameAndScanKindsOfThePlainWalk) {
    const auto original = ReadFixture("jpeg_plain_dqt.jpg");
    size_t sof = 0, sos = 0;
    for (size_t p = 2; p + 4 <= original.size() && sos == 0; p += 2 + (size_t(original[p + 2]) << 8 | original[p + 3])) {
        if (original[p + 1] == 0xC0) sof = p;
        if (original[p + 1] == 0xDA) sos = p;
    }
    ASSERT_NE(sof, 0u);
    ASSERT_NE(sos, 0u);
    struct Case {
        uint8_t marker, precision, frameComponents, scanComponents;
        bool sized;
    };
    const Case cases[] = {
        {0xC0, 8, 3, 3, true},  {0xC1, 8, 3, 3, true},  {0xC2, 8, 3, 3, true},  {0xC2, 8, 1, 1, true},
        {0xC0, 8, 4, 4, true},  {0xC2, 8, 4, 2, true},  {0xC0, 8, 2, 3, false}, {0xC0, 8, 5, 3, false},
        {0xC0, 8, 3, 0, false}, {0xC0, 8, 3, 5, false}, {0xC0, 12, 3, 3, false}, {0xC3, 8, 3, 3, false},
        {0xC9, 8, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.marker) << std::dec << " precision " << int(c.precision)
                                        << " components " << int(c.frameComponents) << "/" << int(c.scanComponents));
        auto bytes = original;
        bytes[sof + 1] = c.marker;
        bytes[sof + 4] = c.precision;
        bytes[sof + 9] = c.frameComponents;
        bytes[sos + 4] = c.scanComponents;
        const auto o = Analyse(jpg, bytes);
        EXPECT_EQ(o.sized, c.sized);
        if (c.sized) {
            EXPECT_EQ(o.hit.m_nSize, bytes.size());
        }
    }
    // A frame or scan marker whose segment does not start with FF is no frame or scan.
    for (size_t at : {sof, sos}) {
        auto bytes = original;
        bytes[at] = 0xFE;
        EXPECT_FALSE(Analyse(jpg, bytes).sized) << at;
    }
}

TEST_F(JpegTest, HeaderTest) {
    struct Case {
        std::vector<uint8_t> head;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, true},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'j', 'f', 'i', 'f'}, true},
        {{0xFF, 0xD8, 0xFF, 0xE1, 0, 16, 'E', 'X', 'I', 'F'}, true},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'E', 'x', 'i', 'f'}, true},
        {{0xFF, 0xD8, 0xFF, 0xDB, 0, 0x43, 0, 1, 2, 3}, true},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'X', 'X'}, false},
        {{0xFF, 0xD8, 0xFF, 0xE2, 0, 16, 'J', 'F', 'I', 'F'}, false},
        // An ICC profile, the Adobe segment or XMP first, each by its identifier.
        {{0xFF, 0xD8, 0xFF, 0xE2, 0x1B, 0x1A, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}, true},
        {{0xFF, 0xD8, 0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0}, true},
        {{0xFF, 0xD8, 0xFF, 0xE1, 0x0B, 0x51, 'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e',
          '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', 0},
         true},
        {{0xFF, 0xD8, 0xFF, 0xE2, 0x1B, 0x1A, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', ' '}, false},
        {{0xFF, 0xD8, 0xFF, 0xE2, 0x1B, 0x1A, 'i', 'c', 'c', '_', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0}, false},
        {{0xFF, 0xD8, 0xFF, 0xEE, 0, 14, 'a', 'd', 'o', 'b', 'e', 0}, false},
        {{0xFF, 0xD8, 0xFF, 0xED, 0, 14, 'A', 'd', 'o', 'b', 'e', 0}, false},
        {{0xFF, 0xD8, 0xFF, 0xE2, 0, 14, 'A', 'd', 'o', 'b', 'e', 0}, false},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x1B, 0x1A, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}, false},
        {{0xFF, 0xD8, 0xFF, 0xE1, 0x0B, 0x51, 'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e',
          '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '1', '/', 0},
         false},
        {{0xFF, 0xD8, 0xFF, 0xE2, 0, 16, 'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e',
          '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', 0},
         false},
        {{0xFF, 0xD8, 0xFF, 0xC4, 0, 16, 'J', 'F', 'I', 'F'}, false},
        {{0xFF, 0xD9, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> sector(c.head);
        sector.resize(512, 0);
        CRawFileInfo hit;
        hit.m_nSize = 5;
        EXPECT_EQ(jpg.CheckFileHeader(sector.data(), hit), c.accepted);
        EXPECT_EQ(hit.m_nTypeId, c.accepted ? 29u : 0u);
        EXPECT_EQ(hit.m_nSize, 5u);  // the header test never sizes a JPEG
    }
}

TEST_F(JpegTest, LowerCaseJfifPassesTheHeaderButNotTheWalk) {
    auto bytes = ReadFixture("jpeg_baseline.jpg");
    std::copy_n("jfif", 4, bytes.begin() + 6);
    const auto o = Analyse(jpg, bytes);
    EXPECT_TRUE(o.header);
    EXPECT_FALSE(o.sized);
}

TEST_F(JpegTest, CameraMakeMakesAnExifFileAPhoto) {
    EXPECT_EQ(Analyse(jpg, ReadFixture("exif_canon_mm.jpg")).hit.m_nTypeId, 30u);
    EXPECT_EQ(Analyse(jpg, ReadFixture("exif_no_make.jpg")).hit.m_nTypeId, 29u);
    // A make behind a JFIF header is not looked at.
    EXPECT_EQ(Analyse(jpg, ReadFixture("jfif_then_exif_canon.jpg")).hit.m_nTypeId, 29u);
    // A make short enough to be held in its directory entry is read from there, not taken
    // for an offset (which here points 1.2 GB away, past the device).
    const auto htc = Analyse(jpg, ReadFixture("exif_make_inline_htc.jpg"));
    EXPECT_TRUE(htc.sized);
    EXPECT_EQ(htc.hit.m_nTypeId, 30u);
}

// A JPEG of `segments` small Exif segments after its first one, each naming a camera make
// held far away, at file offset `makeAt` (big-endian, value offset makeAt - 12): 32 bytes each.
std::vector<uint8_t> WithExifSegments(std::vector<uint8_t> f, size_t segments, uint64_t makeAt) {
    const size_t at = 4 + (size_t(f[4]) << 8 | f[5]);
    const uint32_t value = uint32_t(makeAt - 12);
    const uint8_t segment[32] = {0xFF, 0xE1, 0x00, 0x1E, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0,
                                 0,    0x08, 0x00, 0x01, 0x01, 0x0F, 0, 2, 0, 0, 0, 0x40,
                                 uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    std::vector<uint8_t> all;
    for (size_t i = 0; i < segments; ++i) all.insert(all.end(), segment, segment + sizeof segment);
    f.insert(f.begin() + long(at), all.begin(), all.end());
    return f;
}

// A photo whose Exif segments follow one another by the thousand, each naming a make far
// away: the make is read once for the file, not once per segment (which made such a file
// walk at a few MB/s).
TEST_F(JpegTest, ACameraMakeIsReadOncePerFile) {
    constexpr uint64_t kMakeAt = 3 << 20;
    struct Case {
        const char* name;
        const char* farMake;  // the text at kMakeAt
        uint32_t type;
        uint64_t maxReads;
    } cases[] = {
        // The first segment's make (Canon) decides: no far make is read.
        {"exif_canon_mm.jpg", "NIKON", 30, 12},
        // No make in the first segment: the far one is read once, and again for no other
        // segment, whether it names a make or is empty.
        {"exif_no_make.jpg", "NIKON", 30, 12},
        {"exif_no_make.jpg", "", 29, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.farMake);
        const auto file = WithExifSegments(ReadFixture(c.name), 4000, kMakeAt);
        auto bytes = file;
        bytes.resize(4 << 20, 0x55);
        std::fill(bytes.begin() + long(kMakeAt), bytes.begin() + long(kMakeAt) + 64, 0);
        std::copy_n(c.farMake, std::strlen(c.farMake), bytes.begin() + long(kMakeAt));
        MemoryImageDevice device(bytes, 512);
        CRawFileReader reader;
        reader.Init(&device, 0);
        CRawFileInfo hit;
        ASSERT_TRUE(jpg.CheckFileHeader(bytes.data(), hit));
        ASSERT_TRUE(jpg.CalculateFileSize(hit, reader));
        EXPECT_EQ(hit.m_nSize, file.size());
        EXPECT_EQ(hit.m_nTypeId, c.type);
        EXPECT_LE(device.readCalls, c.maxReads);
    }
    // A make that no window of the device holds makes the file no hit, even when it is not read.
    for (const char* name : {"exif_canon_mm.jpg", "exif_no_make.jpg"}) {
        auto bytes = WithExifSegments(ReadFixture(name), 40, uint64_t(64) << 20);
        bytes.resize(4 << 20, 0x55);
        EXPECT_FALSE(Analyse(jpg, bytes).sized) << name;
    }
}

// The end marker at every position around the first window boundary (524,288 bytes): at
// the window's last two bytes, split over the two windows, and at the next window's first
// two bytes.
TEST_F(JpegTest, EndMarkerAroundAWindowBoundary) {
    for (const char* name : {"jpeg_baseline.jpg", "exif_canon_mm.jpg", "jpeg_plain_dqt.jpg"}) {
        const auto original = ReadFixture(name);
        for (size_t size : {524287u, 524288u, 524289u, 524290u, 524291u}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
            const auto grown = GrowWithComments(original, size - original.size());
            ASSERT_EQ(grown.size(), size);
            auto onDisk = grown;
            onDisk.resize(size + 3000, 0x55);
            const auto o = Analyse(jpg, onDisk);
            ASSERT_TRUE(o.sized);
            EXPECT_EQ(o.hit.m_nSize, size);
        }
    }
}

TEST_F(JpegTest, FourKilobyteSectorsWindowBoundary) {
    ResetScanState(4096);
    const auto original = ReadFixture("jpeg_baseline.jpg");
    const size_t size = 4 * 1024 * 1024 + 1;  // the end marker straddles the 4 MiB window boundary
    auto onDisk = GrowWithComments(original, size - original.size());
    onDisk.resize(size + 10000, 0x55);
    const auto o = Analyse(jpg, onDisk);
    ASSERT_TRUE(o.sized);
    EXPECT_EQ(o.hit.m_nSize, size);
}

// A JPEG cut short by the device's end: the search ends with the data, never reading past
// what the device delivered (the reader's buffer is watched by the address sanitizer).
TEST_F(JpegTest, ATruncatedFileAtTheDevicesEndIsNoHit) {
    const auto grown = GrowWithComments(ReadFixture("jpeg_baseline.jpg"), 460000);
    for (size_t cut : {grown.size() - 2, size_t(450000), size_t(524288 + 1000)}) {
        std::vector<uint8_t> truncated(grown.begin(), grown.begin() + std::min(cut, grown.size() - 2));
        truncated.resize(cut, 0x33);
        truncated.back() = 0xFF;  // the file's last byte could start an end marker
        const auto o = Analyse(jpg, truncated);
        EXPECT_TRUE(o.header);
        EXPECT_FALSE(o.sized) << cut;
    }
}

// Headers and scan data longer than the walk limit (50 MiB).
class JpegLimitTest : public JpegTest {
protected:
    // The file's header and its scan header, followed by `tail` bytes of scan data that
    // hold no end marker.
    static std::vector<uint8_t> WithoutEnd(const char* name, size_t tail) {
        auto bytes = ReadFixture(name);
        bytes.resize(ScanDataStart(bytes));
        bytes.resize(bytes.size() + tail, 0x11);
        return bytes;
    }
};

TEST_F(JpegLimitTest, NoEndMarkerWithinTheLimit) {
    const uint64_t limit = FileJPGAnalyser::kWalkLimit;
    // The JFIF and plain walks end at the first window start 50 MiB past the scan data.
    for (const char* name : {"jpeg_baseline.jpg", "jpeg_plain_dqt.jpg"}) {
        const auto o = Analyse(jpg, WithoutEnd(name, limit + 2 * 524288));
        ASSERT_TRUE(o.sized) << name;
        EXPECT_EQ(o.hit.m_nSize, limit + 524288 + 2) << name;
    }
    // An Exif file is no hit.
    const auto exif = Analyse(jpg, WithoutEnd("exif_canon_mm.jpg", limit + 2 * 524288));
    EXPECT_FALSE(exif.sized);
    EXPECT_EQ(exif.hit.m_nSize, 0u);
}

TEST_F(JpegLimitTest, HeadersLongerThanTheLimitAreNoHitInEveryWalk) {
    for (const char* name : {"jpeg_baseline.jpg", "exif_canon_mm.jpg", "jpeg_plain_dqt.jpg"}) {
        const auto original = ReadFixture(name);
        const auto grown = GrowWithComments(original, FileJPGAnalyser::kWalkLimit + 1000);
        const auto o = Analyse(jpg, grown);
        EXPECT_TRUE(o.header) << name;
        EXPECT_FALSE(o.sized) << name;
    }
}

}  // namespace

namespace {

// A device of random bytes (one shared buffer, read from a different place for each
// candidate) with a header laid over its first bytes.
class RandomFillDevice : public IDevice {
public:
    RandomFillDevice(const std::vector<uint8_t>& fill, std::vector<uint8_t> head, size_t shift)
        : fill_(fill), head_(std::move(head)), shift_(shift) {}
    bool ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) override {
        if (n == 0 || s >= GetSectorCount() || n > GetSectorCount() - s) return false;
        auto* out = static_cast<uint8_t*>(buffer);
        const uint64_t from = s * uint64_t(bps), bytes = n * uint64_t(bps);
        std::memcpy(out, fill_.data() + shift_ + from, bytes);
        for (uint64_t at = from; at < head_.size() && at < from + bytes; ++at) out[at - from] = head_[at];
        return true;
    }
    uint64_t GetSectorCount() override { return kBytes / 512; }
    bool Open() override { return true; }
    bool Close() override { return true; }
    static constexpr uint64_t kBytes = 4 << 20;

private:
    const std::vector<uint8_t>& fill_;
    std::vector<uint8_t> head_;
    size_t shift_;
};

// Candidates that random fill offers the JPEG size rule: the header of a real file that
// passes the header test, cut at each segment boundary before the start of scan, followed
// by 4 MiB of random bytes. Counts the hits.
constexpr size_t kShifts = 1 << 20;

int FalseHitsOnFill(FileJPGAnalyser& jpg, int seeds, bool zeros = false) {
    std::mt19937 rng(2024);
    std::vector<uint8_t> fill(RandomFillDevice::kBytes + kShifts);
    for (auto& b : fill) b = zeros ? 0 : uint8_t(rng());
    int hits = 0;
    for (const char* name : {"jpeg_baseline.jpg", "exif_canon_mm.jpg", "jpeg_plain_dqt.jpg", "jpeg_progressive.jpg",
                             "jpeg_grayscale.jpg", "exif_progressive_canon.jpg", "exif_grayscale_sony.jpg",
                             "jpeg_icc_first.jpg", "jpeg_cmyk_adobe.jpg", "jpeg_xmp_first.jpg"}) {
        const auto original = ReadFixture(name);
        const size_t scan = ScanDataStart(original);
        std::vector<size_t> cuts = {4};
        for (size_t p = 2; p + 4 <= scan;) {
            p += 2 + (size_t(original[p + 2]) << 8 | original[p + 3]);
            if (p < scan) cuts.push_back(p);
        }
        for (size_t cut : cuts) {
            for (int s = 0; s < seeds; ++s) {
                RandomFillDevice device(fill, std::vector<uint8_t>(original.begin(), original.begin() + long(cut)),
                                        size_t(rng()) % kShifts);
                CRawFileInfo hit;
                CRawFileReader reader;
                reader.Init(&device, 0);
                hits += jpg.CalculateFileSize(hit, reader);
            }
        }
    }
    return hits;
}

// Rules that counted only baseline frames, and only three components outside Exif files,
// but did not look for the FF of a frame or scan marker, made 131 hits of these candidates.
// The photos that begin with an ICC profile, the Adobe segment or XMP add their cuts (27 of
// them, 1,350 candidates) and no hit.
TEST_F(JpegTest, FalseHitsOnFillDoNotGrow) {
    EXPECT_EQ(FalseHitsOnFill(jpg, 50), 0);
    EXPECT_EQ(FalseHitsOnFill(jpg, 1, true), 0);
}

}  // namespace
