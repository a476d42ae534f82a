// Scans of damaged FAT volumes: wiped boot sectors, a volume formatted again, and crafted
// directories and tables that must end quickly and cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/fat/CFATBootSector.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/CFATTreeBuilder.h"
#include "engine/fat/FatImages.h"
#include "engine/model/CRootNode.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/NodeTree.h"
#include "engine/model/SectionFile.h"
#include "engine/search/CSearchMachine.h"
#include "support/FakePanel.h"
#include "support/ScanStateReset.h"

using namespace fattest;

namespace {

// The controller is added only while the machine has none, so a second Scan on the same machine,
// as in the paused test, reuses it. Results come from the CDataBase singleton and build up across
// scans until TearDown or an explicit clear. The cast assumes each found entry is a
// CFATSearchedPartitionInfo.
std::vector<CFATSearchedPartitionInfo*> Scan(CSearchMachine& machine, CFATSearchController& controller,
                                             IDevice& device, iSearch* panel = nullptr) {
    machine.SetDevice(&device);
    if (machine.Controllers().empty()) machine.AddController(&controller);
    EXPECT_EQ(machine.StartSearch(panel, ScanRange{}), 1);
    std::vector<CFATSearchedPartitionInfo*> out;
    for (const auto& c : CDataBase::GetInstance()->m_FoundPartitions)
        out.push_back(static_cast<CFATSearchedPartitionInfo*>(c.get()));
    return out;
}

// A candidate is matched on its first data sector and its cluster size together.
CFATSearchedPartitionInfo* Find(const std::vector<CFATSearchedPartitionInfo*>& list, uint64_t first, uint32_t spc) {
    for (auto* c : list)
        if (c->m_nFirstSector == first && c->m_nSectorsPerCluster == spc) return c;
    return nullptr;
}

// The node at a path of names below `from`, or null.
CNode* At(CNode* from, const std::vector<std::string>& names) {
    // Each name moves one level down and must match GetName exactly; an empty path returns `from`.
    CNode* node = from;
    for (const std::string& name : names) {
        CNode* next = nullptr;
        for (CNode* c = node->GetFirstChild(); c != nullptr && next == nullptr; c = c->GetNextSibling())
            if (c->GetRecord()->GetName() == name) next = c;
        if (next == nullptr) return nullptr;
        node = next;
    }
    return node;
}

// The first child of the root holding a folder of this name.
CNode* RootChildHolding(CNode* root, const std::string& name) {
    // First-level folders may carry made-up names, so they are found by a folder they contain.
    for (CNode* c = root->GetFirstChild(); c != nullptr; c = c->GetNextSibling())
        if (At(c, {name}) != nullptr) return c;
    return nullptr;
}

// The depth-first walk uses its own stack and stops at `limit`, so a cycle in the tree cannot keep
// it running. A result equal to `limit` means the walk was cut short.
size_t CountNodes(CNode* node, size_t limit) {
    std::vector<CNode*> stack{node};
    size_t n = 0;
    while (!stack.empty() && n < limit) {
        CNode* x = stack.back();
        stack.pop_back();
        ++n;
        for (CNode* c = x->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) stack.push_back(c);
    }
    return n;
}

class FatRecoveryCasesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
    // The candidates held by the singleton are dropped, and the listing mode that
    // ProbeModeReportsFilesAndKeepsNoTree sets to 0 goes back to 2.
    void TearDown() override {
        CDataBase::GetInstance()->m_FoundPartitions.clear();
        CDataBase::GetInstance()->m_nListingMode = 2;
    }
};

}  // namespace

