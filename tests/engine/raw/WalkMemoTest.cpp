// Stretches of disk with a header in every sector: the size rules' walks must not walk the
// same bytes again for each candidate. The cost is counted in sectors read from the device,
// and the hits must be those that each candidate gives when sized on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/MemoryImageDevice.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/FileGIFAnalyser.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/RawAnalyserList.h"
#include "support/ScanStateReset.h"

namespace {

struct Stretch {
    const char* name;
    // Writes the bytes of sector i (512 bytes) of the stretch.
    std::function<void(std::vector<uint8_t>& image, size_t sector)> sector;
};

void GifSubBlocks(std::vector<uint8_t>& img, size_t i) {
    uint8_t* s = img.data() + 512 * i;
    std::memset(s, 0x01, 512);
    const uint8_t head[] = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0, ',', 0, 0, 0, 0, 16, 0, 16, 0, 0, 2};
    std::memcpy(s, head, sizeof head);
}

void PngEvery4KiB(std::vector<uint8_t>& img, size_t i) {
    static const std::vector<uint8_t> unit = [] {
        std::vector<uint8_t> u(4096, 0);
        const uint8_t head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0, 1, 2, 3, 4};
        std::memcpy(u.data(), head, sizeof head);
        size_t at = sizeof head;
        for (; at + 24 <= u.size(); at += 12) std::memcpy(u.data() + at + 4, "abCd", 4);
        // The last chunk ends after the next unit's header.
        u[at + 3] = uint8_t(u.size() + sizeof head - at - 12);
        std::memcpy(u.data() + at + 4, "abCd", 4);
        return u;
    }();
    std::memcpy(img.data() + 512 * i, unit.data() + 512 * (i % 8), 512);
}

void JpegEvery4KiB(std::vector<uint8_t>& img, size_t i) {
    uint8_t* s = img.data() + 512 * i;
    std::memset(s, 0xFF, 512);
    if (i % 8 != 0) return;
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43};
    std::memcpy(s, head, sizeof head);
    std::memset(s + 6, 0x01, 0x41);
}

void ExifSegments(std::vector<uint8_t>& img, size_t i) {
    const uint8_t unit[32] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x1E, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A,
                              0, 0, 0, 8, 0, 1, 0x01, 0x0F, 0, 2, 0, 0, 0, 2, 0, 0};
    for (size_t k = 0; k < 16; ++k) std::memcpy(img.data() + 512 * i + 32 * k, unit, sizeof unit);
}

