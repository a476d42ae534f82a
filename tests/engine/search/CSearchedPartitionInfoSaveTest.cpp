// The 77 bytes a candidate partition keeps in a scan-state file.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/RSGuid.h"
#include "engine/state/ScanStateTestSupport.h"

using namespace scanstate_test;

namespace {

// Each test gets its own scratch directory, so the file name ts1.rs can be reused by every test
// without clashing.
class CandidateSaveTest : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.File("ts1.rs");

    // Saves the candidates into one section and gives the section's decoded payload.
    Bytes SaveAll(std::initializer_list<CSearchedPartitionInfo*> candidates) {
        // The file is created, set to version 2 and given one partitions section before any
        // candidate is saved, and ParseStateFile then splits the file back into sections so the
        // payload can be compared byte for byte.
        CRSDataEx writer(CRSData::kModeWrite);
        EXPECT_TRUE(writer.Open(path.c_str(), true));
        EXPECT_TRUE(writer.SetVersion(2));
        writer.BeginSection(GUID_RS_PARTITIONS);
        for (auto* c : candidates) c->Save(writer);
        writer.EndSection();
        writer.Close();
        const ParsedFile parsed = ParseStateFile(ReadAll(path));
        EXPECT_EQ(parsed.sections.size(), 1u);
        // EXPECT_EQ does not stop the test, so the empty check keeps a failed save from indexing
        // an empty section list.
        return parsed.sections.empty() ? Bytes() : parsed.sections[0].payload;
    }
};

// Most multi-byte fields get values whose bytes differ, so the expected bytes show the
// little-endian order; the name and check state are set but neither appears in the saved bytes.
CSearchedPartitionInfo Sample() {
    CSearchedPartitionInfo c;
    c.m_nFileSystemType = 4;
    c.m_nSectorsPerCluster = 8;
    std::strcpy(c.m_szName, "Partition1");
    c.m_nFirstSector = 0x0102030405060708ull;
    c.m_nVolumeStart = 2048;
    c.m_nFileHits = 17;
    c.m_nDirectoryHits = 0xA1A2A3A4A5A6A7A8ull;
    c.m_nReserved1 = 0x1111111111111111ull;
    c.m_nReserved2 = 0x2222222222222222ull;
    c.m_nReserved3 = 0x33333333;
    c.m_nSize = 5000000000ull;  // 0x12A05F200: only 0x2A05F200 = 705,032,704 is kept
    c.m_nScore = 0x0000000100000002ull;
    c.m_dRank = 0.5;  // 0x3FE0000000000000
    c.m_nCheckState = 2;
    return c;
}

// The layout has no padding after the one-byte sectors per cluster: 4 + 1 + six 8-byte fields + 4
// + 4 + 8 + 8 = 77. For example, volume start 2048 is 0x800, giving 00 08 then six zeros.
TEST_F(CandidateSaveTest, SeventySevenLittleEndianBytes) {
    CSearchedPartitionInfo c = Sample();
    const Bytes expected = {
        0x04, 0x00, 0x00, 0x00,                          // file-system type
        0x08,                                            // sectors per cluster
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // first sector
        0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // volume start
        0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // file hits
        0xA8, 0xA7, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1,  // directory hits
        0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,  // reserved
        0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22,  // reserved
        0x33, 0x33, 0x33, 0x33,                          // reserved
        0x00, 0xF2, 0x05, 0x2A,                          // size, low 32 bits
        0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // score
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,  // rank 0.5
    };
    // ASSERT stops here if the list and kSavedSize disagree, so the comparison below never runs on
    // a miscounted layout.
    ASSERT_EQ(expected.size(), CSearchedPartitionInfo::kSavedSize);
    EXPECT_EQ(SaveAll({&c}), expected);
}

TEST_F(CandidateSaveTest, LoadGivesBackWhatWasSavedExceptTheSizesHighHalfNameAndCheckState) {
    CSearchedPartitionInfo a = Sample();
    // b keeps its constructed values apart from the size and a rank of minus infinity, which
    // checks that a non-finite double comes back intact.
    CSearchedPartitionInfo b;
    b.m_nSize = 1234;
    b.m_dRank = -std::numeric_limits<double>::infinity();
    SaveAll({&a, &b});

    CRSDataEx reader(CRSData::kModeRead);
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    reader.BeginSection(GUID_RS_PARTITIONS);
    CSearchedPartitionInfo fresh;
    // Each Load takes the next 77 bytes of the section, so two Loads in a row read a then b.
    fresh.Load(reader);
    EXPECT_EQ(fresh.m_nFileSystemType, 4u);
    EXPECT_EQ(fresh.m_nSectorsPerCluster, 8);
    // The name and check state are not in the file, so fresh keeps its own values: an empty name
    // and check state 0.
    EXPECT_STREQ(fresh.m_szName, "");
    EXPECT_EQ(fresh.m_nFirstSector, a.m_nFirstSector);
    EXPECT_EQ(fresh.m_nVolumeStart, 2048u);
    EXPECT_EQ(fresh.m_nFileHits, 17u);
    EXPECT_EQ(fresh.m_nDirectoryHits, a.m_nDirectoryHits);
    EXPECT_EQ(fresh.m_nReserved1, a.m_nReserved1);
    EXPECT_EQ(fresh.m_nReserved2, a.m_nReserved2);
    EXPECT_EQ(fresh.m_nReserved3, a.m_nReserved3);
    EXPECT_EQ(fresh.m_nSize, 705032704u);
    EXPECT_EQ(fresh.m_nScore, a.m_nScore);
    EXPECT_EQ(fresh.m_dRank, 0.5);
    EXPECT_EQ(fresh.m_nCheckState, 0);

    // The size's high half is not in the file: it keeps what the object had.
    CSearchedPartitionInfo reused;
    // The high half is 7 and the low half 0; Load replaces only the low half with 1234 = 0x4D2,
    // giving 0x00000007000004D2.
    reused.m_nSize = 0x0000000700000000ull;
    reused.Load(reader);
    EXPECT_EQ(reused.m_nSize, 0x00000007000004D2ull);
    EXPECT_EQ(reused.m_dRank, -std::numeric_limits<double>::infinity());
    // b's score was never set, so this 1 is the score a newly built candidate saves.
    EXPECT_EQ(reused.m_nScore, 1u);
}

// The section holds 76 bytes, one short of a record.
TEST_F(CandidateSaveTest, AShortPayloadLeavesTheCandidateUntouched) {
    CRSDataEx writer(CRSData::kModeWrite);
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    ASSERT_TRUE(writer.SetVersion(2));
    writer.BeginSection(GUID_RS_PARTITIONS);
    // The 0xEE fill would show in any field that a partial read had filled.
    writer.Write(Bytes(76, 0xEE).data(), 76);
    writer.EndSection();
    writer.Close();

    CRSDataEx reader(CRSData::kModeRead);
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    reader.BeginSection(GUID_RS_PARTITIONS);
    CSearchedPartitionInfo c = Sample();
    // The load fails with error code 5, and the full 64-bit size afterwards shows that nothing
    // from the short payload was copied in.
    EXPECT_EQ(ErrorCodeOf([&] { c.Load(reader); }), 5);
    EXPECT_EQ(c.m_nFileSystemType, 4u);
    EXPECT_EQ(c.m_nSize, 5000000000ull);
}

}  // namespace