TEST_F(FatRecoveryCasesTest, WipedFat32BootSectorIsFoundThroughItsBackup) {
    std::vector<uint8_t> bytes = LoadImage("fat32");
    // Only sector 0 is zeroed; the rest of the volume, including its backup boot sector, stays.
    std::memset(bytes.data(), 0, 512);
    MemoryImageDevice device(bytes, 512);
    CSearchMachine machine;
    CFATSearchController controller;
    auto found = Scan(machine, controller, device);
    // The start of the data area comes from the fsstat output kept beside the image. This image
    // has one sector per cluster.
    const uint64_t dataStart = uint64_t(FsstatNumber("fat32", "* Data Area: "));
    CFATSearchedPartitionInfo* c = Find(found, dataStart, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_nFlags, 0x08u | 0x10 | 0xC0 | 0x300);
    // The score is the same 95 as for the FAT32 row of ScoresFollowTheEvidence, which wipes sector
    // 6.
    EXPECT_EQ(c->m_nScore, 95u);
    EXPECT_EQ(c->m_nVolumeStart, 0u);
    ResultTreePtr root(machine.OpenSearchedPartition(c, nullptr, 10));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(At(root.get(), {"DCIM", "100CANON", "Summer holiday.JPG"}), nullptr);
    EXPECT_STREQ(root->GetVolumeName(), "CARD32");
}

TEST_F(FatRecoveryCasesTest, ScoresFollowTheEvidence) {
    struct Case {
        const char* what;
        const char* image;
        std::vector<uint64_t> wiped;
        uint32_t spc;
        uint64_t score;
    } cases[] = {
        {"FAT32 without its backup boot sector", "fat32", {6}, 1, 95},
        {"FAT16 with one FAT copy", "fat16", {44}, 4, 95},
        {"FAT12 with both copies", "fat12", {}, 4, 100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> bytes = LoadImage(k.image);
        // The sectors named in `wiped` are zeroed; sector 0 is never among them, so `boot` below
        // reads an intact boot sector.
        for (uint64_t s : k.wiped) std::memset(&bytes[s * 512], 0, 512);
        MemoryImageDevice device(bytes, 512);
        CSearchMachine machine;
        CFATSearchController controller;
        auto found = Scan(machine, controller, device);
        const CFATBootSector boot(ByteView(bytes.data(), 512));
        // ClusterToSector(0, boot, 2) is the sector of cluster 2 for a volume at sector 0, which
        // is the data start the candidate reports.
        CFATSearchedPartitionInfo* c = Find(found, ClusterToSector(0, boot, 2), k.spc);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->m_nScore, k.score);
        // The clear between cases keeps the previous image's candidates out of the next Find.
        CDataBase::GetInstance()->m_FoundPartitions.clear();
    }
}

TEST_F(FatRecoveryCasesTest, WipedFat16BootSectorIsInferredFromDirectories) {
    for (const char* image : {"fat16", "fat12"}) {
        SCOPED_TRACE(image);
        std::vector<uint8_t> bytes = LoadImage(image);
        const CFATBootSector boot(ByteView(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512).data(), 512));
        // The data start is read from the fsstat output, since the boot sector is wiped on the
        // next line.
        const uint64_t dataStart = uint64_t(FsstatNumber(image, "** Cluster Area: "));
        std::memset(bytes.data(), 0, 512);
        MemoryImageDevice device(bytes, 512);
        CSearchMachine machine;
        CFATSearchController controller;
        auto found = Scan(machine, controller, device);
        CFATSearchedPartitionInfo* c = Find(found, dataStart, 4);
        ASSERT_NE(c, nullptr);
        // Only flag 0x10 and score 0: with the boot sector gone, the candidate rests on directory
        // hits alone.
        EXPECT_EQ(c->m_nFlags, 0x10u);
        EXPECT_EQ(c->m_nScore, 0u);
        EXPECT_GT(c->m_nDirectoryHits, 0u);
        ResultTreePtr root(machine.OpenSearchedPartition(c, nullptr, 10));
        ASSERT_NE(root, nullptr);
        // No root listing: the first-level folders stand under the root without their names.
        CNode* dcim = RootChildHolding(root.get(), "100CANON");
        ASSERT_NE(dcim, nullptr);
        // rfind with position 0 is a starts-with test for "NoName".
        EXPECT_EQ(std::string(dcim->GetRecord()->GetName()).rfind("NoName", 0), 0u);
        EXPECT_NE(At(dcim, {"100CANON", "IMG_0001.JPG"}), nullptr);
        EXPECT_NE(At(dcim, {"100CANON", "Summer holiday.JPG"}), nullptr);
        CDataBase::GetInstance()->m_FoundPartitions.clear();
    }
}

