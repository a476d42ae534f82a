/*
 * Tests how recovery decides whether a file's bytes match the carving type its extension names. A
 * table first fixes which analyser type and extension pairs get tested. Then probes run over an
 * in-memory device holding fixture bytes at known sectors, for data in clusters, data resident in
 * a file record, and records that give 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "disk/CDataBase.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/ntfs/FileRecordMaker.h"
#include "engine/recover/RecoverTestSupport.h"
#include "support/MemoryDevice.h"

using namespace recover_test;

namespace {

// Reads the fixture's bytes unchanged in binary mode, with no gunzipping, so these tests use plain
// fixtures.
Bytes Fixture(const std::string& name) {
    std::ifstream in(std::string(OPR_TEST_DATA_DIR) + "/engine/raw/fixtures/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each row pairs an analyser type and extension with residence and the expected answer; residence
// alone can change it, as RIFF with WAV is tested only when not resident.
TEST(ContentCheckTest, AnalyserFamilies) {
    struct Case {
        const char* type;
        const char* ext;
        bool resident;
        bool tests;
    } cases[] = {
        {"ZIP", "DOCX", false, true}, {"ZIP", "ZIP", false, true},  {"ZIP", "JPG", false, false},
        {"OLE", "XLS", false, true},  {"OLE", "OLE", false, false}, {"TIF", "NEF", false, true},
        {"TIF", "TIF", false, false}, {"ASF", "WMV", false, true},  {"RIFF", "WAV", false, true},
        {"RIFF", "WAV", true, false}, {"RIFF", "RIFF", true, true}, {"JPG", "JPG", true, true},
        {"JPG", "jpg", false, false}, {"PNG", "JPG", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnalyserTestsExtension(c.type, c.ext, c.resident), c.tests) << c.type << " " << c.ext;
}

class ContentProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDataBase* db = CDataBase::GetInstance();
        db->m_nBytesPerSector = 512;
        db->m_bProbeTypeKnown = 0;
        // A value other than 0 or 1, so a test can see whether a call wrote the result.
        db->m_nProbeResult = -7;
    }
    void Place(uint64_t sector, const Bytes& bytes) {
        // Copies at most 64 sectors (32 KiB), so a longer fixture is cut short.
        std::memcpy(device.Bytes().data() + sector * 512, bytes.data(), std::min<size_t>(bytes.size(), 64 * 512));
    }
    MemoryDevice device{4000};
    Tree tree{0, 8};
};

TEST_F(ContentProbeTest, AJpegNamedJpgPassesAndAPngNamedJpgDoesNot) {
    Place(800, Fixture("jpeg_baseline.jpg"));  // cluster 100
    Place(1600, Fixture("png_alpha_text.png"));  // cluster 200
    // With 8 sectors per cluster, cluster 100 starts at sector 800 where the JPEG lies; each run
    // spans 4 clusters.
    auto jpegRuns = Runs({{100, 4}});
    auto pngRuns = Runs({{200, 4}});
    CNode* jpeg = tree.Add(nullptr, "holiday.JPG", 10000, 0x20, jpegRuns.get());
    CNode* png = tree.Add(nullptr, "renamed.JPG", 10000, 0x20, pngRuns.get());
    CNode* text = tree.Add(nullptr, "notes.txt", 10000, 0x20, jpegRuns.get());
    CFileRecoverWriter writer(nullptr, &device);
    CDataBase* db = CDataBase::GetInstance();

    // The JPG extension picks a type, so the probe marks it known and writes 1 for JPEG bytes.
    CheckFileByTypeName(jpeg, 0, 8, writer);
    EXPECT_EQ(db->m_bProbeTypeKnown, 1);
    EXPECT_EQ(db->m_nProbeResult, 1);
    // The same extension over PNG bytes writes 0.
    CheckFileByTypeName(png, 0, 8, writer);
    EXPECT_EQ(db->m_nProbeResult, 0);
    // An extension that names no carving type changes nothing.
    db->m_bProbeTypeKnown = 0;
    CheckFileByTypeName(text, 0, 8, writer);
    EXPECT_EQ(db->m_bProbeTypeKnown, 0);
    // This 0 is what the PNG probe left behind.
    EXPECT_EQ(db->m_nProbeResult, 0);
}

TEST_F(ContentProbeTest, ResidentDataIsTestedFromTheRecord) {
    const Bytes jpeg = Fixture("jpeg_baseline.jpg");
    // The record at sector 100 holds the JPEG's first 600 bytes in a resident attribute 0x80, and
    // the run list points the node at it.
    Place(100, FileRecordMaker().Resident(0x80, Bytes(jpeg.begin(), jpeg.begin() + 600)).Build());
    auto runs = std::make_unique<CResidentNTFSDataRunList>();
    runs->AddExtent(100, 1, 0x98);
    CNode* node = tree.Add(nullptr, "tiny.JPG", 600, 0x20, runs.get(), 0, 100);
    CFileRecoverWriter writer(nullptr, &device);
    // The bytes come from the record, not from clusters, and give 1 only for the type they match.
    EXPECT_EQ(writer.CheckFileContent(node->GetRecord(), 0, 8, "JPG"), 1);
    EXPECT_EQ(writer.CheckFileContent(node->GetRecord(), 0, 8, "PNG"), 0);
    // The record still belongs to its node.
    EXPECT_EQ(node->GetRecord()->GetSize(), 600u);
}

TEST_F(ContentProbeTest, FilesThatCannotBeTested) {
    // Nothing is placed in this test, so cluster 100 reads as zeros.
    auto runs = Runs({{100, 4}});
    CNode* encrypted = tree.Add(nullptr, "e.JPG", 100, 0x40, runs.get());
    CNode* bigClusters = tree.Add(nullptr, "c.JPG", 100, 0x800, runs.get());
    CNode* folder = tree.Add(nullptr, "d.JPG", 0, 0x10);
    CFileRecoverWriter writer(nullptr, &device);
    EXPECT_EQ(writer.CheckFileContent(encrypted->GetRecord(), 0, 8, "JPG"), 0);
    // The same record gives 1 with 16 as the third argument and 0 with 8.
    EXPECT_EQ(writer.CheckFileContent(bigClusters->GetRecord(), 0, 16, "JPG"), 1);
    EXPECT_EQ(writer.CheckFileContent(bigClusters->GetRecord(), 0, 8, "JPG"), 0);
    EXPECT_EQ(writer.CheckFileContent(folder->GetRecord(), 0, 8, "JPG"), 0);
    EXPECT_EQ(writer.CheckFileContent(nullptr, 0, 8, "JPG"), 0);
}

}  // namespace