std::vector<Stretch> Stretches() {
    std::vector<Stretch> out;
    // A JFIF header with frame and scan (tables left out: the walk does not look at them),
    // its coded data without an end marker, except in every 700th sector.
    out.push_back({"jpeg header and no end", [](std::vector<uint8_t>& img, size_t i) {
                       uint8_t* s = img.data() + 512 * i;
                       std::memset(s, 0x11, 512);
                       const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                                               0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1,
                                               0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0};
                       std::memcpy(s, head, sizeof head);
                       if (i % 700 == 699) s[510] = 0xFF, s[511] = 0xD9;
                   }});
    // A plain JPEG header (quantisation table) followed by 0xFF fill.
    out.push_back({"jpeg header and 0xFF fill", [](std::vector<uint8_t>& img, size_t i) {
                       uint8_t* s = img.data() + 512 * i;
                       std::memset(s, 0xFF, 512);
                       const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43};
                       std::memcpy(s, head, sizeof head);
                       std::memset(s + 6, 0x01, 0x41);
                   }});
    // Exif segments of 32 bytes, each naming a camera make at an offset in another window;
    // the last one of each sector runs 2 bytes into the next sector.
    out.push_back({"chain of Exif segments", [](std::vector<uint8_t>& img, size_t i) {
                       uint8_t* s = img.data() + 512 * i;
                       s[0] = 0xFF, s[1] = 0xD8;
                       for (size_t k = 0; k < 16; ++k) {
                           const uint8_t seg[30] = {0xFF, 0xE1, 0x00, 0x1E, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8,
                                                    0, 1, 0x01, 0x0F, 0, 2, 0, 0, 0, 0x40, uint8_t(0x08 + k), uint8_t(i)};
                           const size_t at = 512 * i + 2 + 32 * k;
                           for (size_t b = 0; b < 30 && at + b < img.size(); ++b) img[at + b] = seg[b];
                       }
                   }});
    // A GIF image whose data is sub-blocks of length 1.
    out.push_back({"gif and sub-blocks of length 1", GifSubBlocks});
    // A PNG whose chunks after its header have length 0; one chunk steps over the next
    // sector's signature and header.
    out.push_back({"png and chunks of length 0", [](std::vector<uint8_t>& img, size_t i) {
                       uint8_t* s = img.data() + 512 * i;
                       const uint8_t head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                               0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0, 1, 2, 3, 4};
                       std::memcpy(s, head, sizeof head);
                       for (size_t at = 33; at + 12 <= 512; at += 12) {
                           std::memset(s + at, 0, 12);
                           std::memcpy(s + at + 4, "abCd", 4);
                       }
                       s[501 + 3] = 32;  // the chunk at 501 ends at 545, after the next header
                   }});
    // A PNG header every 4 KiB, then chunks of length 0 up to the next one, over which the
    // last chunk steps.
    out.push_back({"png every 4 KiB and chunks of length 0", PngEvery4KiB});
    // A plain JPEG header every 4 KiB, then 0xFF up to the next one.
    out.push_back({"jpeg every 4 KiB and 0xFF fill", JpegEvery4KiB});
    // Back-to-back Exif segments of 32 bytes, each ending with a JPEG start.
    out.push_back({"exif segments each ending with a jpeg start", ExifSegments});
    // A QuickTime movie of 8-byte atoms.
    out.push_back({"quicktime and atoms of 8 bytes", [](std::vector<uint8_t>& img, size_t i) {
                       uint8_t* s = img.data() + 512 * i;
                       for (size_t at = 0; at < 512; at += 8) std::memcpy(s + at, at == 0 ? "\0\0\0\x08moov" : "\0\0\0\x08free", 8);
                   }});
    // A HEIC whose boxes after its ftyp are each a sector long: they step over the next
    // sector's ftyp onto that sector's own first box, so that every candidate's walk runs to
    // the stretch's end.
    out.push_back({"heic and boxes stepping over the next ftyp", [](std::vector<uint8_t>& img, size_t i) {
                       uint8_t* s = img.data() + 512 * i;
                       std::memset(s, 0, 512);
                       std::memcpy(s, "\0\0\0\x10" "ftypheic\0\0\0\0" "\0\0\x02\0" "free", 24);
                   }});
    // An MP3 of 64-byte MPEG-2 layer I frames, one of which holds the next sector's tag.
    out.push_back({"mp3 and short frames", [](std::vector<uint8_t>& img, size_t i) {
                       uint8_t* s = img.data() + 512 * i;
                       std::memset(s, 0x11, 512);
                       std::memcpy(s, "ID3\x03\0\0\0\0\0\0", 10);
                       for (size_t at = 10; at + 4 <= 512; at += 64) std::memcpy(s + at, "\xFF\xF7\x14\x00", 4);
                   }});
    // A MIDI file of empty track chunks; the last of each sector holds the next header.
    out.push_back({"midi and empty tracks", [](std::vector<uint8_t>& img, size_t i) {
                       uint8_t* s = img.data() + 512 * i;
                       std::memcpy(s, "MThd\0\0\0\x06\0\x01\0\x01\0\x60", 14);
                       for (size_t at = 14; at <= 502; at += 8) std::memcpy(s + at, at == 502 ? "MTrk\0\0\0\x10" : "MTrk\0\0\0\0", 8);
                   }});
    // An Ogg stream of empty pages; the last of each sector ends where the next sector's
    // page begins.
    out.push_back({"ogg and empty pages", [](std::vector<uint8_t>& img, size_t i) {
                       uint8_t* s = img.data() + 512 * i;
                       std::memset(s, 0, 512);
                       for (size_t at = 0; at <= 459; at += 27) std::memcpy(s + at, "OggS", 4);
                       s[459 + 26] = 1;
                       s[459 + 27] = 25;
                   }});
    return out;
}

// A stretch of `sectors` sectors held in memory, with the carving controller reset over it.
struct StretchScan {
    StretchScan(const std::function<void(std::vector<uint8_t>&, size_t)>& sector, size_t sectors)
        : device(MakeImage(sector, sectors), 512) {
        raw.SetDevice(&device);
        raw.SetRawFileInfoList(&hits);
        raw.ResetSearch();
    }
    static std::vector<uint8_t> MakeImage(const std::function<void(std::vector<uint8_t>&, size_t)>& sector,
                                          size_t sectors) {
        std::vector<uint8_t> image(512 * sectors);
        for (size_t i = 0; i < sectors; ++i) sector(image, i);
        return image;
    }
    MemoryImageDevice device;
    CRawFileInfoList hits;
    CRAWSearchController raw;
};

class WalkMemoTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { ResetScanState(512); }
};