TEST_F(FatRecoveryCasesTest, ReformattedVolumeKeepsItsOldFolders) {
    std::vector<uint8_t> bytes = LoadImage("reformatted");
    MemoryImageDevice device(bytes, 512);
    CSearchMachine machine;
    CFATSearchController controller;
    auto found = Scan(machine, controller, device);
    CFATSearchedPartitionInfo* c = Find(found, uint64_t(FsstatNumber("reformatted", "** Cluster Area: ")), 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_nScore, 100u);
    ResultTreePtr root(machine.OpenSearchedPartition(c, nullptr, 10));
    ASSERT_NE(root, nullptr);
    // The volume name comes from the new format, while the folders below are the old ones.
    EXPECT_STREQ(root->GetVolumeName(), "NEW");
    CNode* dcim = RootChildHolding(root.get(), "100CANON");
    ASSERT_NE(dcim, nullptr);
    CNode* photo = At(dcim, {"100CANON", "Summer holiday.JPG"});
    ASSERT_NE(photo, nullptr);
    // 10679 is the size recorded in the old entry of the photo.
    EXPECT_EQ(photo->GetRecord()->GetSize(), 10679u);
    // The new FAT no longer chains the old folders' clusters: the later clusters of Many are
    // found on their own.
    CNode* extra = At(root.get(), {"Extra Found Files"});
    ASSERT_NE(extra, nullptr);
    EXPECT_NE(RootChildHolding(extra, "photo number 24.JPG"), nullptr);
}

TEST_F(FatRecoveryCasesTest, ProbeModeReportsFilesAndKeepsNoTree) {
    MemoryImageDevice device(LoadImage("fat16"), 512);
    CSearchMachine machine;
    CFATSearchController controller;
    auto found = Scan(machine, controller, device);
    ASSERT_FALSE(found.empty());
    CDataBase* db = CDataBase::GetInstance();
    // With listing mode 0, OpenSearchedPartition builds no tree and only sets
    // m_bProbeFatFileFound.
    db->m_nListingMode = 0;
    db->m_bProbeFatFileFound = 0;
    EXPECT_EQ(machine.OpenSearchedPartition(found.front(), nullptr, 10), nullptr);
    EXPECT_EQ(db->m_bProbeFatFileFound, 1);
}

TEST_F(FatRecoveryCasesTest, CyclicRootChainEndsQuickly) {
    std::vector<uint8_t> bytes = LoadImage("fat32");
    const std::vector<uint8_t> sector(bytes.begin(), bytes.begin() + 512);
    const CFATBootSector boot(ByteView(sector.data(), 512));
    // Root cluster 2 -> 3 -> 2 in both FATs: both copies fail their check, and the root
    // directory is read as far as its first cluster.
    for (uint32_t fat : {uint32_t(boot.GetReservedSectors()), boot.GetReservedSectors() + boot.GetSectorsPerFat()}) {
        // FAT32 entries are 4 bytes, so offset 8 is cluster 2 and offset 12 is cluster 3; 2 → 3 →
        // 2 forms the cycle. The FAT copies start at the reserved sectors and one FAT length
        // later.
        PutU32(bytes, fat * 512 + 8, 3);
        PutU32(bytes, fat * 512 + 12, 2);
    }
    MemoryImageDevice device(bytes, 512);
    CSearchMachine machine;
    CFATSearchController controller;
    auto found = Scan(machine, controller, device);
    CFATSearchedPartitionInfo* c = Find(found, ClusterToSector(0, boot, 2), 1);
    ASSERT_NE(c, nullptr);
    ResultTreePtr root(machine.OpenSearchedPartition(c, nullptr, 10));
    ASSERT_NE(root, nullptr);
    // The root's first cluster alone still leads down to IMG_0001.JPG.
    EXPECT_NE(At(root.get(), {"DCIM", "100CANON", "IMG_0001.JPG"}), nullptr);
}

