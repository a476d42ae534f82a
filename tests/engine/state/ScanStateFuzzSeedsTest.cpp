// The seed files of the scan-state fuzz target, and the generator that makes them.
// To remake them:
//   build/test/tests/engine_tests --gtest_also_run_disabled_tests
//       --gtest_filter='ScanStateFuzzSeeds.DISABLED_Generate'
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "EngineScanSupport.h"
#include "ScanStateTestSupport.h"
#include "engine/fat/CFATFileAttribute.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/CFATSearchedPartitionInfo.h"
#include "engine/fat/FatImages.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/model/CRootNode.h"
#include "engine/model/root_node_info.h"
#include "engine/ntfs/CNTFSFileProperties.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/ControllerListSection.h"
#include "engine/state/DeviceIdentity.h"
#include "engine/state/NodeTreeSection.h"
#include "engine/state/PartitionListSection.h"
#include "engine/state/RSGuid.h"
#include "support/MemoryDevice.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"

using namespace scanstate_test;

namespace {

// The generator writes the seeds here and the read-back tests read them from the same place, so
// the two stay in step.
const std::string kSeedDir = std::string(OPR_TEST_DATA_DIR) + "/fuzz/seeds/fuzz_scan_state";

// One section as it stands in a file: its GUID and its decoded payload, not the block bytes.
struct Section {
    RSGuid guid;
    Bytes payload;
};

// A seed file: the header version, the description, and the sections in file order.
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

// The low word is written first, which makes the 8 bytes little-endian.
Bytes U64(uint64_t v) { return Concat({U32(uint32_t(v)), U32(uint32_t(v >> 32))}); }

// The sections that `write` makes, as they stand in the file.
std::vector<Section> SavedSections(const std::function<void(IRSData&)>& write) {
    // Runs `write` through the real stream into a temporary file, then parses that file. The seeds
    // therefore hold payloads exactly as the engine's writers produce them. The writer's scope
    // ends before the file is read, so everything is flushed.
    ScratchDir dir;
    const std::string path = dir.File("s.rs");
    {
        CRSDataEx writer(CRSData::kModeWrite);
        EXPECT_TRUE(writer.Open(path.c_str(), true));
        writer.SetVersion(2);
        write(writer);
        writer.Close();
    }
    std::vector<Section> sections;
    for (const ParsedSection& parsed : ParseStateFile(ReadAll(path)).sections) {
        Section section;
        std::memcpy(section.guid.bytes, parsed.guid.data(), 16);
        section.payload = parsed.payload;
        sections.push_back(section);
    }
    return sections;
}

// A partition list as it is kept: a count, then a kind and a candidate's record each.
Bytes PartitionList() {
    // The payload is a uint64 count of 2, then for each candidate a uint32 kind tag followed by
    // its record. `.at(0)` takes the single section written and throws if there is none.
    return SavedSections([](IRSData& writer) {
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
           })
        .at(0)
        .payload;
}

// The node takes ownership of `record`. With `asRoot` it is allocated as a root node, which lets
// callers cast it to CRootNode to set the file-system type and position.
CNode* AddNode(CNode* parent, iFileInformation* record, bool asRoot = false) {
    CNode* node = asRoot ? AllocateRootNode() : CreateNode();
    node->SetRecord(std::unique_ptr<iFileInformation>(record));
    parent->AddChild(node);
    return node;
}

// Folders get size 0 and files 40000, so the tree holds both cases.
iFileInformation* FatRecord(const char* name, uint16_t attributes) {
    CFATFileAttribute* record = CreateFATFileAttribute();
    record->SetName(name);
    record->SetAttributes(attributes);
    record->SetSize(attributes & iFileInformation::kAttrFolder ? 0 : 40000);
    record->SetPosition(63, 4);
    return record;
}

iFileInformation* NtfsRecord(const char* name) {
    CNTFSFileProperties* record = CreateNTFSFileProperties();
    record->SetName(name);
    return record;
}

iFileInformation* RawRecord(const char* name, uint16_t attributes) {
    CRawFileInformation* record = CreateRawFileInformation();
    record->AssignName(name);
    CRawFileInfo hit;
    hit.m_nFirstSector = 4096;
    hit.m_nSize = 70000;
    record->SetFoundFile(hit);
    record->SetAttributes(attributes);
    return record;
}

// A result tree with a FAT, an NTFS and a carved-files partition, each with a folder and files.
void SaveTree(IRSData& out) {
    // Below the root this builds 10 nodes: CARD, DCIM and two images; DATA and two files; and the
    // carved folder, JPEG Files and f4096.jpg. EngineSectionsLoadWhole counts exactly these 10.
    // The tree is discarded once saved, so only the section bytes remain.
    CRootNode* root = AllocateRootNode();
    root->SetRecord(std::make_unique<root_node_info>("Result"));
    constexpr uint16_t kFolder = iFileInformation::kAttrFolder, kFile = iFileInformation::kAttrArchive;
    CNode* fat = AddNode(root, FatRecord("CARD", kFolder), true);
    static_cast<CRootNode*>(fat)->SetFileSystemType(2);
    static_cast<CRootNode*>(fat)->SetPosition(63, 4);
    CNode* dcim = AddNode(fat, FatRecord("DCIM", kFolder));
    AddNode(dcim, FatRecord("IMG_0001.jpg", kFile));
    AddNode(dcim, FatRecord("IMG_0002.cr2", kFile));
    CNode* ntfs = AddNode(root, RawRecord("DATA", kFolder), true);
    static_cast<CRootNode*>(ntfs)->SetFileSystemType(4);
    static_cast<CRootNode*>(ntfs)->SetPosition(2048, 8);
    AddNode(ntfs, NtfsRecord("beach.png"));
    AddNode(ntfs, NtfsRecord("dunes.nef"));
    CNode* carved = AddNode(root, RawRecord("All RAW Files", kFolder), true);
    static_cast<CRootNode*>(carved)->SetFileSystemType(8);
    AddNode(AddNode(carved, RawRecord("JPEG Files", kFolder)), RawRecord("f4096.jpg", kFile));
    SaveNodeTree(root, out, nullptr);
    DiscardLoadedTree(root);
}

// Candidates of every kind and the three controllers, with what a scan of the FAT12 image
// leaves in them.
void SaveScan(IRSData& out) {
    // The candidates are those the FAT12 scan found, plus an NTFS candidate and a carved one
    // appended after them. EngineSectionsLoadWhole expects the kinds Fat, Ntfs and Base in that
    // order. All three controllers are saved, so the loader must make three.
    ImageScan scan(fattest::LoadImage("fat12"));
    CRAWSearchController raw;
    ::PartitionList candidates = scan.found;
    auto ntfsCandidate = std::make_shared<CSearchedNTFSPartitionInfo>();
    ntfsCandidate->m_nFileSystemType = 4;
    ntfsCandidate->m_nVolumeStart = ntfsCandidate->m_nFirstSector = 2048;
    ntfsCandidate->m_nSectorsPerCluster = 8;
    candidates.push_back(ntfsCandidate);
    auto carved = std::make_shared<CSearchedPartitionInfo>();
    carved->m_nFileSystemType = 8;
    candidates.push_back(carved);
    SaveControllerList({&scan.ntfs, &scan.fat, &raw}, out);
    SavePartitionList(candidates, out);
}

// A simple volume and a volume over two disks, each with its member fingerprints.
void SaveVolume(IRSData& out) {
    // A stub identity source: it fills in a fixed descriptor with a serial number and answers a
    // 512-byte sector size whatever the device.
    class Source : public IDiskIdentitySource {
    public:
        bool Describe(IDevice&, StorageDescriptorRecord& d) override {
            d = StorageDescriptorRecord{};
            d.busType = 7;
            std::strcpy(d.serialNumber, "SN-0001");
            return true;
        }
        int SectorSize(IDevice&) override { return 512; }
    } source;
    MemoryDevice disk(64);
    VolumeRecord volume;
    volume.fileSystemKind = 2;
    std::strcpy(volume.description, "Generic  Card Reader  USB");
    // Both extents lie on the same in-memory disk, starting at sectors 63 and 1063, each 900
    // sectors long.
    for (int i = 0; i < 2; ++i) volume.extents[i] = {63 + uint64_t(i) * 1000, 900, &disk};
    WriteVolumeIdentitySection(out, volume, source);
}

std::vector<Section> EngineSections() {
    // All three writers share one file, so the seed holds, in this order, the node tree, the
    // controllers, the partitions and the volume identity sections.
    return SavedSections([](IRSData& out) {
        SaveTree(out);
        SaveScan(out);
        SaveVolume(out);
    });
}

// Deflates well, so that a payload of two write buffers still makes a small file.
Bytes Repeating(size_t size) {
    // One non-zero byte every 4000 bytes, with zeros everywhere else.
    Bytes b(size, 0);
    for (size_t i = 0; i < size; i += 4000) b[i] = uint8_t(i / 4000);
    return b;
}

// Keyed by file name, so the generator and the read-back tests walk the same set. mixed_blocks
// repeats NODE_TREE, deflated zeros first, and the reader serves the first of two sections with
// one GUID. two_buffers is one byte longer than 0x80000, so it spills into a second write buffer.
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
        {"engine_sections.rs", {2, "Recovery:Lost Partition Recovery", EngineSections()}},
    };
}

