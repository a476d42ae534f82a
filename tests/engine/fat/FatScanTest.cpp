// Scans of the mkfs.fat/mtools images with the FAT controller: the candidates against
// fsstat, the opened trees against fls, the files read through their runs against icat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/CFATSearchedPartitionInfo.h"
#include "engine/fat/FatImages.h"
#include "engine/model/CRootNode.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/NodeTree.h"
#include "engine/raw/RawFileTypeRegistry.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "engine/recover/Sha256.h"
#include "engine/search/CSearchMachine.h"
#include "support/ScanStateReset.h"

using namespace fattest;

namespace {

using Candidates = std::vector<CFATSearchedPartitionInfo*>;

// One scan of an image held in memory with the FAT controller alone.
struct FatScan {
    explicit FatScan(std::vector<uint8_t> bytes) : device(std::move(bytes), 512) {
        ResetScanState(512);
        machine.SetDevice(&device);
        machine.AddController(&controller);
        EXPECT_EQ(machine.StartSearch(nullptr, ScanRange{}), 1);
        for (const auto& c : CDataBase::GetInstance()->m_FoundPartitions)
            if (c->GetKind() == CSearchedPartitionInfo::kFat) candidates.push_back(static_cast<CFATSearchedPartitionInfo*>(c.get()));
    }
    ~FatScan() { CDataBase::GetInstance()->m_FoundPartitions.clear(); }

    // The candidate with this data-area start, or null.
    CFATSearchedPartitionInfo* At(uint64_t firstSector) const {
        for (auto* c : candidates)
            if (c->m_nFirstSector == firstSector) return c;
        return nullptr;
    }

    MemoryImageDevice device;
    CFATSearchController controller;
    CSearchMachine machine;
    Candidates candidates;
};

struct Listed {
    std::string path;
    bool folder = false, deleted = false;
    uint64_t size = 0;
    std::string written, accessed, created;
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The key a path is compared by: lower case, and a deleted entry's first character (which
// FAT overwrites) left out.
std::string Key(const std::string& path, bool deleted) {
    std::string p = Lower(path);
    if (!deleted) return p;
    const size_t slash = p.rfind('/');
    const size_t at = slash == std::string::npos ? 0 : slash + 1;
    if (at < p.size()) p[at] = '?';
    return p;
}

bool IsImagePath(const std::string& path) {
    std::string extension;
    return SplitExtension(path, extension) && ImageExtensionMap().Contains(extension);
}

// The folders and image files fls lists (orphans left out), with the folders that hold
// an image somewhere below them.
std::map<std::string, Listed> ExpectedFromFls(const std::string& image) {
    std::istringstream in(ReadText(image + ".oracle/fls.txt"));
    std::vector<Listed> all;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        std::string cell;
        while (std::getline(row, cell, '\t')) cells.push_back(cell);
        if (cells.size() < 9 || cells[1].find('$') != std::string::npos) continue;
        Listed l;
        l.folder = cells[0].rfind("d/d", 0) == 0;
        l.deleted = cells[0].find(" * ") != std::string::npos;
        l.path = cells[1];
        l.written = cells[2].substr(0, 19);
        l.accessed = cells[3].substr(0, 19);
        l.created = cells[5].substr(0, 19);
        l.size = std::stoull(cells[6]);
        if (cells[1].find("(Volume Label Entry)") != std::string::npos) continue;
        all.push_back(l);
    }
    std::map<std::string, Listed> expected;
    for (const Listed& l : all) {
        if (l.folder || !IsImagePath(l.path)) continue;
        expected[Key(l.path, l.deleted)] = l;
        for (size_t slash = l.path.find('/'); slash != std::string::npos; slash = l.path.find('/', slash + 1))
            for (const Listed& f : all)
                if (f.folder && f.path == l.path.substr(0, slash)) expected[Key(f.path, f.deleted)] = f;
    }
    return expected;
}

std::string TimeText(uint64_t fileTime) {
    if (fileTime == 0) return "0000-00-00 00:00:00";
    const time_t t = time_t(fileTime / 10000000ull - 11644473600ull);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

void Collect(CNode* node, const std::string& prefix, std::map<std::string, CNode*>& out) {
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        iFileInformation* r = child->GetRecord();
        const std::string path = prefix + r->GetName();
        out[Key(path, (r->GetStatusFlags() & iFileInformation::kStatusDeleted) != 0)] = child;
        Collect(child, path + "/", out);
    }
}

// The bytes of a file read through its data runs.
std::vector<uint8_t> ReadThroughRuns(IDevice& device, iFileInformation& r) {
    std::vector<uint8_t> out;
    auto runs = r.GetDataRuns();
    if (!runs) return out;
    const uint64_t clusterBytes = uint64_t(r.GetSectorsPerCluster()) * 512;
    for (const DataRunExtent& x : runs->Extents()) {
        std::vector<uint8_t> bytes(x.length * clusterBytes);
        device.ReadSectors(bytes.data(), r.GetVolumeStart() + uint64_t(x.start) * r.GetSectorsPerCluster(),
                           x.length * r.GetSectorsPerCluster(), 512);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out.resize(std::min<uint64_t>(out.size(), r.GetSize()));
    return out;
}

std::map<std::string, std::string> OracleDigests(const std::string& image) {
    std::istringstream in(ReadText(image + ".oracle/files.tsv"));
    std::map<std::string, std::string> digests;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        std::string cell;
        while (std::getline(row, cell, '\t')) cells.push_back(cell);
        if (cells.size() == 4) digests[Key(cells[0], cells[3] == "1")] = cells[2];
    }
    return digests;
}

struct ImageCase {
    const char* image;
    uint64_t volumeStart;
    uint32_t type;
    uint32_t flags;
    uint64_t score;
};

const ImageCase kImages[] = {
    {"fat12", 0, 1, 0x01 | 0x10 | 0xC0 | 0x300, 100},
    {"fat16", 0, 2, 0x02 | 0x10 | 0xC0 | 0x300, 100},
    {"fat32", 0, 3, 0x04 | 0x08 | 0x10 | 0xC0 | 0x300, 100},
    {"mbr", 2048, 2, 0x02 | 0x10 | 0xC0 | 0x300, 100},
};

uint64_t ClusterAreaStart(const ImageCase& c) {
    const char* label = c.type == 3 ? "* Data Area: " : "** Cluster Area: ";
    return c.volumeStart + uint64_t(FsstatNumber(c.image, label));  // fsstat counts from the volume
}

}  // namespace