namespace {

// A FAT16 volume built by hand: boot sector at 0, one reserved sector, two 12-sector FATs,
// a 32-sector root region, then the data area (cluster 2 at sector 57) with 64-sector
// clusters. `directory` is written at cluster 2 onwards and chained 2 -> 3 -> 4.
struct HandMadeVolume {
    // 1 boot sector + 2 × 12 FAT sectors + 32 root sectors = 57. The root region starts at 1 + 24
    // = sector 25, where the tests below write root entries.
    static constexpr uint64_t kDataStart = 57;
    static constexpr uint32_t kSpc = 64;

    explicit HandMadeVolume(const std::vector<uint8_t>& directory, uint32_t clusters = 12) {
        // (57 + 12 × 64) × 512 bytes for the default 12 clusters, that is 825 sectors.
        bytes.assign((kDataStart + uint64_t(clusters) * kSpc) * 512, 0);
        for (uint64_t fat : {1u, 13u}) {
            // FAT16 entries are 2 bytes, so cluster N is at offset 2N. Entries 0 and 1 are filled,
            // then 2 → 3, 3 → 4, and 4 ends the chain. The FATs sit at sectors 1 and 13.
            PutU16(bytes, fat * 512 + 0, 0xFFF8);
            PutU16(bytes, fat * 512 + 2, 0xFFFF);
            PutU16(bytes, fat * 512 + 4, 3);
            PutU16(bytes, fat * 512 + 6, 4);
            PutU16(bytes, fat * 512 + 8, 0xFFFF);
        }
        std::copy(directory.begin(), directory.end(), bytes.begin() + kDataStart * 512);
        candidate.m_nFileSystemType = 2;
        candidate.m_nSectorsPerCluster = kSpc;
        candidate.m_nFirstSector = kDataStart;
        candidate.m_nVolumeStart = 0;
        candidate.m_nSize = kDataStart + uint64_t(clusters) * kSpc;
        candidate.m_nReservedSectors = 1;
        candidate.m_nSectorsPerFat = 12;
        candidate.m_nClusterCount = clusters;
        // Matches the 32-sector root region. The tests that write a root directory at sector 25
        // also add flag 0x02.
        candidate.m_nRoot = 32;
        candidate.m_nFlags = 0x10 | 0x80;
    }

    ResultTreePtr Build(const FatDirectorySectorSet& set) {
        MemoryImageDevice device(bytes, 512);
        return ResultTreePtr(BuildFatTree(nullptr, set, candidate, &device, 10));
    }

    std::vector<uint8_t> bytes;
    CFATSearchedPartitionInfo candidate;
};

}  // namespace

TEST_F(FatRecoveryCasesTest, LongNameAcrossTheReadBufferEdgeAndOverlongRuns) {
    // Two 32 KiB clusters are read at once; the third begins the next read. A long name whose
    // first slot ends the first read and whose second slot begins the next is carried over.
    std::vector<std::vector<uint8_t>> entries = {ShortEntry(".", 0x10, 2, 0), ShortEntry("..", 0x10, 0, 0)};
    // Two 64-sector clusters hold 2 × 64 × 512 / 32 = 2048 entries. Filling to 2047 puts slot 0x42
    // at index 2047, the last entry of the first read, and slot 0x01 at 2048, the first of the
    // next.
    const size_t perRead = 2 * HandMadeVolume::kSpc * 512 / 32;
    while (entries.size() < perRead - 1) entries.push_back(ShortEntry("FILLER  JPG", 0x20, 6, 100));
    entries.push_back(LongNameSlot(u"me.jpg", 0x42));
    entries.push_back(LongNameSlot(u"Straddling na", 0x01));
    entries.push_back(ShortEntry("STRADD~1JPG", 0x20, 7, 100));
    // After these 100 slots, LONGRUN keeps its short name, as a run this long is dropped.
    for (int i = 0; i < 100; ++i) entries.push_back(LongNameSlot(u"abcdefghijklm", uint8_t(i)));
    entries.push_back(ShortEntry("LONGRUN JPG", 0x20, 8, 100));
    HandMadeVolume volume(Sector(entries, 0));
    // The set maps the sector of cluster 2 to its "." cluster 2 and ".." cluster 0.
    FatDirectorySectorSet set{{HandMadeVolume::kDataStart, {2, 0}}};
    ResultTreePtr root = volume.Build(set);
    ASSERT_NE(root, nullptr);
    // The folder at cluster 2 hangs under the root and is found through the long-named file it
    // holds.
    CNode* folder = RootChildHolding(root.get(), "Straddling name.JPG");
    ASSERT_NE(folder, nullptr);
    EXPECT_NE(At(folder, {"LONGRUN.JPG"}), nullptr);
    EXPECT_NE(At(folder, {"FILLER.JPG"}), nullptr);
}

