// The NTFS search over the real images: each volume is found with its evidence and score,
// also inside an MBR disk and with its boot sectors wiped; the tree it opens equals the Sleuth
// Kit's listing (restricted to image files and the folders that hold them) and recovers byte
// for byte; records split across blocks are stitched.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/model/FileTypeHelpers.h"
#include "engine/ntfs/NtfsImages.h"
#include "engine/ntfs/NtfsScanSupport.h"
#include "engine/raw/RawFileTypeRegistry.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "engine/recover/Sha256.h"

namespace {

using Info = CSearchedNTFSPartitionInfo;

enum class Damage { kNone, kInMbr, kPrimaryWiped, kBothWiped };

struct Variant {
    const char* image;
    int bps;
    Damage damage;
};

std::string VariantName(const ::testing::TestParamInfo<Variant>& info) {
    static const char* kDamage[] = {"Plain", "InMbr", "PrimaryWiped", "BothWiped"};
    return std::string(info.param.image) + kDamage[int(info.param.damage)];
}

// Where the volume starts on the disk made for a variant.
uint64_t VolumeStart(const Variant& v) {
    if (v.damage == Damage::kNone) return 0;
    return v.bps == 512 ? 2048 : 256;
}

// The image as the variant's disk: inside an MBR disk (one partition), with boot sectors
// wiped.
std::vector<uint8_t> MakeDisk(const Variant& v, const std::vector<uint8_t>& volume) {
    const uint64_t start = VolumeStart(v);
    const size_t bps = size_t(v.bps);
    std::vector<uint8_t> disk(start * bps + volume.size() + 64 * bps, 0);
    std::copy(volume.begin(), volume.end(), disk.begin() + std::ptrdiff_t(start * bps));
    if (start != 0) {
        uint8_t* entry = disk.data() + 446;
        entry[4] = 0x07;
        for (int i = 0; i < 4; ++i) entry[8 + i] = uint8_t(start >> (8 * i));
        disk[510] = 0x55;
        disk[511] = 0xAA;
    }
    const uint64_t t = ByteView(volume.data(), 512).U64(40);
    if (v.damage == Damage::kPrimaryWiped || v.damage == Damage::kBothWiped)
        std::fill_n(disk.begin() + std::ptrdiff_t(start * bps), 512, 0);
    if (v.damage == Damage::kBothWiped) std::fill_n(disk.begin() + std::ptrdiff_t((start + t) * bps), 512, 0);
    return disk;
}

struct OracleFile {
    uint64_t size;
    bool deleted;
    std::string sha;
};

bool IsListedImage(const std::string& path) {
    std::string extension;
    const std::string name = path.substr(path.rfind('/') + 1);
    return SplitExtension(name, extension) && ImageExtensionMap().Contains(extension);
}

// The Sleuth Kit's listing restricted to what the tree builder keeps: image files, and the
// folders on their paths.
TreeListing ExpectedListing(const std::string& oracle, std::map<std::string, OracleFile>& files) {
    TreeListing expected;
    std::map<std::string, bool> folders;
    for (const auto& row : ReadTsv(oracle + "/files.tsv")) {
        if (row.size() < 7) continue;
        const std::string& path = row[6];
        if (path.empty() || path[0] == '$' || path.find(':') != std::string::npos) continue;
        if (row[2] == "d") folders[path] = row[3] == "1";
        if (row[2] != "r" || !IsListedImage(path)) continue;
        expected[path] = {std::stoull(row[4]), row[3] == "1", false, nullptr};
        files[path] = {std::stoull(row[4]), row[3] == "1", row[5]};
    }
    for (const auto& [path, file] : files) {
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            const std::string folder = path.substr(0, slash);
            expected[folder] = {0, folders[folder], true, nullptr};
        }
    }
    return expected;
}

class NtfsImageSearchTest : public ::testing::TestWithParam<Variant> {};

