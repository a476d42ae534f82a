// The RIFF analyser: WebP, AVI (with the forms that follow a first AVI form) and WAV files
// from real encoders, damaged forms, and stretches with a RIFF header in every sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "RawTestFiles.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/FileRIFFAnalyser.h"
#include "engine/raw/RawAnalyserList.h"
#include "support/CarvingScan.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"

namespace {

using rawtest::Analyse;
using rawtest::ReadFixture;

constexpr uint32_t kWebp = 90, kAvi = 7, kWav = 60, kRiffAnalyser = 53;

// The files of make_riff_fixtures.sh, each carved whole with its type.
struct RealFile {
    const char* name;
    uint32_t type;
};
const RealFile kRealFiles[] = {
    {"riff_webp_lossy.webp", kWebp},    {"riff_webp_lossless.webp", kWebp}, {"riff_webp_alpha.webp", kWebp},
    {"riff_webp_metadata.webp", kWebp}, {"riff_webp_animated.webp", kWebp}, {"riff_webp_from_gif.webp", kWebp},
    {"riff_avi_mpeg4.avi", kAvi},       {"riff_wav_pcm.wav", kWav},         {"riff_wav_odd.wav", kWav},
};

void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t GetLE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A chunk of `id` holding `size` bytes of `fill`, with its pad byte when `size` is odd.
std::vector<uint8_t> Chunk(const char* id, uint32_t size, uint8_t fill = 0x44) {
    std::vector<uint8_t> c(id, id + 4);
    c.resize(8);
    PutLE32(c, 4, size);
    c.resize(8 + size + (size & 1), fill);
    if (size & 1) c.back() = 0;
    return c;
}

// A form "RIFF" <size> `type` holding the chunks back to back; its size counts them all.
std::vector<uint8_t> Form(const char* type, const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    f.insert(f.end(), type, type + 4);
    for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
    PutLE32(f, 4, uint32_t(f.size() - 8));
    return f;
}

// A list chunk "LIST" <size> `type` holding the chunks.
std::vector<uint8_t> List(const char* type, const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> l = Form(type, chunks);
    std::memcpy(l.data(), "LIST", 4);
    return l;
}

// The extension form of a long AVI: a movie list of `frames` video chunks of `frameBytes`.
std::vector<uint8_t> Avix(int frames, uint32_t frameBytes) {
    std::vector<std::vector<uint8_t>> movi;
    for (int i = 0; i < frames; ++i) movi.push_back(Chunk("00dc", frameBytes, uint8_t(0x60 + i)));
    return Form("AVIX", {List("movi", movi)});
}

std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class RiffTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
    FileRIFFAnalyser riff;
};

TEST_F(RiffTest, RealFilesAreSizedWholeWithTheirType) {
    for (const RealFile& f : kRealFiles) {
        SCOPED_TRACE(f.name);
        const auto file = ReadFixture(f.name);
        ASSERT_GT(file.size(), 1000u);
        // The RIFF size is the file's, but for the pad byte rule below.
        EXPECT_EQ(GetLE32(file, 4) + 8u, file.size());
        for (uint8_t fill : {0x00, 0x5A, 0xFF}) {
            auto bytes = file;
            bytes.resize(bytes.size() + 5000, fill);
            const auto o = Analyse(riff, bytes);
            EXPECT_TRUE(o.header && o.sized);
            EXPECT_EQ(o.hit.m_nSize, file.size());
            EXPECT_EQ(o.hit.m_nTypeId, f.type);
        }
    }
}

// Python's wave module writes an odd data chunk without a pad byte and counts no pad byte in
// the RIFF size: the file ends at 8 + size, before any byte that would pad it.
TEST_F(RiffTest, AnOddFormIsNotFollowedByAPadByte) {
    const auto file = ReadFixture("riff_wav_odd.wav");
    ASSERT_EQ(GetLE32(file, 4) % 2, 1u);
    ASSERT_EQ(GetLE32(file, 40) % 2, 1u);  // the data chunk's size
    auto bytes = file;
    bytes.resize(bytes.size() + 2000, 0);
    EXPECT_EQ(Analyse(riff, bytes).hit.m_nSize, file.size());
}