// 255, 3 and 129 are not powers of two up to 128, so the cluster size in bytes does not follow the
// usual sizes.
TEST_F(FatRecoveryCasesTest, AClusterSizeNoScanMakesFromADamagedStateFileStaysInsideTheReadBuffer) {
    // A candidate loaded from a scan-state file may claim any number of sectors per cluster;
    // a scan only ever makes powers of two up to 128.
    for (uint8_t spc : {255, 3, 129}) {
        std::vector<std::vector<uint8_t>> entries = {ShortEntry(".", 0x10, 2, 0), ShortEntry("..", 0x10, 0, 0)};
        for (int i = 0; i < 40; ++i) entries.push_back(LongNameSlot(u"abcdefghijklm", uint8_t(i)));
        // 60 clusters, so a chain can run far past the two clusters read at once.
        HandMadeVolume volume(Sector(entries, 0), 60);
        // Every cluster after the first chained to the next: runs as long as the rule lets them.
        for (uint64_t fat : {1u, 13u})
            for (uint32_t c = 2; c < 60; ++c) PutU16(volume.bytes, fat * 512 + c * 2, uint16_t(c + 1));
        volume.candidate.m_nSectorsPerCluster = spc;
        FatDirectorySectorSet set{{HandMadeVolume::kDataStart, {2, 0}}};
        // The tree is built from one directory run whose clusters are chained 2 → 3 → … for as
        // long as the FAT allows.
        ResultTreePtr root = volume.Build(set);  // under the address checker, no write past the buffer
        EXPECT_NE(root, nullptr) << int(spc);
    }
}

TEST_F(FatRecoveryCasesTest, MutuallyParentedLostFoldersStayATree) {
    // Cluster 2 says its parent is cluster 3 and cluster 3 says its parent is cluster 2.
    std::vector<uint8_t> dir = Sector({ShortEntry(".", 0x10, 2, 0), ShortEntry("..", 0x10, 3, 0),
                                       ShortEntry("A       JPG", 0x20, 5, 100)},
                                      HandMadeVolume::kSpc * 512);
    const std::vector<uint8_t> other = Sector({ShortEntry(".", 0x10, 3, 0), ShortEntry("..", 0x10, 2, 0),
                                               ShortEntry("B       JPG", 0x20, 6, 100)},
                                              HandMadeVolume::kSpc * 512);
    dir.insert(dir.end(), other.begin(), other.end());
    HandMadeVolume volume(dir);
    // Unchain the two clusters so each is a directory of its own.
    for (uint64_t fat : {1u, 13u}) PutU16(volume.bytes, fat * 512 + 4, 0xFFFF);
    // Each cluster is listed with its own "." and the other as its "..", so the parent links form
    // a cycle.
    FatDirectorySectorSet set{{HandMadeVolume::kDataStart, {2, 3}},
                              {HandMadeVolume::kDataStart + HandMadeVolume::kSpc, {3, 2}}};
    ResultTreePtr root = volume.Build(set);
    ASSERT_NE(root, nullptr);
    // Staying under the limit shows the cycle did not turn into an endless tree.
    EXPECT_LT(CountNodes(root.get(), 1000), 1000u);
    CNode* extra = At(root.get(), {"Extra Found Files"});
    ASSERT_NE(extra, nullptr);
    CNode* outer = extra->GetFirstChild();
    ASSERT_NE(outer, nullptr);
    // Four nodes: the outer folder, its photo, the inner folder and that folder's photo.
    EXPECT_EQ(CountNodes(outer, 1000), 4u);  // both folders, one photo in each
}