// Each BeginSection ends the section before it, so only the last section needs the explicit
// EndSection. The description is set after the version because it needs a header to exist.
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

// gtest skips DISABLED_ tests unless they are asked for. Running this one overwrites the committed
// seeds with freshly generated ones.
TEST(ScanStateFuzzSeeds, DISABLED_Generate) {
    std::filesystem::create_directories(kSeedDir);
    for (const auto& [name, seed] : Seeds()) WriteSeed(kSeedDir + "/" + name, seed);
}

// The committed seeds are sound files that read back as the generator meant them.
TEST(ScanStateFuzzSeeds, CommittedSeedsReadBack) {
    // Each committed seed must be non-empty, at most 8192 bytes, carry the intended version and
    // payloads, and be accepted by the reader with its description intact.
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

// The seed of the engine's sections goes through every loader to its end.
TEST(ScanStateFuzzSeeds, EngineSectionsLoadWhole) {
    // Clears scan state left by earlier tests so the loaders start from nothing.
    ResetScanState();
    CRSDataEx reader(CRSData::kModeRead);
    ASSERT_TRUE(reader.Open((kSeedDir + "/engine_sections.rs").c_str(), false));
    std::vector<std::unique_ptr<IFileSystemSearchController>> controllers;
    ::PartitionList candidates;
    std::unique_ptr<LoadedVolumeIdentity> volume;
    CRootNode* tree = nullptr;
    // Any error code thrown by a loader fails the test, and 0 means none was thrown.
    EXPECT_EQ(ErrorCodeOf([&] {
                  tree = LoadNodeTree(reader, nullptr);
                  LoadControllerList(controllers, reader);
                  LoadPartitionList(candidates, reader);
                  CDeviceIdentitySource source;
                  volume = LoadVolumeIdentity(reader, {}, source);
              }),
              0);
    ASSERT_NE(tree, nullptr);
    // A depth-first walk that counts every node except the root. It should find the 10 nodes built
    // in SaveTree.
    size_t nodes = 0;
    std::vector<CNode*> stack{tree};
    while (!stack.empty()) {
        CNode* node = stack.back();
        stack.pop_back();
        for (CNode* c = node->GetFirstChild(); c != nullptr; c = c->GetNextSibling(), ++nodes) stack.push_back(c);
    }
    EXPECT_EQ(nodes, 10u);
    DiscardLoadedTree(tree);
    // Three controllers are expected because SaveScan saved the NTFS, FAT and RAW controllers.
    ASSERT_EQ(controllers.size(), 3u);
    std::vector<int> kinds;
    for (const auto& c : candidates) kinds.push_back(c->GetKind());
    EXPECT_EQ(kinds, (std::vector<int>{CSearchedPartitionInfo::kFat, CSearchedPartitionInfo::kNtfs,
                                       CSearchedPartitionInfo::kBase}));
    ASSERT_NE(volume, nullptr);
    EXPECT_STREQ(volume->description, "Generic  Card Reader  USB");
}

}  // namespace