TEST(FatScanTest, CandidatesMatchFsstat) {
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.image);
        FatScan scan(LoadImage(c.image));
        CFATSearchedPartitionInfo* found = scan.At(ClusterAreaStart(c));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->m_nFileSystemType, c.type);
        EXPECT_EQ(found->m_nVolumeStart, c.volumeStart);
        EXPECT_EQ(found->m_nSectorsPerCluster * 512, FsstatNumber(c.image, "Cluster Size: "));
        EXPECT_EQ(int64_t(found->m_nSize) - 1, FsstatNumber(c.image, "Total Range: 0 - "));
        EXPECT_EQ(found->m_nClusterCount + 1, FsstatNumber(c.image, "Total Cluster Range: 2 - "));
        EXPECT_EQ(found->m_nFlags, c.flags);
        EXPECT_EQ(found->m_nScore, c.score);
        EXPECT_GT(found->m_nDirectoryHits, 0u);
        // The best candidate is the volume itself.
        ASSERT_FALSE(CDataBase::GetInstance()->m_FoundPartitions.empty());
        EXPECT_EQ(CDataBase::GetInstance()->m_FoundPartitions.front().get(), found);
    }
}

TEST(FatScanTest, OpenedTreesMatchFlsAndFilesMatchIcat) {
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.image);
        FatScan scan(LoadImage(c.image));
        CFATSearchedPartitionInfo* found = scan.At(ClusterAreaStart(c));
        ASSERT_NE(found, nullptr);
        ResultTreePtr root(scan.machine.OpenSearchedPartition(found, nullptr, 100));
        ASSERT_NE(root, nullptr);
        std::map<std::string, CNode*> tree;
        Collect(root.get(), "", tree);
        const std::map<std::string, Listed> expected = ExpectedFromFls(c.image);
        const std::map<std::string, std::string> digests = OracleDigests(c.image);
        for (const auto& [key, l] : expected) {
            SCOPED_TRACE(l.path);
            auto it = tree.find(key);
            ASSERT_NE(it, tree.end());
            iFileInformation& r = *it->second->GetRecord();
            EXPECT_EQ((r.GetStatusFlags() & iFileInformation::kStatusDeleted) != 0, l.deleted);
            EXPECT_EQ((r.GetAttributes() & 0x10) != 0, l.folder);
            uint64_t t = 0;
            r.GetLastWriteTime(&t);
            EXPECT_EQ(TimeText(t), l.written);
            r.GetLastAccessTime(&t);
            EXPECT_EQ(TimeText(t), l.accessed);
            r.GetCreationTime(&t);
            EXPECT_EQ(TimeText(t), l.created);
            if (l.folder) continue;
            EXPECT_EQ(r.GetSize(), l.size);
            const std::string digest = testsha::HexOf(ReadThroughRuns(scan.device, r));
            // Live files are what mcopy wrote; a deleted one is what the Sleuth Kit recovers,
            // except on FAT32, whose cleared high words the Sleuth Kit cannot follow.
            if (!l.deleted || c.type != 3) {
                EXPECT_EQ(digest, digests.at(key));
            }
        }
        // A deleted photo is read where it was: on FAT32 its cleared cluster high word comes
        // back from its folder's "." entry. It was a copy of IMG_0002.JPG.
        auto deleted = tree.find("dcim/100canon/?mg_0003.jpg");
        ASSERT_NE(deleted, tree.end());
        EXPECT_EQ(testsha::HexOf(ReadThroughRuns(scan.device, *deleted->second->GetRecord())),
                  digests.at("dcim/100canon/img_0002.jpg"));
        // The deleted folder Old keeps its two photos.
        size_t oldFiles = 0;
        for (const auto& [key, node] : tree)
            if (key.rfind("old/", 0) == 0) ++oldFiles;
        EXPECT_EQ(oldFiles, 2u);
        // Nothing but folders and images.
        for (const auto& [key, node] : tree)
            if ((node->GetRecord()->GetAttributes() & 0x10) == 0) {
                EXPECT_TRUE(IsImagePath(key)) << key;
            }
    }
}