class FatDirectorySectorsPayloadTest : public SectionFileTest {};

TEST_F(FatDirectorySectorsPayloadTest, DirectorySectorSetRoundTrips) {
    ResetScanState(512);
    MemoryImageDevice device(LoadImage("fat16"), 512);
    CSearchMachine machine;
    CFATSearchController controller;
    Scan(machine, controller, device);
    ASSERT_GT(controller.DirectorySectors().size(), 5u);
    WriteSection([&](IRSData& s) { controller.SaveState(s); });
    CFATSearchController back;
    ReadSection([&](IRSData& s) {
        // Nothing may follow the loaded state in the section.
        back.LoadState(s);
        EXPECT_TRUE(NextReadFails(s));
    });
    ASSERT_EQ(back.DirectorySectors().size(), controller.DirectorySectors().size());
    auto a = controller.DirectorySectors().begin();
    // Both sets are walked in step, so their order must match as well as their contents.
    for (const auto& [sector, clusters] : back.DirectorySectors()) {
        EXPECT_EQ(sector, a->first);
        EXPECT_EQ(clusters.dotCluster, a->second.dotCluster);
        EXPECT_EQ(clusters.dotDotCluster, a->second.dotDotCluster);
        ++a;
    }
    CDataBase::GetInstance()->m_FoundPartitions.clear();
}

TEST_F(FatRecoveryCasesTest, PausedScanKeepsItsCandidatesWhenResumed) {
    MemoryImageDevice device(LoadImage("fat16"), 512);
    CSearchMachine machine;
    CFATSearchController controller;
    FakePanel panel;
    // The scan pauses after its first block, then the second Scan resumes with the same machine
    // and controller.
    panel.pauseBeforePoll = 1;  // after the first block, which holds the boot sector and FATs
    Scan(machine, controller, device, &panel);
    ASSERT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 1);
    panel.pauseBeforePoll = -1;
    auto found = Scan(machine, controller, device, &panel);
    CFATSearchedPartitionInfo* c = Find(found, uint64_t(FsstatNumber("fat16", "** Cluster Area: ")), 4);
    ASSERT_NE(c, nullptr);
    // The resumed scan still reports the full score and flags 0x02 and 0x10, so what was found
    // before the pause is kept.
    EXPECT_EQ(c->m_nScore, 100u);
    EXPECT_EQ(c->m_nFlags & 0x12, 0x12u);
}

TEST_F(FatRecoveryCasesTest, RootFoldersNamedFolderKeepTheirNames) {
    // Only lost folders linked to the root become NoName folders; the user's own folder
    // "Folder2024" in the root directory stays as it is.
    const std::vector<uint8_t> dir = Sector({ShortEntry(".", 0x10, 2, 0), ShortEntry("..", 0x10, 0, 0),
                                             ShortEntry("A       JPG", 0x20, 5, 100)});
    HandMadeVolume volume(dir);
    for (uint64_t fat : {1u, 13u}) PutU16(volume.bytes, fat * 512 + 4, 0xFFFF);
    const std::vector<uint8_t> root =
        Sector({LongNameSlot(u"Folder2024", 0x41), ShortEntry("FOLDER~1", 0x10, 2, 0)});
    // Sector 25 is the start of the root region: 1 + 2 × 12.
    std::copy(root.begin(), root.end(), volume.bytes.begin() + 25 * 512);
    volume.candidate.m_nFlags |= 0x02;
    ResultTreePtr tree = volume.Build({{HandMadeVolume::kDataStart, {2, 0}}});
    ASSERT_NE(tree, nullptr);
    // The folder listed in the root keeps its long name "Folder2024" instead of a NoName name.
    EXPECT_NE(At(tree.get(), {"Folder2024", "A.JPG"}), nullptr);
}