// Every real file in random fill, at sector starts, through a whole carving scan: found at
// its sector with its size and type by the RIFF analyser, and nothing else found.
TEST_F(RiffTest, RealFilesInRandomFillAreCarvedByteExact) {
    for (int S : {512, 4096}) {
        SCOPED_TRACE(S);
        ResetScanState(S);
        std::mt19937 rng(97);
        std::vector<uint8_t> image;
        auto fillTo = [&](size_t size) {
            while (image.size() < size) image.push_back(uint8_t(rng()));
        };
        std::vector<uint64_t> starts;
        fillTo(size_t(S) * 1003);  // past the first block, so that files straddle block ends
        for (const RealFile& f : kRealFiles) {
            starts.push_back(image.size() / size_t(S));
            const auto file = ReadFixture(f.name);
            image.insert(image.end(), file.begin(), file.end());
            fillTo((image.size() / size_t(S) + 3) * size_t(S));
        }
        MemoryImageDevice device(image, S);
        CRawFileInfoList hits;
        ASSERT_EQ(CarvingScan(device, hits).Run(), 1);
        EXPECT_EQ(hits.GetCount(), std::size(kRealFiles));
        for (size_t i = 0; i < std::size(kRealFiles); ++i) {
            SCOPED_TRACE(kRealFiles[i].name);
            const auto file = ReadFixture(kRealFiles[i].name);
            const CRawFileInfo* hit = hits.Find(starts[i]);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->m_nTypeId, kRealFiles[i].type);
            EXPECT_EQ(hit->m_nAnalyserId, kRiffAnalyser);
            ASSERT_EQ(hit->m_nSize, file.size());
            EXPECT_TRUE(std::equal(file.begin(), file.end(), device.Bytes().begin() + long(starts[i] * uint64_t(S))));
        }
    }
}

// In the analyser list, no analyser before the RIFF analyser takes a RIFF file's first
// sector, and the controller's first- and fifth-byte tables send it there: whatever the
// RIFF size's low byte (the sector's fifth byte), the sector is the RIFF analyser's.
TEST_F(RiffTest, TheListSendsRiffSectorsToTheRiffAnalyser) {
    const auto& list = GetAnalyserList();
    for (const RealFile& f : kRealFiles) {
        SCOPED_TRACE(f.name);
        auto sector = ReadFixture(f.name);
        sector.resize(512);
        for (int value = 0; value < 256; ++value) {
            sector[4] = uint8_t(value);
            const IRawFileAnalyser* decider = nullptr;
            for (IRawFileAnalyser* a : list) {
                CRawFileInfo hit;
                if (a->CheckFileHeader(sector.data(), hit)) {
                    decider = a;
                    break;
                }
            }
            ASSERT_NE(dynamic_cast<const FileRIFFAnalyser*>(decider), nullptr) << value;
            EXPECT_TRUE(decider->MayAcceptFirstByte(sector[0]));
            EXPECT_TRUE(decider->MayAcceptFifthByte(sector[4]));
        }
        // Through the controller's tables, with the real list.
        MemoryImageDevice device(ReadFixture(f.name), 512);
        CRawFileInfoList hits;
        CRAWSearchController raw;
        raw.SetDevice(&device);
        raw.SetRawFileInfoList(&hits);
        raw.ResetSearch();
        raw.ExamineSectors(device.Bytes().data(), 0, 1, nullptr);
        ASSERT_EQ(hits.GetCount(), 1u);
        EXPECT_EQ(hits.GetHits()[0]->m_nTypeId, f.type);
    }
}

