// Scans of the mkfs.exfat/exfat-fuse images with the exFAT controller: the candidates against
// fsstat, the opened trees against fls, the files read through their runs against icat and
// against what the script wrote, and the quick-formatted card against what was on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "disk/FileSystemKind.h"
#include "engine/exfat/ExFatImages.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "engine/recover/RecoveredName.h"
#include "engine/recover/Sha256.h"

using namespace exfattest;

namespace {

struct ImageCase {
    const char* image;
    uint64_t volumeStart;
    const char* label;
};

const ImageCase kImages[] = {
    {"card", 0, "EOS_DIGITAL"},
    {"card32k", 0, "EOS_32K"},
    {"mbr", 2048, "PARTITION1"},
};

bool IsDeleted(iFileInformation& r) { return (r.GetStatusFlags() & iFileInformation::kStatusDeleted) != 0; }

// The node at `path` whose deleted mark is `deleted`, or null.
CNode* Find(const std::multimap<std::string, CNode*>& tree, const std::string& path, bool deleted) {
    const auto range = tree.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
        if (IsDeleted(*it->second->GetRecord()) == deleted) return it->second;
    return nullptr;
}

ResultTreePtr OpenTree(ExFatScan& scan, CExFATSearchedPartitionInfo* candidate) {
    CDataBase::GetInstance()->m_nListingMode = 1;
    return ResultTreePtr(scan.machine.OpenSearchedPartition(candidate, nullptr, 100));
}

void CheckAll(CNode* root) {
    WalkPreOrder(root, [](CNode* n) {
        if (n->GetRecord() != nullptr) n->GetRecord()->SetCheckState(iFileInformation::kChecked);
        return true;
    });
}

}  // namespace

TEST(ExFatScanTest, CandidatesMatchFsstat) {
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.image);
        ExFatScan scan(LoadImage(c.image));
        CExFATSearchedPartitionInfo* found = scan.At(c.volumeStart);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->m_nFileSystemType, uint32_t(kFsExFat));
        EXPECT_EQ(int64_t(found->m_nFirstSector), int64_t(c.volumeStart) + FsstatNumber(c.image, "** Cluster Heap: "));
        EXPECT_EQ(int64_t(found->m_nSize) - 1, FsstatNumber(c.image, "Range: 0 - "));
        EXPECT_EQ(int64_t(found->m_nClusterCount) + 1, FsstatNumber(c.image, "Cluster Range: 2 - "));
        EXPECT_EQ(int64_t(found->ClusterSectors()) * 512, FsstatNumber(c.image, "Cluster Size: "));
        // Main and backup regions, the FAT and the root directory were all seen.
        EXPECT_EQ(found->m_nFlags, 0x01u | 0x02u | 0x04u | 0x10u);
        EXPECT_EQ(found->m_nScore, 100u);
        EXPECT_GT(found->m_nDirectoryHits, 1u);
        // The best candidate is the volume itself; the guess of a backup twelve sectors before
        // it had no FAT or root where it would need them.
        ASSERT_FALSE(CDataBase::GetInstance()->m_FoundPartitions.empty());
        EXPECT_EQ(CDataBase::GetInstance()->m_FoundPartitions.front().get(), found);
        EXPECT_EQ(scan.candidates.size(), 1u);
    }
}

// Every regular file fls lists, live and deleted, is in the tree at its path with its name,
// size and deleted mark, and reads back byte for byte wherever icat gave it whole. The
// deleted photos whose first cluster was taken again are marked so.
TEST(ExFatScanTest, OpenedTreesMatchFlsAndFilesMatchIcat) {
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.image);
        ExFatScan scan(LoadImage(c.image));
        CExFATSearchedPartitionInfo* found = scan.At(c.volumeStart);
        ASSERT_NE(found, nullptr);
        ResultTreePtr root = OpenTree(scan, found);
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->GetVolumeName(), c.label);
        EXPECT_EQ(root->GetFileSystemType(), kFsExFat);
        std::multimap<std::string, CNode*> tree;
        CollectPaths(root.get(), "", tree);
        size_t files = 0, whole = 0, overwritten = 0;
        for (const auto& row : ReadRows(std::string(c.image) + ".oracle/files.tsv", 1)) {
            ASSERT_GE(row.size(), 9u);
            SCOPED_TRACE(row[0]);
            const bool deleted = row[3] == "1";
            CNode* node = Find(tree, row[0], deleted);
            ASSERT_NE(node, nullptr);
            ++files;
            iFileInformation& r = *node->GetRecord();
            EXPECT_EQ(r.GetSize(), std::stoull(row[2]));
            EXPECT_EQ(r.GetAttributes() & iFileInformation::kAttrFolder, 0);
            const bool reused = (r.GetStatusFlags() & iFileInformation::kStatusOverwritten) != 0;
            if (row[8] == "1") {
                ++whole;
                EXPECT_EQ(testsha::HexOf(ReadThroughRuns(scan.device, r)), row[6]);
                EXPECT_FALSE(reused);
            } else if (deleted) {
                // icat gave back one cluster only: the rest is another file's now.
                EXPECT_TRUE(reused);
                ++overwritten;
            }
        }
        EXPECT_GE(files, 60u);
        EXPECT_GE(whole, files - 4);
        EXPECT_EQ(overwritten, 4u);
    }
}