TEST_F(FatRecoveryCasesTest, DotClusterBelowTwoInfersNothing) {
    for (uint32_t dot : {0u, 1u}) {
        std::vector<uint8_t> bytes(512 * 3000, 0);
        const std::vector<uint8_t> s = Sector({ShortEntry(".", 0x10, dot, 0), ShortEntry("..", 0x10, 0, 0),
                                               ShortEntry("A       JPG", 0x20, 5, 100)});
        // The sector sits at 1500 in an otherwise empty disk.
        std::copy(s.begin(), s.end(), bytes.begin() + 1500 * 512);
        MemoryImageDevice device(bytes, 512);
        CSearchMachine machine;
        CFATSearchController controller;
        // A "." cluster of 0 or 1 is not a data cluster, so no candidate is derived. The sector is
        // still recorded among the directory sectors.
        EXPECT_TRUE(Scan(machine, controller, device).empty()) << dot;
        EXPECT_EQ(controller.DirectorySectors().count(1500), 1u);
        CDataBase::GetInstance()->m_FoundPartitions.clear();
    }
}

TEST_F(FatRecoveryCasesTest, FileRunsFollowTheChainOrGuessDeletedClusters) {
    HandMadeVolume volume(Sector({ShortEntry(".", 0x10, 2, 0), ShortEntry("..", 0x10, 0, 0)}));
    // Bytes per cluster: 64 × 512 = 32768.
    const uint32_t cluster = HandMadeVolume::kSpc * 512;
    for (uint64_t fat : {1u, 13u}) {
        PutU16(volume.bytes, fat * 512 + 5 * 2, 6);       // LIVE: 5 -> 6, then the chain ends early
        PutU16(volume.bytes, fat * 512 + 6 * 2, 0xFFFF);
        PutU16(volume.bytes, fat * 512 + 8 * 2, 0xFFFF);  // the last cluster of some other file
    }
    // The sizes in clusters: LIVE has 4, the deleted EL has 3 (minus 100 bytes) and FAR has 10.
    const std::vector<uint8_t> root = Sector({ShortEntry("LIVE    JPG", 0x20, 5, 4 * cluster),
                                              ShortEntry("\xE5" "EL     JPG", 0x20, 7, 3 * cluster - 100),
                                              ShortEntry("FAR     JPG", 0x20, 11, 10 * cluster),
                                              ShortEntry("EMPTY   JPG", 0x20, 0, 0)});
    std::copy(root.begin(), root.end(), volume.bytes.begin() + 25 * 512);
    volume.candidate.m_nFlags |= 0x02;
    // The empty set means only the root region at sector 25 is read.
    ResultTreePtr tree = volume.Build({});
    ASSERT_NE(tree, nullptr);
    auto runsOf = [&](const char* name) {
        CNode* node = At(tree.get(), {name});
        std::vector<DataRunExtent> out;
        if (node == nullptr) return out;
        auto runs = node->GetRecord()->GetDataRuns();
        for (const DataRunExtent& x : runs->Extents()) out.push_back(x);
        return out;
    };
    // The chain 5 -> 6 ends before the size: the rest follows on consecutively.
    EXPECT_EQ(runsOf("LIVE.JPG"), (std::vector<DataRunExtent>{{3, 4}}));
    // Deleted: clusters from 7 up, passing over 8, which ends another file's chain.
    EXPECT_EQ(runsOf(" EL.JPG"), (std::vector<DataRunExtent>{{5, 1}, {7, 2}}));
    // A run reaching past the volume is refused, and an empty file is not listed.
    EXPECT_EQ(At(tree.get(), {"FAR.JPG"}), nullptr);
    EXPECT_EQ(At(tree.get(), {"EMPTY.JPG"}), nullptr);
}
