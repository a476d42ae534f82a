// The seed files of the scan-state fuzz target, and the generator that makes them.
// To remake them:
//   build/test/tests/engine_tests --gtest_also_run_disabled_tests
//       --gtest_filter='ScanStateFuzzSeeds.DISABLED_Generate'
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "ScanStateTestSupport.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/RSGuid.h"

using namespace scanstate_test;

namespace {

const std::string kSeedDir = std::string(OPR_TEST_DATA_DIR) + "/fuzz/seeds/fuzz_scan_state";

struct Section {
    RSGuid guid;
    Bytes payload;
};

struct Seed {
    uint32_t version;
    const char* description;
    std::vector<Section> sections;
};

Bytes U32(uint32_t v) {
    Bytes b(4);
    PutLe32(b, 0, v);
    return b;
}

Bytes U64(uint64_t v) { return Concat({U32(uint32_t(v)), U32(uint32_t(v >> 32))}); }

// A partition list as it is kept: a count, then a kind and a candidate's record each.
Bytes PartitionList() {
    ScratchDir dir;
    const std::string path = dir.File("p.rs");
    CRSDataEx writer(CRSData::kModeWrite);
    EXPECT_TRUE(writer.Open(path.c_str(), true));
    writer.SetVersion(2);
    writer.BeginSection(GUID_RS_PARTITIONS);
    const uint64_t count = 2;
    writer.Write(&count, sizeof count);
    for (uint32_t fs : {4u, 8u}) {
        CSearchedPartitionInfo c;
        c.m_nFileSystemType = fs;
        c.m_nSectorsPerCluster = 8;
        c.m_nFirstSector = 2048;
        c.m_nVolumeStart = 2048;
        c.m_nSize = 5000000000ull;
        c.m_nDirectoryHits = 3;
        c.m_dRank = 0.75;
        const uint32_t kind = CSearchedPartitionInfo::kBase;
        writer.Write(&kind, sizeof kind);
        c.Save(writer);
    }
    writer.EndSection();
    writer.Close();
    return ParseStateFile(ReadAll(path)).sections.at(0).payload;
}

// Deflates well, so that a payload of two write buffers still makes a small file.
Bytes Repeating(size_t size) {
    Bytes b(size, 0);
    for (size_t i = 0; i < size; i += 4000) b[i] = uint8_t(i / 4000);
    return b;
}

std::map<std::string, Seed> Seeds() {
    return {
        {"header_only.rs", {2, "Recovery:Lost File RecoveryDate:2024-5-7:9:3Info:sdb", {}}},
        {"partitions.rs",
         {2, "Recovery:Lost Partition Recovery", {{GUID_RS_PAGE_KINDS, Concat({U32(2), U32(2), U32(1)})},
                                                  {GUID_RS_PARTITIONS, PartitionList()}}}},
        {"mixed_blocks.rs",
         {2, "", {{GUID_RS_NODE_TREE, Bytes(10000, 0)},
                  {GUID_RS_RAW_FILE_INFO, Concat({U64(1), U64(63), U64(123456), U32(8), Bytes{8, 0}})},
                  {GUID_RS_CONTROLLERS, RandomData(300, 9)},
                  {GUID_RS_NODE_TREE, Bytes(5, 1)}}}},
        {"every_section_v1.rs",
         {1, "old", {{GUID_RS_PAGE_KINDS, Concat({U32(1), U32(3)})},
                     {GUID_RS_NODE_TREE, Concat({U32(1), U32(0xFFFFFFFF)})},
                     {GUID_RS_RAW_FILE_INFO, U64(0)},
                     {GUID_RS_CONTROLLERS, Concat({U64(1), U32(2)})},
                     {GUID_RS_PARTITIONS, U64(0)},
                     {GUID_RS_DISK_IDENTITY, Bytes(62, 0)},
                     {GUID_RS_VOLUME_IDENTITY, {}}}}},
        {"two_buffers.rs", {2, "", {{GUID_RS_NODE_TREE, Repeating(0x80001)}}}},
    };
}

void WriteSeed(const std::string& path, const Seed& seed) {
    CRSDataEx writer(CRSData::kModeWrite);
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    ASSERT_TRUE(writer.SetVersion(seed.version));
    ASSERT_TRUE(writer.SetDescription(seed.description));
    for (const auto& s : seed.sections) {
        writer.BeginSection(s.guid);
        writer.Write(s.payload.data(), s.payload.size());
    }
    writer.EndSection();
    writer.Close();
}

TEST(ScanStateFuzzSeeds, DISABLED_Generate) {
    std::filesystem::create_directories(kSeedDir);
    for (const auto& [name, seed] : Seeds()) WriteSeed(kSeedDir + "/" + name, seed);
}

// The committed seeds are sound files that read back as the generator meant them.
TEST(ScanStateFuzzSeeds, CommittedSeedsReadBack) {
    for (const auto& [name, seed] : Seeds()) {
        const std::string path = kSeedDir + "/" + name;
        const Bytes file = ReadAll(path);
        ASSERT_FALSE(file.empty()) << name;
        EXPECT_LE(file.size(), 8192u) << name;  // small inputs keep the fuzzer fast
        const ParsedFile parsed = ParseStateFile(file);
        EXPECT_EQ(parsed.version, seed.version) << name;
        ASSERT_EQ(parsed.sections.size(), seed.sections.size()) << name;
        for (size_t i = 0; i < seed.sections.size(); ++i)
            EXPECT_EQ(parsed.sections[i].payload, seed.sections[i].payload) << name << " section " << i;

        CRSDataEx reader(CRSData::kModeRead);
        ASSERT_TRUE(reader.Open(path.c_str(), false));
        EXPECT_TRUE(reader.IsValidFile()) << name;
        char text[260];
        ASSERT_TRUE(reader.GetDescription(text, sizeof text));
        EXPECT_STREQ(text, seed.description);
    }
}

}  // namespace