TEST_P(WalkMemoTest, EachStretchIsWalkedAboutOnceWithTheSameHits) {
    const Stretch stretch = Stretches()[GetParam()];
    SCOPED_TRACE(stretch.name);
    const size_t sectors = 8192;  // 4 MiB
    StretchScan scan(stretch.sector, sectors);
    MemoryImageDevice& device = scan.device;
    const CRawFileInfoList& hits = scan.hits;
    scan.raw.ExamineSectors(device.Bytes().data(), 0, sectors, nullptr);
    // A size rule reads a few pieces of 8 sectors for each candidate; walking every later
    // byte again for each candidate would read about sectors / 2 = 4096 sectors per candidate.
    EXPECT_LE(device.sectorsRead, 64 * sectors) << device.sectorsRead / sectors << " per candidate";

    // The same hits as candidates sized one by one, each with a reader of its own, for the
    // candidates of the last 24 sectors and of a few sectors before them.
    for (size_t i = sectors - 24; i < sectors; ++i) {
        for (IRawFileAnalyser* a : GetAnalyserList()) {
            CRawFileInfo hit;
            if (!a->CheckFileHeader(device.Bytes().data() + 512 * i, hit)) continue;
            bool sized = true;
            if (hit.m_nSize == 0) {
                CRawFileReader reader;
                reader.Init(&device, i);
                sized = a->CalculateFileSize(hit, reader);
            }
            const CRawFileInfo* found = hits.Find(i);
            ASSERT_EQ(found != nullptr, sized) << i;
            if (sized) {
                EXPECT_EQ(found->m_nSize, std::min<uint64_t>(hit.m_nSize, 512 * (sectors - i))) << i;
                EXPECT_EQ(found->m_nTypeId, hit.m_nTypeId) << i;
            }
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stretches, WalkMemoTest, ::testing::Range(size_t(0), Stretches().size()));

// Over a stream far longer than what the walks remember near a candidate, the memo holds what
// the candidates still to come can use, not what the scan passed: its points stay under a
// bound set by the memo's reach, however long the stream.
struct BoundStream {
    const char* name;
    void (*sector)(std::vector<uint8_t>&, size_t);
};
const BoundStream kBoundStreams[] = {
    {"gif and sub-blocks of length 1", GifSubBlocks},
    {"png every 4 KiB and chunks of length 0", PngEvery4KiB},
    {"jpeg every 4 KiB and 0xFF fill", JpegEvery4KiB},
    {"exif segments each ending with a jpeg start", ExifSegments},
};

class WalkMemoBoundTest : public ::testing::TestWithParam<size_t> {};

TEST_P(WalkMemoBoundTest, PointsStayBoundedOverALongStream) {
    const BoundStream& stream = kBoundStreams[GetParam()];
    SCOPED_TRACE(stream.name);
    ResetScanState(512);
    const size_t sectors = size_t(128) << 11;  // 128 MiB, more than the longest walk limit
    const size_t chunk = 2048;                 // examined 1 MiB at a time
    // For one path of walks: the points within kDenseReach of the candidate (one in about 64
    // bytes where the hash picks them, one per 4 KiB where a walk enters it) and one per
    // 64 KiB of the longest walk. The points behind the candidates are forgotten when they
    // have doubled, and a walk adds its own before that: three times that for each of a few
    // paths. Nothing of it depends on the stream's length.
    const size_t perPath = size_t(CWalkMemo::kDenseReach / 64 + CWalkMemo::kDenseReach / 4096 +
                                  FileGIFAnalyser::kWalkLimit / 65536);
    const size_t bound = 4 * 3 * perPath;
    StretchScan scan(stream.sector, sectors);
    CRAWSearchController& raw = scan.raw;
    // The most points held over each half of the stream: past the walks' reach the second
    // half holds no more than the first, give or take one round of forgetting.
    size_t most[2] = {0, 0};
    for (size_t first = 0; first < sectors; first += chunk) {
        raw.ExamineSectors(scan.device.Bytes().data() + 512 * first, first, chunk, nullptr);
        size_t& half = most[first < sectors / 2 ? 0 : 1];
        half = std::max(half, raw.WalkMemo().PointCount());
        ASSERT_LE(raw.WalkMemo().PointCount(), bound) << "after sector " << first + chunk;
        ASSERT_LE(raw.WalkMemo().TrailCount(), raw.WalkMemo().PointCount());
    }
    EXPECT_LE(most[1], most[0] + CWalkMemo::kForgetFrom) << "the memo grows with the stream";
    std::printf("%s: at most %zu points, then %zu (bound %zu)\n", stream.name, most[0], most[1], bound);
}

INSTANTIATE_TEST_SUITE_P(WorstCases, WalkMemoBoundTest, ::testing::Range(size_t(0), std::size(kBoundStreams)));

}  // namespace
