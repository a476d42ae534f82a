// The hit list's saved form, written and read through the scan-state streams.
#include "engine/raw/CRawFileInfoList.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/state/CRSDataEx.h"
#include "engine/state/IRSException.h"
#include "engine/state/RSGuid.h"
#include "../state/ScanStateTestSupport.h"

using namespace scanstate_test;

namespace {

// Each test gets its own scratch path and a writer and reader opened on it. WriteFile has to run
// before OpenReader, and the reader is closed before the file is written again.
class HitListStateTest : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.File("ts1.rs");
    CRSDataEx writer{CRSData::kModeWrite};
    CRSDataEx reader{CRSData::kModeRead};

    // Writes one file: a node-tree section holding "tree", then (when `payload` is given)
    // the carved-hits section written by `payload`.
    void WriteFile(const std::function<void(IRSData&)>& payload) {
        ASSERT_TRUE(writer.Open(path.c_str(), true));
        ASSERT_TRUE(writer.SetVersion(2));
        // The node-tree section comes first, so the loader has to find the hits section behind
        // another section.
        writer.BeginSection(GUID_RS_NODE_TREE);
        writer.Write("tree", 4);
        writer.EndSection();
        // A null payload writes no hits section, which is how the missing-section test is built.
        if (payload) {
            writer.BeginSection(GUID_RS_RAW_FILE_INFO);
            payload(writer);
            writer.EndSection();
        }
        writer.Close();
    }
    void OpenReader() { ASSERT_TRUE(reader.Open(path.c_str(), false)); }
};

// Builds a hit from the four fields that Save stores.
CRawFileInfo Hit(uint64_t sector, uint64_t size, uint32_t type, uint32_t analyser) {
    CRawFileInfo hit;
    hit.m_nFirstSector = sector;
    hit.m_nSize = size;
    hit.m_nTypeId = type;
    hit.m_nAnalyserId = analyser;
    return hit;
}

// Each hit takes 22 bytes: an 8-byte sector, an 8-byte size, a 4-byte type and a 2-byte analyser
// id, all little-endian. With the 8-byte count that gives 8 + 3 * 22 = 74. Size 766 = 0x2FE is
// stored as FE 02, analyser 0x12345 keeps 0x2345, and kNoAnalyser is stored as FF FF.
TEST_F(HitListStateTest, ThreeHitsAreSeventyFourBytes) {
    CRawFileInfoList hits;
    hits.Add(Hit(0x0102030405060708ull, 766, 17, 28));
    hits.Add(Hit(2048, 0x1122334455ull, 30, 0x12345));  // only the analyser id's low 16 bits are saved
    hits.Add(Hit(5, 0, 8, CRawFileInfo::kNoAnalyser));
    WriteFile([&](IRSData& archive) { hits.Save(archive); });

    OpenReader();
    reader.BeginSection(GUID_RS_RAW_FILE_INFO);
    Bytes payload(74);
    reader.Read(payload.data(), payload.size());
    // Reading a 75th byte fails with cut short, so the section holds exactly the 74 bytes.
    EXPECT_EQ(ErrorCodeOf([&] { uint8_t more; reader.Read(&more, 1); }), kRSErrorCutShort);
    const Bytes expected = {
        3, 0, 0, 0, 0, 0, 0, 0,                                          // count
        8, 7, 6, 5, 4, 3, 2, 1, 0xFE, 2, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0, 28, 0,       // hit 0
        0, 8, 0, 0, 0, 0, 0, 0, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 30, 0, 0, 0, 0x45, 0x23,  // hit 1
        5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0xFF,                // hit 2
    };
    EXPECT_EQ(payload, expected);
    reader.Close();

    // A fresh open lets LoadRawFileInfoList find the section itself. Loaded hits keep the 16-bit
    // analyser id but carry no analyser pointer.
    OpenReader();
    const auto loaded = LoadRawFileInfoList(reader);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetCount(), 3u);
    const auto& h = loaded->GetHits();
    EXPECT_EQ(h[0]->m_nFirstSector, 0x0102030405060708ull);
    EXPECT_EQ(h[0]->m_nSize, 766u);
    EXPECT_EQ(h[0]->m_nTypeId, 17u);
    EXPECT_EQ(h[0]->m_nAnalyserId, 28u);
    EXPECT_EQ(h[1]->m_nSize, 0x1122334455ull);
    EXPECT_EQ(h[1]->m_nAnalyserId, 0x2345u);
    EXPECT_EQ(h[2]->m_nAnalyserId, 0xFFFFu);
    for (const CRawFileInfo* hit : h) EXPECT_EQ(hit->m_pAnalyser, nullptr);
    EXPECT_EQ(loaded->Find(2048), h[1]);
}

