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
#include "engine/ntfs/NtfsRecordBuilder.h"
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

// The candidate opens into the Sleuth Kit's tree of `image`, and every listed file recovers
// equal to what icat returned.
void ExpectOracleTreeAndFiles(NtfsScan& scan, Info* c, const std::string& image) {
    std::map<std::string, OracleFile> files;
    const TreeListing expected = ExpectedListing(kFixtures + image + ".oracle", files);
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

    ExpectOracleTreeAndFiles(scan, c, v.image);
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

// A volume formatted on a disk of 512-byte sectors (1,024-byte records) read through a disk of
// 4096-byte sectors: four records share each sector. Its boot sector names 512-byte sectors,
// so the MFT's records give the volume; every record of each sector is listed and recovers.
TEST(NtfsSmallRecordsTest, VolumeOf1024ByteRecordsOn4096ByteSectorsOpensWhole) {
    const std::vector<uint8_t> volume = Gunzip(kFixtures + "ntfs512.img.gz");
    ASSERT_FALSE(volume.empty());
    NtfsScan scan(volume, 4096);
    scan.Run();
    Info* c = scan.At(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_nSectorsPerCluster, 1u);
    EXPECT_NE(c->m_nEvidenceFlags & Info::kMirrorConfirmsMft, 0u);
    EXPECT_EQ(c->m_nMftStartSector, 4u);
    ExpectOracleTreeAndFiles(scan, c, "ntfs512");
}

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

// The sector of the base FILE record numbered `number` (records of the newer layout carry
// their number at offset 44).
uint64_t RecordSector(const std::vector<uint8_t>& image, uint32_t number) {
    for (uint64_t s = 0; (s + 2) * 512 <= image.size(); ++s) {
        const ByteView v(image.data() + s * 512, 1024);
        if (v.Equals(0, "FILE", 4) && v.U32(44) == number && v.U64(32) == 0) return s;
    }
    return 0;
}

// Folders of the Sleuth Kit's listing by path, with their record numbers.
uint32_t FolderRecord(const std::string& oracle, const std::string& path) {
    for (const auto& row : ReadTsv(oracle + "/files.tsv"))
        if (row.size() >= 7 && row[2] == "d" && row[6] == path) return uint32_t(std::stoul(row[1]));
    return 0;
}

TEST(NtfsOrphansTest, FilesOfAWipedFolderLandInANumberedGroup) {
    std::vector<uint8_t> image = Gunzip(kFixtures + "ntfs512.img.gz");
    const uint64_t photos = RecordSector(image, FolderRecord(kFixtures + "ntfs512.oracle", "photos"));
    ASSERT_NE(photos, 0u);
    std::fill_n(image.begin() + std::ptrdiff_t(photos * 512), 1024, 0);
    NtfsScan scan(image, 512);
    ResultTreePtr root;
    const TreeListing listing = scan.RunAndList(root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(listing.count("photos"), 0u);
    for (const char* name : {"doc_bluebells.jpg", "exif_canon_mm.jpg", "png_rgb.png", "gif_animated.gif"})
        EXPECT_EQ(listing.count(std::string("NoName/Folder(1)/") + name), 1u) << name;
    EXPECT_EQ(listing.count("names/Fotos Ärger ñ ß Ωμέγα 日本語 😀.jpg"), 1u);
    EXPECT_EQ(listing.at("NoName").node->GetRecord()->GetStatusFlags(), 8u);
}

TEST(NtfsOrphansTest, WithoutMftEvidenceRecordsGoToExtraFoundFiles) {
    std::vector<uint8_t> image = Gunzip(kFixtures + "ntfs512.img.gz");
    // Record 0 of the MFT and of its mirror.
    for (uint64_t s = 0; (s + 2) * 512 <= image.size(); ++s) {
        const ByteView v(image.data() + s * 512, 1024);
        if (v.Equals(0, "FILE", 4) && v.U32(44) == 0 && v.U16(22) == 1) std::fill_n(image.begin() + std::ptrdiff_t(s * 512), 1024, 0);
    }
    NtfsScan scan(image, 512);
    scan.Run();
    EXPECT_TRUE(scan.controller.GetMftEvidence().empty());
    ASSERT_NE(scan.At(0), nullptr);
    ResultTreePtr root = scan.Open(scan.At(0));
    ASSERT_NE(root, nullptr);
    const TreeListing listing = ListTree(root.get());
    // Folders adopt their orphans by record number; what has no folder goes in the group.
    EXPECT_EQ(listing.count("Extra Found Files/Folder(1)/photos/doc_bluebells.jpg"), 1u);
    EXPECT_EQ(listing.count("Extra Found Files/Folder(1)/deleted/folder_deleted/inner.jpg"), 1u);
    EXPECT_EQ(listing.count("photos"), 0u);
}

// 600 photos whose folder (record 1000) was never seen, outside every MFT: three group
// folders under "Extra Found Files", of 299, 299 and 2, the newest first.
TEST(NtfsOrphansTest, OrphansAreGroupedBy299) {
    std::vector<uint8_t> disk(4000 * 512, 0);
    const std::vector<uint8_t> boot = BootSector(3999);
    std::copy(boot.begin(), boot.end(), disk.begin());
    for (size_t i = 0; i < 600; ++i) {
        const std::string name = "p" + std::to_string(1000 + i) + ".jpg";
        std::vector<uint8_t> record = NtfsRecordBuilder()
                                          .Resident(0x10, std::vector<uint8_t>(48, 0))
                                          .FileName(std::u16string(name.begin(), name.end()), 1000)
                                          .Resident(0x80, {'x'})
                                          .Build();
        record[22] = 1;  // in use
        std::copy(record.begin(), record.end(), disk.begin() + std::ptrdiff_t((100 + 2 * i) * 512));
    }
    NtfsScan scan(disk, 512);
    scan.Run();
    ASSERT_NE(scan.At(0), nullptr);
    ResultTreePtr root = scan.Open(scan.At(0));
    ASSERT_NE(root, nullptr);
    CNode* extra = root->GetFirstChild();
    ASSERT_NE(extra, nullptr);
    EXPECT_STREQ(extra->GetRecord()->GetName(), "Extra Found Files");
    std::vector<std::pair<std::string, size_t>> groups;
    for (CNode* g = extra->GetFirstChild(); g != nullptr; g = g->GetNextSibling()) {
        size_t n = 0;
        for (CNode* c = g->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) ++n;
        groups.emplace_back(g->GetRecord()->GetName(), n);
    }
    EXPECT_EQ(groups, (std::vector<std::pair<std::string, size_t>>{{"Folder(3)", 2}, {"Folder(2)", 299}, {"Folder(1)", 299}}));
}

// Renames a file in its records and its folder's index (same length), so that the builder,
// which lists only images, lists it. The number of places renamed.
size_t Rename(std::vector<uint8_t>& image, const std::u16string& from, const std::u16string& to) {
    const size_t bytes = 2 * from.size();
    size_t renamed = 0;
    for (size_t i = 0; i + bytes <= image.size(); i += 2) {
        if (std::memcmp(image.data() + i, from.data(), bytes) != 0) continue;
        std::memcpy(image.data() + i, to.data(), bytes);
        ++renamed;
    }
    return renamed;
}

// sparse/sparse_islands.bin keeps its $DATA in two records and its $FILE_NAME in an extension
// record: it appears once, with the size of both parts, and recovers whole.
class NtfsExtensionRecordsTest : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(NtfsExtensionRecordsTest, FileOverSeveralRecordsAppearsOnceWithAllItsRuns) {
    const auto [name, bps] = GetParam();
    std::vector<uint8_t> image = Gunzip(kFixtures + name + ".img.gz");
    ASSERT_GE(Rename(image, u"sparse_islands.bin", u"sparse_islands.jpg"), 2u);
    std::string sha;
    uint64_t size = 0;
    for (const auto& row : ReadTsv(kFixtures + name + ".oracle/files.tsv"))
        if (row.size() >= 7 && row[6] == "sparse/sparse_islands.bin") {
            size = std::stoull(row[4]);
            sha = row[5];
        }
    ASSERT_GT(size, 0u);
    NtfsScan scan(image, bps);
    ResultTreePtr root;
    const TreeListing listing = scan.RunAndList(root);
    ASSERT_NE(root, nullptr);
    const auto it = listing.find("sparse/sparse_islands.jpg");
    ASSERT_NE(it, listing.end());
    EXPECT_EQ(it->second.size, size);
    recover_test::ScratchFolder dir;
    CFileRecoverWriter writer(nullptr, &scan.device);
    ASSERT_EQ(writer.WriteFoundFile(it->second.node, dir / "islands"), CFileRecoverWriter::kWritten);
    EXPECT_EQ(testsha::HexOfFile(dir / "islands"), sha);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsExtensionRecordsTest,
                         ::testing::Values(std::make_pair("ntfs512", 512), std::make_pair("ntfs4096", 4096),
                                           std::make_pair("ntfs512", 4096)),
                         [](const auto& info) { return ImageOnSectorsName(info.param.first, info.param.second); });

// ntfs-3g writes a name holding characters Windows forbids in the POSIX namespace. Such a
// file (here names/odd?name*.txt renamed to .jpg in its record and its folder's index, so
// that the builder lists it) is opened and recovered under its own name.
TEST(NtfsNamesTest, NameWithCharactersWindowsForbidsIsListedAndRecovered) {
    std::vector<uint8_t> image = Gunzip(kFixtures + "ntfs512.img.gz");
    ASSERT_GE(Rename(image, u"odd?name*.txt", u"odd?name*.jpg"), 2u);  // its record and its folder's index
    NtfsScan scan(image, 512);
    ResultTreePtr root;
    const TreeListing listing = scan.RunAndList(root);
    ASSERT_NE(root, nullptr);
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

namespace {

// Probe mode (the lost-partition listing) builds no tree and tells whether the partition
// holds a usable file: the first photo whose content check passes ends the walk.
TEST(NtfsProbeTest, ProbeFindsAUsableFileWithoutATree) {
    NtfsScan scan(Gunzip(kFixtures + "ntfs512.img.gz"), 512);
    scan.Run();
    ASSERT_NE(scan.At(0), nullptr);
    CDataBase* db = CDataBase::GetInstance();
    db->m_bProbeTypeKnown = 0;
    db->m_nProbeResult = 0;
    EXPECT_EQ(scan.Open(scan.At(0), 0), nullptr);
    EXPECT_EQ(db->m_bProbeNtfsFileFound, 1);
    EXPECT_EQ(db->m_bProbeTypeKnown, 1);

    // A volume without any photo finds nothing.
    std::vector<uint8_t> image = Gunzip(kFixtures + "ntfs512.img.gz");
    for (const char* ext : {"jpg", "png", "gif"}) {
        const std::string from = std::string(".") + ext;
        Rename(image, std::u16string(from.begin(), from.end()), u".txt");
    }
    NtfsScan plain(image, 512);
    plain.Run();
    ASSERT_NE(plain.At(0), nullptr);
    db->m_bProbeTypeKnown = 0;
    db->m_nProbeResult = 0;
    EXPECT_EQ(plain.Open(plain.At(0), 0), nullptr);
    EXPECT_EQ(db->m_bProbeNtfsFileFound, 0);
}

// After a quick re-format with another cluster size both volumes are candidates at sector 0:
// the current one (boot sector, mirror, tables; score 70) and the old one, known by its
// index records. The old one's records open into a tree under "Extra Found Files".
TEST(NtfsReformatTest, CurrentAndFormerVolumeAreBothCandidates) {
    const std::vector<uint8_t> image = Gunzip(kFixtures + "reformat512.img.gz");
    ASSERT_FALSE(image.empty());
    NtfsScan scan(image, 512);
    scan.Run();
    ASSERT_EQ(scan.found.size(), 2u);
    const auto& current = static_cast<Info&>(*scan.found[0]);
    const auto& former = static_cast<Info&>(*scan.found[1]);
    EXPECT_EQ(current.m_nFirstSector, 0u);
    EXPECT_EQ(current.m_nSectorsPerCluster, 4);
    EXPECT_EQ(current.m_nEvidenceFlags & 0x07u, 0x07u);
    EXPECT_EQ(current.m_nScore, 70u);
    EXPECT_EQ(former.m_nFirstSector, 0u);
    EXPECT_EQ(former.m_nSectorsPerCluster, 8);
    EXPECT_EQ(former.m_nEvidenceFlags, 0x20u);
    EXPECT_GT(former.m_nDirectoryHits, 0u);
    EXPECT_GT(current.m_nScore, former.m_nScore);

    ResultTreePtr root = scan.Open(scan.found[1].get());
    ASSERT_NE(root, nullptr);
    const TreeListing listing = ListTree(root.get());
    const auto it = listing.find("Extra Found Files/Folder(1)/photos/doc_bluebells.jpg");
    ASSERT_NE(it, listing.end());
    recover_test::ScratchFolder dir;
    CFileRecoverWriter writer(nullptr, &scan.device);
    ASSERT_EQ(writer.WriteFoundFile(it->second.node, dir / "photo"), CFileRecoverWriter::kWritten);
    std::map<std::string, OracleFile> files;
    ExpectedListing(kFixtures + "ntfs512.oracle", files);
    EXPECT_EQ(testsha::HexOfFile(dir / "photo"), files.at("photos/doc_bluebells.jpg").sha);
}

}  // namespace
