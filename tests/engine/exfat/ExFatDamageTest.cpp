// The real card damaged one structure at a time, as a failing card or a broken driver leaves
// it: the scan and the tree never crash, read the disk a bounded number of times, and keep
// what the damage did not touch; what could not be read whole is marked.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/exfat/CExFATBootSector.h"
#include "engine/exfat/CExFATTreeBuilder.h"
#include "engine/exfat/ExFatEntrySet.h"
#include "engine/exfat/ExFatImages.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/state/LittleEndian.h"

using namespace exfattest;

namespace {

// Where things are on the card: its geometry and the entry set of a name.
struct Card {
    explicit Card(const char* image = "card") : bytes(LoadImage(image)) {}
    std::vector<uint8_t> bytes;
    CExFATBootSector boot{ByteView(bytes.data(), 512)};

    uint64_t ClusterOffset(uint64_t cluster) const {
        return (uint64_t(boot.GetClusterHeapOffset()) + ((cluster - 2) << boot.GetClusterShift())) * 512;
    }
    uint64_t FatEntryOffset(uint64_t cluster) const { return uint64_t(boot.GetFatOffset()) * 512 + cluster * 4; }

    // The byte offset of the File entry of the live set named `name`; 0 when there is none.
    size_t SetOf(const std::string& name) const {
        const ByteView all(bytes.data(), bytes.size());
        for (size_t off = ClusterOffset(2); off + 32 <= bytes.size(); off += 32) {
            if (bytes[off] != 0x85) continue;
            ExFatEntrySet set;
            if (ReadEntrySet(all, off, set) == ExFatSetCheck::kSet && set.name == name) return off;
        }
        return 0;
    }
    ExFatEntrySet Read(size_t off) const {
        ExFatEntrySet set;
        ReadEntrySet(ByteView(bytes.data(), bytes.size()), off, set);
        return set;
    }
    // Writes the checksum of the set at `off` again, after a change.
    void Reseal(size_t off) {
        const size_t count = size_t(bytes[off + 1]) + 1;
        le::Put16(&bytes[off + 2], exfatdir::EntrySetChecksum(ByteView(&bytes[off], count * 32)));
    }
};

struct Outcome {
    std::multimap<std::string, CNode*> tree;
    ResultTreePtr root;
    uint64_t treeSectorsRead = 0;
};

Outcome ScanAndOpen(std::vector<uint8_t> bytes) {
    Outcome out;
    ExFatScan scan(std::move(bytes));
    EXPECT_FALSE(scan.candidates.empty());
    if (scan.candidates.empty()) return out;
    CDataBase::GetInstance()->m_nListingMode = 1;
    const uint64_t before = scan.device.sectorsRead;
    out.root.reset(scan.machine.OpenSearchedPartition(scan.candidates.front(), nullptr, 100));
    out.treeSectorsRead = scan.device.sectorsRead - before;
    if (out.root) CollectPaths(out.root.get(), "", out.tree);
    return out;
}

uint16_t StatusOf(const Outcome& o, const std::string& path) {
    const auto it = o.tree.find(path);
    return it == o.tree.end() ? 0xFFFF : it->second->GetRecord()->GetStatusFlags();
}

const char* const kChained = "Vacances d'été 2024 – Côte d'Azur, Provence et Camargue/"
                             "Coucher de soleil sur la plage à Nice - première soirée.jpg";

}  // namespace