TEST_F(HitListStateTest, ManyHitsAndRepeatedSectorsComeBackInOrder) {
    CRawFileInfoList hits;
    // Sector i / 2 gives each sector two hits in a row, for example hits 14 and 15 on sector 7.
    for (uint64_t i = 0; i < 5000; ++i) hits.Add(Hit(i / 2, i * 3, uint32_t(i % 85), 29));
    WriteFile([&](IRSData& archive) { hits.Save(archive); });
    OpenReader();
    const auto loaded = LoadRawFileInfoList(reader);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetCount(), 5000u);
    for (uint64_t i = 0; i < 5000; ++i) {
        EXPECT_EQ(loaded->GetHits()[i]->m_nFirstSector, i / 2);
        EXPECT_EQ(loaded->GetHits()[i]->m_nSize, i * 3);
    }
    // The set holds the first hit of each sector.
    EXPECT_EQ(loaded->Find(7), loaded->GetHits()[14]);
}

TEST_F(HitListStateTest, ACountOfZeroOrBelowLoadsAnEmptyList) {
    // Read as signed 64-bit values, these counts are 0, -1 and the minimum. Each of them loads an
    // empty list without error, even though no hit follows.
    for (uint64_t count : {uint64_t(0), ~uint64_t(0), uint64_t(1) << 63}) {
        WriteFile([&](IRSData& archive) {
            uint8_t raw[8];
            for (int i = 0; i < 8; ++i) raw[i] = uint8_t(count >> (8 * i));
            archive.Write(raw, 8);
        });
        OpenReader();
        const auto loaded = LoadRawFileInfoList(reader);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetCount(), 0u);
        reader.Close();
    }
}

TEST_F(HitListStateTest, AFileWithoutTheSectionHasNoHitList) {
    WriteFile(nullptr);
    OpenReader();
    // A missing section gives null, and it still leaves the stream able to open the node-tree
    // section afterwards.
    EXPECT_EQ(LoadRawFileInfoList(reader), nullptr);
    // The stream serves the next section normally.
    reader.BeginSection(GUID_RS_NODE_TREE);
    char tree[4];
    reader.Read(tree, 4);
    EXPECT_EQ(std::string(tree, 4), "tree");
}

TEST_F(HitListStateTest, ACutShortPayloadIsAnErrorAndNoList) {
    // A count of 5, or of 2^40, stands before only two 22-byte records, so the load runs out and
    // throws cut short. The byte at 16 is the type and the byte at 20 the low byte of the analyser
    // id.
    for (uint64_t count : {uint64_t(5), uint64_t(1) << 40}) {
        CRawFileInfoList two;
        two.Add(Hit(1, 2, 29, 29));
        two.Add(Hit(3, 4, 29, 29));
        WriteFile([&](IRSData& archive) {
            uint8_t raw[8];
            for (int i = 0; i < 8; ++i) raw[i] = uint8_t(count >> (8 * i));
            archive.Write(raw, 8);
            // Two hits follow, whatever the count says.
            for (const CRawFileInfo* hit : two.GetHits()) {
                uint8_t rec[22] = {};
                for (int i = 0; i < 8; ++i) rec[i] = uint8_t(hit->m_nFirstSector >> (8 * i));
                for (int i = 0; i < 8; ++i) rec[8 + i] = uint8_t(hit->m_nSize >> (8 * i));
                rec[16] = 29;
                rec[20] = 29;
                archive.Write(rec, sizeof rec);
            }
        });
        OpenReader();
        EXPECT_EQ(ErrorCodeOf([&] { LoadRawFileInfoList(reader); }), kRSErrorCutShort) << count;
        reader.Close();
    }
}

}  // namespace

namespace {

// Find gives the first hit stored with a sector, whether the hits came in sector order or not.
TEST(RawFileInfoListSetTest, FindGivesTheFirstHitOfASectorInAndOutOfOrder) {
    CRawFileInfoList list;
    std::vector<CRawFileInfo*> stored;
    // Add returns the stored copy. Sector 9 is added twice, with sizes 2 and 3.
    for (uint64_t s : {5u, 9u, 9u, 12u}) {
        CRawFileInfo h;
        h.m_nFirstSector = s;
        h.m_nSize = stored.size() + 1;
        stored.push_back(list.Add(h));
    }
    // Find(9) gives the first of the two hits on sector 9. Sectors 10, 4 and 13 have no hit and
    // give null.
    EXPECT_EQ(list.Find(9), stored[1]);
    EXPECT_EQ(list.Find(12), stored[3]);
    EXPECT_EQ(list.Find(10), nullptr);
    EXPECT_EQ(list.Find(4), nullptr);
    EXPECT_EQ(list.Find(13), nullptr);
    // These sectors are added below ones already present, and 9 comes again.
    for (uint64_t s : {7u, 9u, 3u}) {
        CRawFileInfo h;
        h.m_nFirstSector = s;
        stored.push_back(list.Add(h));
    }
    // The later hit on sector 9 does not replace the first, and sectors 7 and 3 are found even
    // though they came out of order.
    EXPECT_EQ(list.Find(9), stored[1]);
    EXPECT_EQ(list.Find(7), stored[4]);
    EXPECT_EQ(list.Find(3), stored[6]);
    EXPECT_EQ(list.Find(5), stored[0]);
    EXPECT_EQ(list.GetCount(), 7u);
}

}  // namespace