// Folders, live and deleted, are there too; the files of the deleted folder count as deleted.
TEST(ExFatScanTest, FoldersAndTimesAsFlsListsThem) {
    ExFatScan scan(LoadImage("card"));
    ASSERT_FALSE(scan.candidates.empty());
    ResultTreePtr root = OpenTree(scan, scan.candidates.front());
    ASSERT_NE(root, nullptr);
    std::multimap<std::string, CNode*> tree;
    CollectPaths(root.get(), "", tree);
    size_t folders = 0;
    for (const auto& row : ReadRows("card.oracle/fls.txt", 0)) {
        ASSERT_GE(row.size(), 3u);
        if (row[1].find('$') != std::string::npos || row[1].find("(Volume Label Entry)") != std::string::npos) continue;
        const bool deleted = row[0].find(" * ") != std::string::npos;
        CNode* node = Find(tree, row[1], deleted);
        ASSERT_NE(node, nullptr) << row[1];
        iFileInformation& r = *node->GetRecord();
        if (row[0].rfind("d/d", 0) == 0) {
            ++folders;
            EXPECT_NE(r.GetAttributes() & iFileInformation::kAttrFolder, 0) << row[1];
        }
        // Modified times as fls shows them in UTC, which leaves out the 10 ms steps: an odd
        // second is one second more than fls says.
        uint64_t t = 0;
        r.GetLastWriteTime(&t);
        struct tm tm {};
        ASSERT_NE(strptime(row[2].substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr);
        const int64_t listed = int64_t(timegm(&tm));
        const int64_t ours = int64_t(t / 10000000ull) - 11644473600ll;
        EXPECT_TRUE(ours == listed || ours == listed + 1) << row[1] << " " << ours - listed;
    }
    EXPECT_GE(folders, 6u);
    CNode* gone = Find(tree, "DCIM/102CANON/IMG_0201.JPG", true);
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(IsDeleted(*gone->GetParent()->GetRecord()));
}

// Recovery writes the tree with its folders and names as they are: accents, dashes, a
// character outside the BMP and a name of 255 characters, the extension's case kept.
TEST(ExFatScanTest, RecoveryWritesFoldersAndNamesAsTheyAre) {
    ExFatScan scan(LoadImage("card"));
    ASSERT_FALSE(scan.candidates.empty());
    ResultTreePtr root = OpenTree(scan, scan.candidates.front());
    ASSERT_NE(root, nullptr);
    CheckAll(root.get());
    recover_test::ScratchFolder dir;
    std::string output;
    ASSERT_EQ(RecoverFolderToFolder(nullptr, &scan.device, root.get(), dir.Path().string(), output), 1);
    size_t checked = 0;
    for (const auto& row : ReadRows("card.oracle/written.tsv", 1)) {
        ASSERT_GE(row.size(), 4u);
        if (row[3] != "0") continue;
        SCOPED_TRACE(row[0]);
        // Each name as it is, cut to the target's 255 bytes where it is longer.
        std::filesystem::path file = output;
        for (size_t start = 0; start <= row[0].size();) {
            size_t slash = row[0].find('/', start);
            if (slash == std::string::npos) slash = row[0].size();
            file /= SafeFileName(row[0].substr(start, slash - start));
            start = slash + 1;
        }
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(testsha::HexOfFile(file.string()), row[2]);
        ++checked;
    }
    EXPECT_GE(checked, 40u);
}

// After a quick format the old folders come back from the data area with their names and
// files: at least 95% of the photos that were live before the format, byte for byte, under
// their old names. The camera's folders keep their names (their entry sets lie in the old
// DCIM folder's cluster); the folders whose entries were in the old root cannot.
TEST(ExFatScanTest, QuickFormattedCardGivesBackItsPhotosWithTheirNames) {
    ExFatScan scan(LoadImage("reformatted"));
    CExFATSearchedPartitionInfo* found = scan.At(0);
    ASSERT_NE(found, nullptr);
    ResultTreePtr root = OpenTree(scan, found);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetVolumeName(), "NEW_CARD");
    // By name: the digests of what the tree gives back.
    std::multimap<std::string, std::string> given;
    std::set<std::string> folders;
    std::multimap<std::string, CNode*> tree;
    CollectPaths(root.get(), "", tree);
    for (const auto& [path, node] : tree) {
        iFileInformation& r = *node->GetRecord();
        if ((r.GetAttributes() & iFileInformation::kAttrFolder) != 0) {
            folders.insert(r.GetName());
            continue;
        }
        given.emplace(r.GetName(), testsha::HexOf(ReadThroughRuns(scan.device, r)));
    }
    EXPECT_EQ(folders.count("100CANON"), 1u);
    EXPECT_EQ(folders.count("101CANON"), 1u);
    size_t photos = 0, back = 0;
    std::string missing;
    for (const auto& row : ReadRows("reformatted.oracle/written.tsv", 1)) {
        ASSERT_GE(row.size(), 4u);
        const std::string& path = row[0];
        if (row[3] != "0" || (path.find(".JPG") == std::string::npos && path.find(".jpg") == std::string::npos)) continue;
        ++photos;
        const size_t slash = path.rfind('/');
        const auto range = given.equal_range(path.substr(slash == std::string::npos ? 0 : slash + 1));
        bool same = false;
        for (auto it = range.first; it != range.second; ++it) same = same || it->second == row[2];
        if (same) ++back;
        else missing += path + "\n";
    }
    EXPECT_GE(photos, 40u);
    EXPECT_GE(back * 100, photos * 95) << back << " of " << photos << "; not given back:\n" << missing;
}