TEST(ExFatDamageTest, DamagedStructuresNeverCrashAndKeepTheRest) {
    struct Case {
        const char* what;
        std::function<void(Card&)> damage;
        std::function<void(const Outcome&)> check;
    };
    const Case cases[] = {
        {"a chain that loops back to its first cluster",
         [](Card& c) {
             const ExFatEntrySet set = c.Read(c.SetOf("Coucher de soleil sur la plage à Nice - première soirée.jpg"));
             le::Put32(&c.bytes[c.FatEntryOffset(set.firstCluster + 1)], set.firstCluster);
         },
         [](const Outcome& o) { EXPECT_NE(StatusOf(o, kChained) & iFileInformation::kStatusChainCut, 0) << "marked"; }},
        {"a chain that leaves the volume",
         [](Card& c) {
             const ExFatEntrySet set = c.Read(c.SetOf("Coucher de soleil sur la plage à Nice - première soirée.jpg"));
             le::Put32(&c.bytes[c.FatEntryOffset(set.firstCluster)], 0x0FFFFF00);
         },
         [](const Outcome& o) { EXPECT_NE(StatusOf(o, kChained) & iFileInformation::kStatusChainCut, 0) << "marked"; }},
        {"a first cluster past the volume",
         [](Card& c) {
             const size_t off = c.SetOf("IMG_0001.JPG");
             le::Put32(&c.bytes[off + 32 + 20], 0xFFFFFF00);
             c.Reseal(off);
         },
         [](const Outcome& o) { EXPECT_EQ(o.tree.count("DCIM/100CANON/IMG_0001.JPG"), 0u); }},
        {"a length that runs past the volume",
         [](Card& c) {
             const size_t off = c.SetOf("IMG_0002.JPG");
             le::Put64(&c.bytes[off + 32 + 24], uint64_t(1) << 40);
             c.Reseal(off);
         },
         [](const Outcome& o) {
             EXPECT_NE(StatusOf(o, "DCIM/100CANON/IMG_0002.JPG") & iFileInformation::kStatusChainCut, 0);
         }},
        {"a bad checksum",
         [](Card& c) { c.bytes[c.SetOf("IMG_0004.JPG") + 2] ^= 1; },
         [](const Outcome& o) {
             EXPECT_EQ(o.tree.count("DCIM/100CANON/IMG_0004.JPG"), 0u);
             EXPECT_EQ(o.tree.count("DCIM/100CANON/IMG_0005.JPG"), 1u);
         }},
        {"a count that runs past its folder",
         [](Card& c) {
             const size_t off = c.SetOf("M0100.CTG");
             c.bytes[off + 1] = 18;
             c.Reseal(off);  // the checksum covers bytes past the folder's end, which are zeros
         },
         [](const Outcome& o) { EXPECT_EQ(o.tree.count("DCIM/100CANON/IMG_0005.JPG"), 1u); }},
        {"a folder that contains itself",
         [](Card& c) {
             const size_t off = c.SetOf("100CANON");
             const size_t dcim = c.SetOf("DCIM");
             std::memcpy(&c.bytes[off + 32 + 20], &c.bytes[dcim + 32 + 20], 4);
             c.Reseal(off);
         },
         [](const Outcome& o) { EXPECT_EQ(o.tree.count("DCIM/101CANON/IMG_0101.JPG"), 1u); }},
        {"a folder that contains the root",
         [](Card& c) {
             const size_t off = c.SetOf("CANONMSC");
             le::Put32(&c.bytes[off + 32 + 20], c.boot.GetRootCluster());
             c.Reseal(off);
         },
         [](const Outcome& o) { EXPECT_EQ(o.tree.count("DCIM/100CANON/IMG_0001.JPG"), 1u); }},
        {"a name with an unpaired surrogate",
         [](Card& c) {
             const size_t off = c.SetOf("IMG_0007.JPG");
             le::Put16(&c.bytes[off + 64 + 2 + 2 * 3], 0xD800);
             c.Reseal(off);
         },
         [](const Outcome& o) { EXPECT_EQ(o.tree.count("DCIM/100CANON/IMG\xEF\xBF\xBD" "0007.JPG"), 1u); }},
        {"a FAT of all ones", [](Card& c) {
             for (size_t i = 8; i < size_t(c.boot.GetFatLength()) * 512; ++i) c.bytes[c.boot.GetFatOffset() * 512 + i] = 0xFF;
         },
         [](const Outcome& o) { EXPECT_EQ(o.tree.count("DCIM/100CANON/IMG_0001.JPG"), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Card card;
        ASSERT_TRUE(card.boot.IsValid());
        c.damage(card);
        const uint64_t sectors = card.bytes.size() / 512;
        const Outcome o = ScanAndOpen(card.bytes);
        ASSERT_NE(o.root, nullptr);
        c.check(o);
        // The live photos of 101CANON are there whatever else was damaged.
        EXPECT_EQ(o.tree.count("DCIM/101CANON/IMG_0103.JPG"), 1u);
        // The tree reads each cluster a few times at most.
        EXPECT_LE(o.treeSectorsRead, 2 * sectors);
    }
}

// A disk made of nothing but boot regions: each is taken as a main region or as the backup of
// the one before, one candidate each at most, and none is shown without a FAT or a root.
TEST(ExFatDamageTest, ADiskOfRepeatedBootRegionsStaysBounded) {
    const Card card;
    std::vector<uint8_t> disk;
    for (int i = 0; i < 200; ++i) disk.insert(disk.end(), card.bytes.begin(), card.bytes.begin() + 24 * 512);
    ResetScanState(512);
    MemoryImageDevice device(disk, 512);
    CExFATSearchController controller;
    controller.SetDevice(&device);
    controller.ResetSearch();
    controller.ExamineSectors(disk.data(), 0, disk.size() / 512, nullptr);
    EXPECT_GE(controller.CandidateCount(), 200u);
    EXPECT_LE(controller.CandidateCount(), 401u);
    PartitionList list;
    controller.GetFoundPartitions(list, &device);
    EXPECT_TRUE(list.empty());
}

// Lost folders whose entry sets point at each other: one of them goes under "Extra Found
// Files" and both keep their files.
TEST(ExFatDamageTest, LostFoldersThatHoldEachOtherAreCut) {
    Card card("reformatted");
    ASSERT_TRUE(card.boot.IsValid());
    // The old DCIM holds 100CANON; a set of 100CANON is made a folder pointing back at DCIM.
    const size_t hundred = card.SetOf("100CANON");
    ASSERT_NE(hundred, 0u);
    const uint64_t dcimCluster =
        ((hundred / 512 - card.boot.GetClusterHeapOffset()) >> card.boot.GetClusterShift()) + 2;
    const size_t photo = card.SetOf("IMG_0001.JPG");
    ASSERT_NE(photo, 0u);
    card.bytes[photo + 4] = 0x10;
    card.bytes[photo + 33] = 0x03;
    le::Put32(&card.bytes[photo + 32 + 20], uint32_t(dcimCluster));
    le::Put64(&card.bytes[photo + 32 + 24], 4096);
    card.Reseal(photo);
    const Outcome o = ScanAndOpen(card.bytes);
    ASSERT_NE(o.root, nullptr);
    size_t photos = 0;
    for (const auto& [path, node] : o.tree)
        if (path.find("100CANON/IMG_00") != std::string::npos) ++photos;
    EXPECT_GE(photos, 40u);
}
