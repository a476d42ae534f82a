// The bare JPEG XL codestream analyser: real cjxl output (fixtures/make_jxl_fixtures.sh) is
// sized byte-exact from its headers and tables of contents, and damaged codestreams are
// rejected without a crash and without a length past the device.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RawTestFiles.h"
#include "engine/raw/CJxlBitReader.h"
#include "engine/raw/CJxlCodestream.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/FileJXLAnalyser.h"
#include "engine/raw/RawTypeIds.h"
#include "support/ScanStateReset.h"

namespace {

struct Case {
    const char* name;
    const char* what;
};

// Every fixture, with what it shows.
const Case kCases[] = {
    {"jxl_lossy.jxl", "VarDCT, one section"},
    {"jxl_lossless.jxl", "modular"},
    {"jxl_progressive.jxl", "several passes"},
    {"jxl_groups.jxl", "several groups and LF groups"},
    {"jxl_center_first.jxl", "sections in a stored order"},
    {"jxl_progressive_dc.jxl", "an LF frame first"},
    {"jxl_alpha.jxl", "an extra channel"},
    {"jxl_animated.jxl", "four frames"},
    {"jxl_icc.jxl", "an ICC profile"},
    {"jxl_from_jpeg.jxl", "YCbCr with chroma subsampling"},
};

class JxlAnalyserTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ResetScanState(GetParam()); }
    FileJXLAnalyser analyser;
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) b = uint8_t(rng());
    return out;
}

// Scans `bytes` with the carving controller and the default analyser list.
std::vector<CRawFileInfo> Scan(const std::vector<uint8_t>& bytes) {
    MemoryImageDevice device(bytes, CDataBase::GetInstance()->m_nBytesPerSector);
    CRawFileInfoList hits;
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    raw.ExamineSectors(device.Bytes().data(), 0, device.GetSectorCount(), nullptr);
    std::vector<CRawFileInfo> out;
    for (size_t i = 0; i < hits.GetCount(); ++i) out.push_back(*hits.GetHits()[i]);
    return out;
}

TEST_P(JxlAnalyserTest, EveryFixtureIsSizedByteExact) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.what);
        const std::vector<uint8_t> bytes = rawtest::ReadFixture(c.name);
        ASSERT_GT(bytes.size(), 2u);
        // Random bytes after the file: the size comes from the structure, not from the end.
        std::vector<uint8_t> image = bytes;
        const std::vector<uint8_t> tail = RandomBytes(3 * 4096, 7);
        image.insert(image.end(), tail.begin(), tail.end());
        const rawtest::Outcome o = rawtest::Analyse(analyser, image);
        EXPECT_TRUE(o.header);
        EXPECT_TRUE(o.sized);
        EXPECT_EQ(o.hit.m_nTypeId, rawtype::kJxl);
        EXPECT_EQ(o.hit.m_nSize, bytes.size());
    }
}

TEST_P(JxlAnalyserTest, EveryFixtureInRandomFillerIsFoundWhole) {
    const uint64_t S = uint64_t(CDataBase::GetInstance()->m_nBytesPerSector);
    std::vector<uint8_t> image = RandomBytes(5 * S, 1);
    std::vector<uint64_t> starts, sizes;
    for (const Case& c : kCases) {
        const std::vector<uint8_t> bytes = rawtest::ReadFixture(c.name);
        starts.push_back(image.size() / S);
        sizes.push_back(bytes.size());
        image.insert(image.end(), bytes.begin(), bytes.end());
        const std::vector<uint8_t> gap = RandomBytes(size_t((S - image.size() % S) % S + 2 * S), uint32_t(image.size()));
        image.insert(image.end(), gap.begin(), gap.end());
    }
    size_t found = 0;
    for (const CRawFileInfo& hit : Scan(image)) {
        if (hit.m_nTypeId != rawtype::kJxl) continue;
        for (size_t i = 0; i < starts.size(); ++i) {
            if (hit.m_nFirstSector != starts[i]) continue;
            SCOPED_TRACE(kCases[i].name);
            EXPECT_EQ(hit.m_nSize, sizes[i]);
            ++found;
        }
    }
    EXPECT_EQ(found, starts.size());
}