TEST_F(RiffTest, HeaderTests) {
    const auto lossy = ReadFixture("riff_webp_lossy.webp");
    const auto lossless = ReadFixture("riff_webp_lossless.webp");
    const auto extended = ReadFixture("riff_webp_alpha.webp");
    const auto avi = ReadFixture("riff_avi_mpeg4.avi");
    const auto wav = ReadFixture("riff_wav_pcm.wav");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t at;  // a byte set to `value`
        uint8_t value;
        uint32_t type;  // 0: rejected
    };
    const Case cases[] = {
        {"lossy", lossy, 0, 'R', kWebp},
        {"lossless", lossless, 0, 'R', kWebp},
        {"extended", extended, 0, 'R', kWebp},
        {"avi", avi, 0, 'R', kAvi},
        {"wav", wav, 0, 'R', kWav},
        {"RIFX", wav, 3, 'X', 0},
        {"another form type", wav, 8, 'X', 0},
        {"a lossy image without its start code", lossy, 23, 0x9C, 0},
        {"a lossless image without its signature", lossless, 20, 0x2E, 0},
        {"an extended header of another size", extended, 16, 11, 0},
        {"another first chunk of a WebP", lossy, 12, 'A', 0},
        {"an AVI without its header list", avi, 20, 'X', 0},
        {"a WAV whose first chunk id is no id", wav, 13, 0x01, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> sector(c.bytes.begin(), c.bytes.begin() + 512);
        sector[c.at] = c.value;
        CRawFileInfo hit;
        EXPECT_EQ(riff.CheckFileHeader(sector.data(), hit), c.type != 0) << c.what;
        EXPECT_EQ(hit.m_nTypeId, c.type) << c.what;
        EXPECT_EQ(hit.m_nSize, 0u) << c.what;
    }
    // RIFF sizes below the form type and one chunk header are no file.
    for (uint32_t size : {0u, 4u, 11u, 12u}) {
        std::vector<uint8_t> sector(wav.begin(), wav.begin() + 512);
        PutLE32(sector, 4, size);
        CRawFileInfo hit;
        EXPECT_EQ(riff.CheckFileHeader(sector.data(), hit), size >= 12) << size;
    }
}

// Damaged forms: the length is what the chunks vouch for, and no hit where they do not vouch
// for the file's content.
TEST_F(RiffTest, DamagedForms) {
    const auto metadata = ReadFixture("riff_webp_metadata.webp");  // VP8X, ICCP, VP8 at 2614, EXIF at 3552, XMP at 3800
    const auto lossy = ReadFixture("riff_webp_lossy.webp");
    const auto alpha = ReadFixture("riff_webp_alpha.webp");  // VP8X, ALPH at 30, VP8 at 106
    const auto avi = ReadFixture("riff_avi_mpeg4.avi");      // hdrl, JUNK at 8912, movi at 9936, idx1 at 27874
    const auto wav = ReadFixture("riff_wav_pcm.wav");        // fmt, data at 36
    ASSERT_EQ(std::string(metadata.begin() + 3800, metadata.begin() + 3804), "XMP ");
    ASSERT_EQ(std::string(alpha.begin() + 106, alpha.begin() + 110), "VP8 ");
    ASSERT_EQ(std::string(avi.begin() + 27874, avi.begin() + 27878), "idx1");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool sized;
        uint64_t size;
    };
    auto chunkSize = [](size_t at, uint32_t size) { return [=](std::vector<uint8_t>& b) { PutLE32(b, at + 4, size); }; };
    auto riffSize = [](uint32_t size) { return [=](std::vector<uint8_t>& b) { PutLE32(b, 4, size); }; };
    const Case cases[] = {
        {"the last chunk runs past the form", metadata, chunkSize(3800, 400), true, 3800},
        {"a chunk runs past the form by 4 GiB", metadata, chunkSize(3552, 0xFFFFFFFFu), true, 3552},
        {"the image runs past the form", lossy, chunkSize(12, uint32_t(lossy.size())), false, 0},
        {"the image of an extended WebP runs past it", alpha, chunkSize(106, 5000), false, 0},
        {"a chunk id that is no id", metadata, [](std::vector<uint8_t>& b) { b[3552] = 0x07; }, true, 3552},
        {"a RIFF size past the chunks", metadata, riffSize(uint32_t(metadata.size()) + 5000), true, metadata.size()},
        {"a RIFF size short of the chunks", metadata, riffSize(uint32_t(metadata.size()) - 20), true, 3800},
        {"a RIFF size of 4 GiB", wav, riffSize(0xFFFFFFFFu), true, wav.size()},
        {"the movie list runs past the form", avi, chunkSize(9936, 60000), false, 0},
        {"the index runs past the form", avi, chunkSize(27874, 580), true, 27874},
        {"the sound data runs past the form", wav, chunkSize(36, uint32_t(wav.size())), false, 0},
        {"an odd data size inside the form", wav, chunkSize(36, 6615), true, wav.size()},
    };
    // Zeros after the file: no chunk id.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = c.bytes;
        c.damage(bytes);
        bytes.resize(bytes.size() + 9000, 0);
        const auto o = Analyse(riff, bytes);
        ASSERT_TRUE(o.header);
        EXPECT_EQ(o.sized, c.sized);
        if (c.sized) {
            EXPECT_EQ(o.hit.m_nSize, c.size);
        }
    }
}