// A disk whose every sector reads as the same boot sector (here one sector seen over and over)
// gives a candidate each time until the list is full, and none after.
TEST(FatScanTest, CandidatesStopAtTheCap) {
    std::vector<uint8_t> bytes = LoadImage("fat16");
    ResetScanState(512);
    MemoryImageDevice device(bytes, 512);
    CFATSearchController controller;
    controller.SetDevice(&device);
    controller.ResetSearch();
    controller.ExamineSectors(bytes.data(), 0, 1, nullptr);
    ASSERT_EQ(controller.CandidateCount(), 1u);
    constexpr size_t kCap = 500000;
    for (size_t i = 1; i < kCap + 10; ++i) controller.ExamineSectors(bytes.data(), 0, 1, nullptr);
    EXPECT_EQ(controller.CandidateCount(), kCap);
}

// A folder's "." entry is checked against the places its volume's data area may start; once a
// volume is known by its boot sector, its folders are counted for it without reading the
// other places: the controller reads the data area's first sector and one step of its descent,
// however many folders there are (once per folder and cluster size before).
TEST(FatScanTest, FoldersOfAKnownVolumeAreCountedWithoutReads) {
    for (const char* image : {"fat12", "fat16", "mbr"}) {
        SCOPED_TRACE(image);
        std::vector<uint8_t> bytes = LoadImage(image);
        ResetScanState(512);
        MemoryImageDevice device(bytes, 512);
        CFATSearchController controller;
        controller.SetDevice(&device);
        controller.ResetSearch();
        controller.ExamineSectors(bytes.data(), 0, bytes.size() / 512, nullptr);
        EXPECT_GE(controller.DirectorySectors().size(), 10u);
        EXPECT_LE(device.readCalls, 2u);
        PartitionList list;
        controller.GetFoundPartitions(list, &device);
        ASSERT_EQ(list.size(), 1u);
        const auto& fat = static_cast<const CFATSearchedPartitionInfo&>(*list[0]);
        EXPECT_NE(fat.m_nFlags & CFATSearchedPartitionInfo::kFromDirectory, 0u);
        EXPECT_GE(fat.m_nDirectoryHits, 5u);
    }
}

// 8.3 names as a French Windows writes them (mtools with code page 850): the tree shows and
// recovery writes them as Windows and mdir list them (codepage.mdir.txt), bytes above 0x7F
// read in code page 437 and the small-letter flags applied; a first byte 0x05 is 0xE5.
TEST(FatScanTest, ShortNamesShowTheirCodePageAndCase) {
    FatScan scan(LoadImage("codepage"));
    ASSERT_FALSE(scan.candidates.empty());
    ResultTreePtr root(scan.machine.OpenSearchedPartition(scan.candidates.front(), nullptr, 100));
    ASSERT_NE(root, nullptr);
    std::set<std::string> paths;
    std::vector<std::pair<CNode*, std::string>> stack{{root.get(), ""}};
    while (!stack.empty()) {
        auto [node, prefix] = stack.back();
        stack.pop_back();
        for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
            const std::string path = prefix + child->GetRecord()->GetName();
            const bool folder = (child->GetRecord()->GetAttributes() & 0x10) != 0;
            paths.insert(path + (folder ? "/" : ""));
            stack.push_back({child, path + "/"});
        }
    }
    // The tree shows a file's extension in capitals.
    const std::set<std::string> expected = {
        "été/", "été/photo.JPG", "été/café.JPG", "été/PHOTO2.JPG", "été/photo3.JPG", "été/CAFÉ2.JPG",
        "ÉTÉ2/", "ÉTÉ2/A.JPG", "σMAS/", "σMAS/B.JPG"};
    EXPECT_EQ(paths, expected);

    std::vector<CNode*> all{root.get()};
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->GetRecord() != nullptr) all[i]->GetRecord()->SetCheckState(iFileInformation::kChecked);
        for (CNode* c = all[i]->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) all.push_back(c);
    }
    recover_test::ScratchFolder dir;
    std::string output;
    ASSERT_EQ(RecoverFolderToFolder(nullptr, &scan.device, root.get(), dir.Path().string(), output), 1);
    std::set<std::string> recovered;
    for (const auto& e : std::filesystem::recursive_directory_iterator(output))
        recovered.insert(std::filesystem::relative(e.path(), output).string() + (e.is_directory() ? "/" : ""));
    EXPECT_EQ(recovered, expected);
}
