/*
 * Checks the FAT boot sector parser, the root-directory label search and the quick pre-test on
 * FAT12, FAT16, FAT32 and partitioned images. CFATBootSector reports type 1, 2 or 3 for an
 * accepted sector and 0 for a refused one. Its geometry is compared with fsstat and fed to
 * ClusterToSector. FindVolumeLabel walks a volume's root directory on a MemoryImageDevice, while
 * FindLabelInCluster judges single sectors built from hand-made entries. MayBeFatBootSector must
 * never refuse a sector the full parser accepts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/fat/CFATBootSector.h"
#include "engine/fat/FatVolumeLabel.h"
#include "engine/fat/FatImages.h"

using namespace fattest;

namespace {

// Keeps the image's first 512 bytes and drops the rest.
std::vector<uint8_t> BootSector(const std::string& image) {
    std::vector<uint8_t> bytes = LoadImage(image);
    bytes.resize(512);
    return bytes;
}

ByteView View(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }

}  // namespace

TEST(FatBootSectorTest, ImagesAreRecognisedWithTheGeometryFsstatReports) {
    struct Case {
        const char* image;
        int type;
    } cases[] = {{"fat12", 1}, {"fat16", 2}, {"fat32", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::vector<uint8_t> sector = BootSector(c.image);
        const CFATBootSector boot(View(sector));
        EXPECT_EQ(boot.GetType(), c.type);
        // Reserved sectors end where FAT 0 begins, and one FAT spans from FAT 0's start to FAT
        // 1's.
        EXPECT_EQ(boot.GetReservedSectors(), FsstatNumber(c.image, "* FAT 0: "));
        EXPECT_EQ(boot.GetSectorsPerFat(), FsstatNumber(c.image, "* FAT 1: ") - FsstatNumber(c.image, "* FAT 0: "));
        EXPECT_EQ(boot.GetSectorsPerCluster() * 512, FsstatNumber(c.image, "Cluster Size: "));
        EXPECT_EQ(boot.GetTotalSectors() - 1, FsstatNumber(c.image, "Total Range: 0 - "));
        // The first sector of cluster 2 is where fsstat's cluster area begins.
        const int64_t clusterArea = c.type == 3 ? FsstatNumber(c.image, "* Data Area: ")
                                                : FsstatNumber(c.image, "** Cluster Area: ");
        // The first argument is the volume's start sector. Cluster 2 at start 0 is the cluster
        // area itself, and cluster 3 at start 100 lies 100 sectors further plus one cluster.
        EXPECT_EQ(ClusterToSector(0, boot, 2), uint64_t(clusterArea));
        EXPECT_EQ(ClusterToSector(100, boot, 3), uint64_t(clusterArea) + 100 + boot.GetSectorsPerCluster());
    }
    EXPECT_EQ(CFATBootSector(View(BootSector("fat32"))).GetRootCluster(), 2u);
}

TEST(FatBootSectorTest, FieldBoundsDecideTheTests) {
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        const char* image;
        Edit edit;
        int type;
    } cases[] = {
        {"FAT12 with 512 root entries and 9 sectors per FAT", "fat12",
         [](auto& b) { PutU16(b, 17, 512), PutU16(b, 22, 9); }, 1},
        {"FAT12 with 200 root entries", "fat12", [](auto& b) { PutU16(b, 17, 200); }, 0},
        {"FAT12 with 2056 root entries", "fat12", [](auto& b) { PutU16(b, 17, 2064); }, 0},
        {"FAT12 with 520 root entries (not whole sectors)", "fat12", [](auto& b) { PutU16(b, 17, 520); }, 0},
        {"FAT12 with 201 sectors per FAT", "fat12", [](auto& b) { PutU16(b, 22, 201); }, 0},
        {"FAT12 with one FAT", "fat12", [](auto& b) { b[16] = 1; }, 0},
        {"FAT12 with 3 sectors per cluster", "fat12", [](auto& b) { b[13] = 3; }, 0},
        {"FAT12 without the signature", "fat12", [](auto& b) { b[511] = 0; }, 0},
        {"FAT16 type text in lower case", "fat16", [](auto& b) { std::memcpy(&b[54], "fat16   ", 8); }, 2},
        {"FAT16 with 40000 sectors per FAT", "fat16", [](auto& b) { PutU16(b, 22, 40000); }, 2},
        {"FAT16 with no sectors per FAT", "fat16", [](auto& b) { PutU16(b, 22, 0); }, 0},
        {"FAT32 with 128 sectors per cluster", "fat32", [](auto& b) { b[13] = 128; }, 3},
        {"FAT32 with 0 sectors per cluster", "fat32", [](auto& b) { b[13] = 0; }, 0},
        {"FAT32 with no sectors per FAT", "fat32", [](auto& b) { PutU32(b, 36, 0); }, 0},
        {"FAT32 with a 4096-byte sector field", "fat32", [](auto& b) { PutU16(b, 11, 4096); }, 3},
    };
    // Each case edits a fresh boot sector. For example, FAT12 with 512 root entries is 16384
    // bytes, 32 whole sectors, and is accepted; 520 entries are 16640 bytes, half a sector over,
    // and are refused.
    for (const Case& c : cases) {
        std::vector<uint8_t> b = BootSector(c.image);
        c.edit(b);
        const CFATBootSector boot(View(b));
        EXPECT_EQ(boot.GetType(), c.type) << c.what;
        // A refused sector must also report zero sectors per cluster and per FAT, and
        // ClusterToSector returns all ones for it.
        if (c.type == 0) {
            EXPECT_EQ(boot.GetSectorsPerCluster(), 0) << c.what;
            EXPECT_EQ(boot.GetSectorsPerFat(), 0u) << c.what;
            EXPECT_EQ(ClusterToSector(0, boot, 2), ~uint64_t(0)) << c.what;
        }
    }
    const std::vector<uint8_t> b = BootSector("fat12");
    EXPECT_FALSE(IsFat12BootSector(ByteView(b.data(), 511)));  // a short view never passes
}

TEST(FatVolumeLabelTest, RootDirectoryLabelOfEveryImage) {
    struct Case {
        const char* image;
        uint64_t start;
        const char* label;
    } cases[] = {{"fat12", 0, "CARD12"}, {"fat16", 0, "CARD16"}, {"fat32", 0, "CARD32"}, {"mbr", 2048, "PART1"}};
    for (const Case& c : cases) {
        MemoryImageDevice device(LoadImage(c.image), 512);
        std::vector<uint8_t> sector(512);
        // The label search starts from the volume's own boot sector, read at its start: sector
        // 2048 for the partition in the mbr image.
        ASSERT_TRUE(device.ReadSectors(sector.data(), c.start, 1, 512));
        std::string label;
        EXPECT_TRUE(FindVolumeLabel(&device, c.start, CFATBootSector(View(sector)), label)) << c.image;
        EXPECT_EQ(label, c.label);
    }
}

TEST(FatVolumeLabelTest, CyclicRootChainEndsWithoutALabel) {
    std::vector<uint8_t> bytes = LoadImage("fat32");
    const std::vector<uint8_t> sector = BootSector("fat32");
    const CFATBootSector boot(View(sector));
    // The root directory holds no label; its chain runs 2 -> 3 -> 2 in both FATs.
    std::memset(&bytes[ClusterToSector(0, boot, 2) * 512], 0, 1024);
    // The two FATs start after the reserved sectors and one FAT length further on.
    for (uint32_t fat : {uint32_t(boot.GetReservedSectors()), boot.GetReservedSectors() + boot.GetSectorsPerFat()}) {
        PutU32(bytes, fat * 512 + 8, 3);
        PutU32(bytes, fat * 512 + 12, 2);
    }
    MemoryImageDevice device(bytes, 512);
    std::string label = "x";
    EXPECT_FALSE(FindVolumeLabel(&device, 0, boot, label));
    EXPECT_EQ(label, "");
    // The label is cleared on failure, and fewer than ten reads show the walk stops on the cycle
    // instead of following it.
    EXPECT_LT(device.readCalls, 10u);
}

TEST(FatVolumeLabelTest, LabelEntriesThatDoNotCount) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> entries;
        const char* label;
    } cases[] = {
        {"label with a blank inside", {ShortEntry("MY CARD", 0x08, 0, 0)}, "MY CARD"},
        {"label across name and extension", {ShortEntry("CAMERA 1234", 0x08, 0, 0)}, "CAMERA 1234"},
        {"deleted label", {ShortEntry("\xE5OLD", 0x08, 0, 0), ShortEntry("NEW", 0x08, 0, 0)}, "NEW"},
        {"label after the end", {ShortEntry("A       JPG", 0x20, 3, 10), std::vector<uint8_t>(32, 0),
                                 ShortEntry("LATE", 0x08, 0, 0)}, nullptr},
        {"label after a broken entry", {ShortEntry("A?      JPG", 0x20, 3, 10), ShortEntry("LATE", 0x08, 0, 0)},
         nullptr},
        {"label and folder bits", {ShortEntry("NOTLABEL", 0x18, 0, 0)}, nullptr},
    };
    // Type 0x08 marks a label, and a first byte 0xE5 hides one. A zero entry or a broken one ends
    // the search before a later label. With the folder bit also set (0x18), the entry is not a
    // label.
    for (const Case& c : cases) {
        const std::vector<uint8_t> piece = Sector(c.entries);
        std::string label;
        // The result must be true exactly when a label is expected, and only then is the text
        // compared.
        EXPECT_EQ(FindLabelInCluster(View(piece), label), c.label != nullptr) << c.what;
        if (c.label != nullptr) {
            EXPECT_EQ(label, c.label) << c.what;
        }
    }
}

// The scan refuses a sector as a boot sector on three bytes before it runs the tests: every
// boot sector the tests accept must pass them, also with any one byte changed.
TEST(FatBootSectorTest, EveryAcceptedBootSectorPassesTheQuickTest) {
    for (const char* image : {"fat12", "fat16", "fat32", "mbr", "reformatted"}) {
        SCOPED_TRACE(image);
        std::vector<uint8_t> bytes = LoadImage(image);
        size_t accepted = 0;
        // Every 512-byte sector of each image is tried, and those the parser accepts must pass the
        // quick test.
        for (size_t off = 0; off + 512 <= bytes.size(); off += 512) {
            if (CFATBootSector(ByteView(bytes.data() + off, 512)).GetType() == 0) continue;
            EXPECT_TRUE(MayBeFatBootSector(bytes.data() + off)) << off / 512;
            // Only the first accepted sector gets the exhaustive pass: 512 positions times 256
            // values, 131072 variants.
            if (accepted++ > 0) continue;
            // The first one found, with each byte in turn given every value.
            for (size_t i = 0; i < 512; ++i) {
                const uint8_t kept = bytes[off + i];
                for (int v = 0; v < 256; ++v) {
                    bytes[off + i] = uint8_t(v);
                    // Any variant the parser still accepts must pass the quick test. The byte is
                    // restored afterwards, so only one byte ever differs.
                    const bool boot = CFATBootSector(ByteView(bytes.data() + off, 512)).GetType() != 0;
                    ASSERT_TRUE(!boot || MayBeFatBootSector(bytes.data() + off)) << i << " " << v;
                }
                bytes[off + i] = kept;
            }
        }
        // Each image must hold at least one accepted sector, or the loop checks nothing.
        EXPECT_GT(accepted, 0u);
    }
}