// Odd and empty chunks: an odd chunk inside a form is followed by its pad byte, one that ends
// the form need not be; an empty chunk is eight bytes.
TEST_F(RiffTest, OddAndEmptyChunks) {
    const auto fmt = Chunk("fmt ", 16);
    struct Case {
        const char* what;
        std::vector<uint8_t> form;
    };
    auto unpadded = Form("WAVE", {fmt, Chunk("data", 3)});
    unpadded.pop_back();  // the pad byte
    PutLE32(unpadded, 4, uint32_t(unpadded.size() - 8));
    const Case cases[] = {
        {"an odd chunk and its pad byte inside", Form("WAVE", {fmt, Chunk("JUNK", 5), Chunk("data", 40)})},
        {"an odd last chunk and its pad byte", Form("WAVE", {fmt, Chunk("data", 41)})},
        {"an odd last chunk without a pad byte", unpadded},
        {"empty chunks", Form("WAVE", {Chunk("JUNK", 0), fmt, Chunk("data", 0), Chunk("LIST", 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = c.form;
        bytes.resize(bytes.size() + 2000, 0x11);
        const auto o = Analyse(riff, bytes);
        ASSERT_TRUE(o.header && o.sized);
        EXPECT_EQ(o.hit.m_nSize, c.form.size());
        EXPECT_EQ(o.hit.m_nTypeId, kWav);
    }
    // An odd chunk that lacks its pad byte inside the form puts the next chunk off by one.
    auto shifted = Form("WAVE", {fmt, Chunk("JUNK", 5), Chunk("data", 40)});
    shifted.erase(shifted.begin() + 12 + 24 + 13);
    PutLE32(shifted, 4, uint32_t(shifted.size() - 8));
    shifted.resize(shifted.size() + 2000, 0x11);
    EXPECT_FALSE(Analyse(riff, shifted).sized);
}

// No tool writes the forms that follow a first AVI form under 1 GiB: they are made here, as
// writers lay them out, behind the real AVI. Every form that follows whole belongs to the
// file; one that is not whole ends it after its chunks that fit.
TEST_F(RiffTest, FormsThatFollowAFirstAviForm) {
    const auto avi = ReadFixture("riff_avi_mpeg4.avi");
    const auto x1 = Avix(5, 700), x2 = Avix(3, 999);  // the second holds odd chunks
    auto broken = Avix(3, 500);
    PutLE32(broken, 4, GetLE32(broken, 4) + 100);  // its size claims more than its chunks
    auto oddForm = Concat({Form("AVIX", {Chunk("JUNK", 3)})});
    oddForm.pop_back();  // the pad byte
    PutLE32(oddForm, 4, uint32_t(oddForm.size() - 8));
    // Writers put a movie list and little else in these forms: the walk takes 16 chunks.
    std::vector<std::vector<uint8_t>> junk(16, Chunk("JUNK", 4));
    const auto sixteen = Form("AVIX", junk);
    junk.push_back(Chunk("JUNK", 4));
    const auto seventeen = Form("AVIX", junk);
    const auto wav = ReadFixture("riff_wav_pcm.wav");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t size;
    };
    const Case cases[] = {
        {"a form of 16 chunks", Concat({avi, sixteen, x1}), avi.size() + sixteen.size() + x1.size()},
        {"a form of 17 chunks", Concat({avi, seventeen, x1}), avi.size() + 12 + 16 * 12},
        {"two forms follow", Concat({avi, x1, x2}), avi.size() + x1.size() + x2.size()},
        {"a gap before the next form", Concat({avi, {0}, x1}), avi.size()},
        {"a form of another type follows", Concat({avi, Form("AVIY", {Chunk("JUNK", 4)})}), avi.size()},
        {"a WAV follows", Concat({avi, wav}), avi.size()},
        {"the second form's chunks do not add up", Concat({avi, x1, broken, x2}), avi.size() + x1.size() + broken.size()},
        {"an empty form of only its type", Concat({avi, Form("AVIX", {}), x1}), avi.size() + 12 + x1.size()},
        {"a form of odd size ends the file without a pad byte", Concat({avi, x1, oddForm}),
         avi.size() + x1.size() + oddForm.size()},
        {"a form of odd size then its pad byte and another form", Concat({avi, oddForm, {0}, x1}),
         avi.size() + oddForm.size() + 1 + x1.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = c.bytes;
        bytes.resize(bytes.size() + 3000, 0x5A);
        const auto o = Analyse(riff, bytes);
        ASSERT_TRUE(o.header && o.sized);
        EXPECT_EQ(o.hit.m_nSize, c.size);
        EXPECT_EQ(o.hit.m_nTypeId, kAvi);
    }
    // A WAV or a WebP is never followed.
    auto wavThen = Concat({wav, x1});
    wavThen.resize(wavThen.size() + 1000, 0);
    EXPECT_EQ(Analyse(riff, wavThen).hit.m_nSize, wav.size());
}

// No length reaches past the device's end: neither a RIFF size that claims more than the
// device holds nor a file the device's end cuts short (also within the forms that follow).
TEST_F(RiffTest, NoLengthPastTheDevicesEnd) {
    const auto avi = ReadFixture("riff_avi_mpeg4.avi");
    const auto metadata = ReadFixture("riff_webp_metadata.webp");
    const auto x1 = Avix(5, 700);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t keep;
        uint64_t size;  // before the cut to the device's end
    };
    constexpr uint64_t kToTheEnd = ~uint64_t(0);
    auto bigRiff = metadata;
    PutLE32(bigRiff, 4, 0x7FFFFFF0u);
    const Case cases[] = {
        {"the movie list cut by the device's end", avi, 20000, kToTheEnd},
        {"the index cut by the device's end", avi, avi.size() - 100, avi.size()},
        {"the device ends inside a form that follows", Concat({avi, x1}), avi.size() + 1000, kToTheEnd},
        {"a RIFF size past the device", bigRiff, bigRiff.size(), bigRiff.size()},
        {"the device ends inside a chunk id", metadata, 3802, 3800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.begin() + long(c.keep));
        bytes.resize((bytes.size() + 511) / 512 * 512, 0);  // the device's last sector, zero-filled
        const auto o = Analyse(riff, bytes);
        ASSERT_TRUE(o.sized);
        EXPECT_LE(o.hit.m_nSize, bytes.size());
        EXPECT_EQ(o.hit.m_nSize, std::min<uint64_t>(c.size, bytes.size()));
        // And through the controller, placed a few sectors in.
        std::vector<uint8_t> image(512 * 3, 0);
        image.insert(image.end(), c.bytes.begin(), c.bytes.begin() + long(c.keep));
        MemoryImageDevice device(image, 512);
        CRawFileInfoList hits;
        CRAWSearchController raw;
        raw.SetDevice(&device);
        raw.SetRawFileInfoList(&hits);
        raw.ResetSearch();
        raw.ExamineSectors(device.Bytes().data(), 0, device.GetSectorCount(), nullptr);
        ASSERT_GE(hits.GetCount(), 1u);
        EXPECT_LE(3 * 512 + hits.GetHits()[0]->m_nSize, device.Bytes().size());
    }
}

// --- A RIFF header in every sector ---

// A WAV in every sector whose chunks run on through the sectors after it: empty chunks,
// the last of each sector stepping over the next sector's header. The RIFF sizes differ from
// sector to sector, so the walks end in different places of the same chain.
void WavEverySector(std::vector<uint8_t>& img, size_t i) {
    std::vector<uint8_t> s = Form("WAVE", {Chunk("data", 0)});
    // Some end where a chunk ends, some inside one, some past the device.
    PutLE32(s, 4, uint32_t(4 + (1 + (i * 7919) % 12007) * 512 + (i % 7) * 6));
    for (size_t at = s.size(); at + 8 <= 500; at += 8) {
        const auto c = Chunk("JUNK", 0);
        s.insert(s.end(), c.begin(), c.end());
    }
    const auto last = Chunk("JUNK", 512 + 12 - uint32_t(s.size()) - 8);
    s.insert(s.end(), last.begin(), last.begin() + 8);
    s.resize(512, 0);
    std::copy(s.begin(), s.end(), img.begin() + long(512 * i));
}

// A WebP in every sector: its extended header, then frames chained the same way.
void WebpEverySector(std::vector<uint8_t>& img, size_t i) {
    std::vector<uint8_t> s = Form("WEBP", {Chunk("VP8X", 10)});
    PutLE32(s, 4, 0xFFFFFFF0u - uint32_t(i));
    for (size_t at = s.size(); at + 24 <= 500; at += 24) {
        const auto c = Chunk("ANMF", 16);
        s.insert(s.end(), c.begin(), c.end());
    }
    const auto last = Chunk("ANMF", 512 + 30 - uint32_t(s.size()) - 8);
    s.insert(s.end(), last.begin(), last.begin() + 8);
    s.resize(512, 0);
    std::copy(s.begin(), s.end(), img.begin() + long(512 * i));
}

// A whole AVI form of 24 bytes in every sector, then forms "AVIX" of 20 bytes, the last of
// each sector stepping over the next sector's AVI form: every candidate follows the forms
// to the device's end.
void AviEverySector(std::vector<uint8_t>& img, size_t i) {
    (void)i;
    std::vector<uint8_t> s = Form("AVI ", {List("hdrl", {})});
    while (s.size() + 20 <= 484) {
        const auto x = Form("AVIX", {Chunk("JUNK", 0)});
        s.insert(s.end(), x.begin(), x.end());
    }
    const auto last = Form("AVIX", {Chunk("JUNK", 512 + 24 - uint32_t(s.size()) - 20)});
    s.insert(s.end(), last.begin(), last.begin() + 20);
    s.resize(512, 0);
    std::copy(s.begin(), s.end(), img.begin() + long(512 * i));
}

struct EverySector {
    const char* name;
    void (*sector)(std::vector<uint8_t>&, size_t);
};
const EverySector kEverySector[] = {
    {"wav and empty chunks", WavEverySector},
    {"webp and frames", WebpEverySector},
    {"avi and the forms that follow", AviEverySector},
};

class RiffEverySectorTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { ResetScanState(512); }
};

TEST_P(RiffEverySectorTest, EachStretchIsWalkedAboutOnceWithTheHitsOfEachCandidateAlone) {
    const EverySector& stretch = kEverySector[GetParam()];
    SCOPED_TRACE(stretch.name);
    const size_t sectors = 8192;  // 4 MiB
    std::vector<uint8_t> image(512 * sectors);
    for (size_t i = 0; i < sectors; ++i) stretch.sector(image, i);
    MemoryImageDevice device(image, 512);
    CRawFileInfoList hits;
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    raw.ExamineSectors(device.Bytes().data(), 0, sectors, nullptr);
    // Walking every byte to its own end again for each candidate would read thousands of
    // sectors per candidate. Through the memo a walk steps on its own for at most about
    // 64 KiB before it meets a point another walk left, and as much again from the last
    // point before its own end (where the RIFF sizes put the ends apart, far from where the
    // walks that passed there began): a bound for each candidate, whatever the stretch.
    EXPECT_LE(device.sectorsRead, 256 * sectors) << device.sectorsRead / sectors << " per candidate";
    // And the memo keeps a few points for each candidate, not one for every chunk or form a
    // walk passes: on a larger disk that would fill it, and it would forget what the walks
    // ahead of the scan had left.
    EXPECT_LE(raw.WalkMemo().PointCount(), 4 * sectors);
    EXPECT_GT(hits.GetCount(), sectors / 2);

    // The same hits as candidates sized one by one, each with a reader of its own.
    for (size_t i = 0; i < sectors; i += (i + 24 < sectors ? 1021 : 1)) {
        CRawFileInfo hit;
        FileRIFFAnalyser riff;
        ASSERT_TRUE(riff.CheckFileHeader(device.Bytes().data() + 512 * i, hit)) << i;
        CRawFileReader reader;
        reader.Init(&device, i);
        const bool sized = riff.CalculateFileSize(hit, reader);
        const CRawFileInfo* found = hits.Find(i);
        ASSERT_EQ(found != nullptr, sized) << i;
        if (sized) {
            EXPECT_EQ(found->m_nSize, hit.m_nSize) << i;
            EXPECT_LE(hit.m_nSize, 512 * (sectors - i)) << i;
            EXPECT_EQ(found->m_nTypeId, hit.m_nTypeId) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stretches, RiffEverySectorTest, ::testing::Range(size_t(0), std::size(kEverySector)));

}  // namespace