TEST_P(NtfsImageSearchTest, FindsTheVolumeAndOpensItIntoTheSleuthKitsTree) {
    const Variant v = GetParam();
    const std::vector<uint8_t> volume = Gunzip(kFixtures + v.image + ".img.gz");
    ASSERT_FALSE(volume.empty());
    NtfsScan scan(MakeDisk(v, volume), v.bps);
    scan.Run();
    const uint64_t start = VolumeStart(v);
    Info* c = scan.At(start);
    ASSERT_NE(c, nullptr);
    const uint32_t flags = c->m_nEvidenceFlags;
    EXPECT_EQ(c->m_nSectorsPerCluster, 4096 / v.bps);
    switch (v.damage) {
    case Damage::kNone:
    case Damage::kInMbr:
        // Boot sector, its backup, the mirror confirming the MFT and index records.
        EXPECT_EQ(flags, 0x27u);
        // 10 + 10 + 30, and the whole $UpCase table; $AttrDef is resident in 4096-byte records.
        EXPECT_EQ(c->m_nScore, v.bps == 512 ? 70u : 60u);
        EXPECT_EQ(c->m_nSize, ByteView(volume.data(), 512).U64(40));
        break;
    case Damage::kPrimaryWiped:
    case Damage::kBothWiped:
        EXPECT_EQ(flags & 0x01u, 0u);
        EXPECT_NE(flags & 0x04u, 0u);
        break;
    }
    EXPECT_EQ(c->m_nMftStartSector, start + 4 * 4096 / uint64_t(v.bps));
    EXPECT_EQ(c->m_bMftStartKnown, 1u);
    // A backup boot sector alone still gives the start.
    if (v.damage == Damage::kPrimaryWiped) {
        bool backup = false;
        for (const auto& f : scan.found)
            backup |= f->m_nFirstSector == start && (static_cast<Info&>(*f).m_nEvidenceFlags & 0x02u) != 0;
        EXPECT_TRUE(backup);
    }
    // The volume ranks first.
    PartitionList ranked = scan.found;
    RankPartitions(ranked);
    SortPartitionsByScore(ranked);
    EXPECT_EQ(ranked.front()->m_nFirstSector, start);

    std::map<std::string, OracleFile> files;
    const TreeListing expected = ExpectedListing(kFixtures + v.image + ".oracle", files);
    ASSERT_GE(files.size(), 8u);
    ResultTreePtr root = scan.Open(c);
    ASSERT_NE(root, nullptr);
    const TreeListing listing = ListTree(root.get());
    EXPECT_EQ(listing, expected);

    recover_test::ScratchFolder dir;
    size_t n = 0;
    for (const auto& [path, file] : files) {
        auto it = listing.find(path);
        if (it == listing.end()) continue;
        const std::string out = dir / std::to_string(n++);
        CFileRecoverWriter writer(nullptr, &scan.device);
        ASSERT_EQ(writer.WriteFoundFile(it->second.node, out), CFileRecoverWriter::kWritten) << path;
        EXPECT_EQ(testsha::HexOfFile(out), file.sha) << path;
    }
    EXPECT_EQ(n, files.size());
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsImageSearchTest,
                         ::testing::Values(Variant{"ntfs512", 512, Damage::kNone}, Variant{"ntfs512", 512, Damage::kInMbr},
                                           Variant{"ntfs512", 512, Damage::kPrimaryWiped},
                                           Variant{"ntfs512", 512, Damage::kBothWiped},
                                           Variant{"ntfs4096", 4096, Damage::kNone},
                                           Variant{"ntfs4096", 4096, Damage::kInMbr},
                                           Variant{"ntfs4096", 4096, Damage::kPrimaryWiped},
                                           Variant{"ntfs4096", 4096, Damage::kBothWiped}),
                         VariantName);