// The size comes from the headers and the tables of contents alone: the sections, which
// hold the pixels, are neither decoded nor read. Each file here is one frame of many sectors
// whose headers and table lie in its first sector.
TEST_P(JxlAnalyserTest, SizingReadsTheHeadersNotTheSections) {
    const uint64_t S = uint64_t(CDataBase::GetInstance()->m_nBytesPerSector);
    for (const char* name : {"jxl_lossless.jxl", "jxl_progressive.jxl", "jxl_from_jpeg.jxl"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = rawtest::ReadFixture(name);
        const uint64_t size = bytes.size();
        bytes.resize(size_t(64 * S), 0);
        MemoryImageDevice device(bytes, int(S));
        CRawFileReader reader;
        reader.Init(&device, 0);
        CRawFileInfo hit;
        ASSERT_TRUE(analyser.CalculateFileSize(hit, reader));
        EXPECT_EQ(hit.m_nSize, size);
        EXPECT_LE(device.sectorsRead.load(), CRawFileReader::kFirstPieceSectors) << name;
    }
}

// A codestream cut short by the device's end: its table of contents points past what the
// device holds, and it is no hit rather than a file that runs into what is not there. Where
// the device's last sector still covers the whole file (zeros after the cut), a hit may be
// made of the zeros, but never past the device.
TEST_P(JxlAnalyserTest, ACodestreamCutShortByTheDevicesEndIsNoHit) {
    const uint64_t S = uint64_t(CDataBase::GetInstance()->m_nBytesPerSector);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = rawtest::ReadFixture(c.name);
        for (size_t cut : {size_t(3), size_t(20), bytes.size() / 2, bytes.size() - 1}) {
            const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
            const uint64_t deviceBytes = (cut + S - 1) / S * S;
            const rawtest::Outcome o = rawtest::Analyse(analyser, part);
            if (deviceBytes < bytes.size()) {
                EXPECT_FALSE(o.sized) << "cut at " << cut;
            }
            if (o.sized) {
                EXPECT_LE(o.hit.m_nSize, deviceBytes) << "cut at " << cut;
            }
        }
    }
}

// Bytes of the headers, frame headers and tables of contents set to FF one at a time: a
// damaged codestream is rejected or sized within the device, never past it.
TEST_P(JxlAnalyserTest, DamagedHeadersAreRejectedOrStayOnTheDevice) {
    for (const char* name : {"jxl_lossy.jxl", "jxl_icc.jxl", "jxl_center_first.jxl", "jxl_animated.jxl"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = rawtest::ReadFixture(name);
        for (size_t at = 2; at < 64 && at < bytes.size(); ++at) {
            std::vector<uint8_t> damaged = bytes;
            damaged[at] = uint8_t(damaged[at] ^ 0xFF);
            const rawtest::Outcome o = rawtest::Analyse(analyser, damaged);
            if (o.sized) {
                EXPECT_LE(o.hit.m_nSize, (damaged.size() + 4095) / 4096 * 4096) << "byte " << at;
            }
        }
    }
}

// Random bytes after FF 0A: no crash, and no hit past the device; a hit from noise is rare.
TEST_P(JxlAnalyserTest, RandomBytesAfterTheSignatureAreRejectedOrStayOnTheDevice) {
    int hits = 0;
    for (uint32_t seed = 0; seed < 1000; ++seed) {
        std::vector<uint8_t> bytes = RandomBytes(8 * 1024, seed);
        bytes[0] = 0xFF;
        bytes[1] = 0x0A;
        const rawtest::Outcome o = rawtest::Analyse(analyser, bytes);
        ASSERT_TRUE(o.header);
        if (!o.sized) continue;
        ++hits;
        EXPECT_LE(o.hit.m_nSize, bytes.size());
    }
    EXPECT_LT(hits, 10);
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, JxlAnalyserTest, ::testing::Values(512, 4096));

}  // namespace