// The sectors of the image where a FILE record of a user file and an index record of a
// directory other than the root begin.
void FindSplitPoints(const std::vector<uint8_t>& image, uint64_t& fileSector, uint64_t& indexSector) {
    fileSector = indexSector = 0;
    for (uint64_t s = 0; s * 512 + 4096 <= image.size(); ++s) {
        const ByteView v(image.data() + s * 512, 4096);
        if (fileSector == 0 && v.Equals(0, "FILE", 4) && v.U32(44) > 64 && v.U16(22) == 1) fileSector = s;
        if (indexSector == 0 && v.Equals(0, "INDX", 4) && v.U32(24 + v.U32(24) + 16) > 64) indexSector = s;
    }
}

TEST(NtfsStitchTest, RecordsSplitAcrossBlocksAreExaminedOnce) {
    const std::vector<uint8_t> image = Gunzip(kFixtures + "ntfs512.img.gz");
    uint64_t fileSector = 0, indexSector = 0;
    FindSplitPoints(image, fileSector, indexSector);
    ASSERT_NE(fileSector, 0u);
    ASSERT_NE(indexSector, 0u);

    NtfsScan whole(image, 512);
    whole.Run();
    NtfsScan split(image, 512);
    // The FILE record 1 + 1 pieces, the index record 3 + 5 pieces.
    split.Run({fileSector + 1, indexSector + 3});
    const auto& a = whole.controller.GetRecordRanges().ranges;
    const auto& b = split.controller.GetRecordRanges().ranges;
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        EXPECT_EQ(a[i].count, b[i].count);
    }
    Info* w = whole.At(0);
    Info* s = split.At(0);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(w->m_nDirectoryHits, 0u);
    EXPECT_EQ(w->m_nDirectoryHits, s->m_nDirectoryHits);
    EXPECT_EQ(w->m_nEvidenceFlags, s->m_nEvidenceFlags);

}

// ntfs-3g writes a name holding characters Windows forbids in the POSIX namespace. Such a
// file (here names/odd?name*.txt renamed to .jpg in its record and its folder's index, so
// that the builder lists it) is opened and recovered under its own name.
TEST(NtfsNamesTest, NameWithCharactersWindowsForbidsIsListedAndRecovered) {
    std::vector<uint8_t> image = Gunzip(kFixtures + "ntfs512.img.gz");
    const std::u16string from = u"odd?name*.txt", to = u"odd?name*.jpg";
    const size_t bytes = 2 * from.size();
    size_t renamed = 0;
    for (size_t i = 0; i + bytes <= image.size(); i += 2) {
        if (std::memcmp(image.data() + i, from.data(), bytes) != 0) continue;
        std::memcpy(image.data() + i, to.data(), bytes);
        ++renamed;
    }
    ASSERT_GE(renamed, 2u);  // its record and its folder's index
    NtfsScan scan(image, 512);
    scan.Run();
    ASSERT_NE(scan.At(0), nullptr);
    ResultTreePtr root = scan.Open(scan.At(0));
    ASSERT_NE(root, nullptr);
    const TreeListing listing = ListTree(root.get());
    const auto it = listing.find("names/odd?name*.jpg");
    ASSERT_NE(it, listing.end());
    EXPECT_EQ(it->second.size, 4u);

    recover_test::ScratchFolder dir;
    std::vector<CNode*> nodes;
    CollectTreeNodes(root.get(), nodes);
    for (CNode* node : nodes)
        if (node->GetRecord() != nullptr) node->GetRecord()->SetCheckState(iFileInformation::kChecked);
    std::string folder;
    recover_test::RecordingCallback callback;
    ASSERT_EQ(RecoverFolderToFolder(&callback, &scan.device, root.get(), dir.Path().string(), folder), 1);
    // The root passed is the partition's own, so its content goes straight in.
    const std::string out = folder + "/names/odd?name*.jpg";
    EXPECT_EQ(testsha::HexOfFile(out), "80a3ef2f5539b0a6b5ee045e2a1de83bfb38550da54aa4d60dc1b9526b4b0805");
}

}  // namespace
