// Opening candidates into trees: routing to the carved-files tree or to a controller, and the
// carved-files tree of real carving scans of disk images that hold the fixture files.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/model/TestRecord.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/RawFileTypeRegistry.h"
#include "engine/raw/RawTestFiles.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/FakePanel.h"
#include "support/MemoryImageDevice.h"
#include "support/RecordingController.h"
#include "support/CarvingScan.h"
#include "support/ScanStateReset.h"

namespace {

using Tree = ResultTreePtr;

// A controller that opens the file systems it is told to support into a tree of its own.
class OpeningController : public RecordingController {
public:
    // kinds_ lists the file-system kinds this controller accepts; an empty list makes it reject
    // every kind, so a last controller built that way records what fell through all the others.
    OpeningController(std::vector<int> kinds, std::string name) : kinds_(std::move(kinds)), name_(std::move(name)) {}
    // Every question is recorded before the answer, so tests can see which controllers were asked
    // and in what order.
    bool SupportsFileSystem(int kind) override {
        asked.push_back(kind);
        for (int k : kinds_)
            if (k == kind) return true;
        return false;
    }
    void SetProgressStep(uint64_t step) override { steps.push_back(step); }
    // The candidate, device and panel are recorded first, so a controller that yields nothing
    // still shows it was called. The root it builds carries the controller's name and the
    // candidate's file-system type, which tells the tests which controller built a tree.
    CRootNode* OpenPartition(CSearchedPartitionInfo* candidate, IDevice* device, iSearch* panel) override {
        opened.push_back(candidate);
        deviceSeen = device;
        panelSeen = panel;
        if (yieldNothing) return nullptr;
        CRootNode* root = AllocateRootNode();
        root->SetVolumeName(name_.c_str());
        root->SetFileSystemType(int32_t(candidate->m_nFileSystemType));
        return root;
    }

    std::vector<int> asked;
    std::vector<uint64_t> steps;
    std::vector<CSearchedPartitionInfo*> opened;
    IDevice* deviceSeen = nullptr;
    iSearch* panelSeen = nullptr;
    bool yieldNothing = false;

private:
    std::vector<int> kinds_;
    std::string name_;
};

// Only the file-system type is set, as that alone decides where a candidate is routed.
CSearchedPartitionInfo Candidate(uint32_t fileSystem) {
    CSearchedPartitionInfo c;
    c.m_nFileSystemType = fileSystem;
    return c;
}

class OpenSearchedPartitionTest : public ::testing::Test {
protected:
    // The scan state is reset with 512 before each test, because db is the shared CDataBase
    // singleton and the carved-tree test writes m_nScanBlocks into it.
    void SetUp() override { ResetScanState(512); }
    CDataBase* db = CDataBase::GetInstance();
};

// The controllers are asked in the order they were added. Kind 4 is refused by fat, accepted by
// ntfs, and never reaches raw.
TEST_F(OpenSearchedPartitionTest, FileSystemsGoToTheFirstControllerThatSupportsThem) {
    MemoryImageDevice device(std::vector<uint8_t>(512 * 10), 512);
    OpeningController fat({1, 2, 3}, "FAT"), ntfs({4}, "NTFS"), raw({}, "RAW");
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.AddController(&fat);
    machine.AddController(&ntfs);
    machine.AddController(&raw);
    FakePanel panel;

    CSearchedPartitionInfo ntfsCandidate = Candidate(4);
    Tree ntfsTree(machine.OpenSearchedPartition(&ntfsCandidate, &panel, 77));
    ASSERT_TRUE(ntfsTree);
    EXPECT_STREQ(ntfsTree->GetVolumeName(), "NTFS");
    EXPECT_EQ(ntfs.opened, (std::vector<CSearchedPartitionInfo*>{&ntfsCandidate}));
    EXPECT_EQ(ntfs.steps, (std::vector<uint64_t>{77}));  // the step is given before opening
    EXPECT_EQ(ntfs.deviceSeen, &device);
    EXPECT_EQ(ntfs.panelSeen, &panel);
    EXPECT_EQ(raw.asked.size(), 0u);  // not asked once NTFS accepted
    EXPECT_EQ(machine.GetLastPartitionTree(), ntfsTree.get());
    EXPECT_EQ(machine.GetProgressStep(), 77u);

    // Kind 2 is taken by fat, the first controller, so ntfs still holds its single step and single
    // opened candidate from before.
    CSearchedPartitionInfo fatCandidate = Candidate(2);
    Tree fatTree(machine.OpenSearchedPartition(&fatCandidate, nullptr, 5));
    ASSERT_TRUE(fatTree);
    EXPECT_STREQ(fatTree->GetVolumeName(), "FAT");
    EXPECT_EQ(fat.panelSeen, nullptr);
    EXPECT_TRUE(ntfs.steps.size() == 1 && ntfs.opened.size() == 1);
    EXPECT_EQ(machine.GetLastPartitionTree(), fatTree.get());

    // No controller accepts kinds 0, 5, 6 or 7, so each reaches raw, the last one, and the result
    // is null.
    for (uint32_t unsupported : {0u, 5u, 6u, 7u}) {
        CSearchedPartitionInfo other = Candidate(unsupported);
        EXPECT_EQ(machine.OpenSearchedPartition(&other, &panel, 1), nullptr);
    }
    EXPECT_EQ(raw.asked, (std::vector<int>{0, 5, 6, 7}));
    EXPECT_EQ(machine.OpenSearchedPartition(nullptr, &panel, 1), nullptr);
}

// Kind 2 finds no controller that accepts it; ntfs is asked but refuses, so it opens nothing.
TEST_F(OpenSearchedPartitionTest, WithoutAFatControllerAFatCandidateOpensToNothing) {
    // A disk of 4096-byte sectors: the page adds no FAT controller.
    OpeningController ntfs({4}, "NTFS"), raw({}, "RAW");
    CSearchMachine machine;
    machine.AddController(&ntfs);
    machine.AddController(&raw);
    CSearchedPartitionInfo fat = Candidate(2);
    EXPECT_EQ(machine.OpenSearchedPartition(&fat, nullptr, 0), nullptr);
    EXPECT_TRUE(ntfs.opened.empty());
}

// A controller that accepts the kind but returns no root makes the whole call return null.
TEST_F(OpenSearchedPartitionTest, AControllerThatYieldsNoTreeOpensToNothing) {
    OpeningController ntfs({4}, "NTFS");
    ntfs.yieldNothing = true;
    CSearchMachine machine;
    machine.AddController(&ntfs);
    CSearchedPartitionInfo candidate = Candidate(4);
    EXPECT_EQ(machine.OpenSearchedPartition(&candidate, nullptr, 0), nullptr);
    EXPECT_EQ(ntfs.opened.size(), 1u);
}

// Kind 8 goes to the carved-files tree even though greedy would accept it: no controller is asked
// or given a step. The one hit, of type 25, becomes File001.GIF.
TEST_F(OpenSearchedPartitionTest, TheCarvedPartitionNeverReachesAController) {
    OpeningController greedy({1, 2, 3, 4, 8}, "greedy");
    CRawFileInfoList hits;
    CRawFileInfo hit;
    hit.m_nFirstSector = 10;
    hit.m_nSize = 100;
    hit.m_nTypeId = 25;
    hits.Add(hit);
    CSearchMachine machine;
    machine.AddController(&greedy);
    machine.SetRawFileInfoList(&hits);
    FakePanel panel;
    db->m_nScanBlocks = 10;

    CSearchedPartitionInfo carved = Candidate(8);
    Tree tree(machine.OpenSearchedPartition(&carved, &panel, 2));
    ASSERT_TRUE(tree);
    EXPECT_TRUE(greedy.asked.empty());
    EXPECT_TRUE(greedy.steps.empty());
    EXPECT_EQ(NameOf(tree.get()), "All RAW Files");
    EXPECT_EQ(ChildNames(tree->GetFirstChild()), "File001.GIF");
    // With step 2 and m_nScanBlocks at 10, the progress base becomes 2.0 and the panel gets one
    // report, of 12.
    EXPECT_EQ(db->m_fProgressBase.load(), 2.0f);
    EXPECT_EQ(panel.progress, (std::vector<uint64_t>{12}));
    // The carved tree is remembered apart from partition trees, and the partition tree stays null
    // because no controller opened anything.
    EXPECT_EQ(machine.GetLastCarvedTree(), tree.get());
    EXPECT_EQ(machine.GetLastPartitionTree(), nullptr);

    // No panel: the same tree, nothing reported.
    Tree quiet(machine.OpenSearchedPartition(&carved, nullptr, 2));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(ChildNames(quiet->GetFirstChild()), "File001.GIF");
    EXPECT_EQ(machine.GetLastCarvedTree(), quiet.get());
}

// With no hit list, the carved root is still built, named "All RAW Files", with no children.
TEST_F(OpenSearchedPartitionTest, WithoutAHitListTheCarvedPartitionOpensEmpty) {
    CSearchMachine machine;
    CSearchedPartitionInfo carved = Candidate(8);
    Tree tree(machine.OpenSearchedPartition(&carved, nullptr, 0));
    ASSERT_TRUE(tree);
    EXPECT_EQ(NameOf(tree.get()), "All RAW Files");
    EXPECT_EQ(tree->GetFirstChild(), nullptr);
}

// Real carving scans: fixture files back to back at sector starts in a zero-filled image,
// scanned by the search machine with the carving controller, then opened as the carved
// partition.
class CarvedTreeScanTest : public OpenSearchedPartitionTest {
protected:
    // Where a fixture was placed: its first sector in the image and its byte size.
    struct Placed {
        rawtest::Fixture fixture;
        uint64_t sector = 0;
        uint64_t size = 0;
    };

    // The image is always a whole number of sectors, so its size divided by 512 is the next file's
    // first sector.
    void Place(const rawtest::Fixture& fixture) {
        const std::vector<uint8_t> bytes = rawtest::ReadFixture(fixture.name);
        ASSERT_EQ(bytes.size(), fixture.size) << fixture.name;
        placed.push_back({fixture, image.size() / 512, bytes.size()});
        image.insert(image.end(), bytes.begin(), bytes.end());
        // For example, a 700-byte file at sector 3 brings the image to 2236 bytes, which rounds up
        // to 2560, plus one zero sector makes 3072, so the next file starts at sector 6.
        image.resize((image.size() + 511) / 512 * 512 + 512, 0);  // a zero sector between files
    }

    // Ten zero sectors are added after the last file before the carving scan fills hits; the
    // result is opened as a kind-8 candidate with no panel and step 0.
    Tree ScanAndOpen() {
        image.resize(image.size() + 512 * 10, 0);
        MemoryImageDevice device(image, 512);
        CarvingScan scan(device, hits);
        EXPECT_EQ(scan.Run(), 1);
        CSearchedPartitionInfo carved = Candidate(8);
        return Tree(scan.Machine().OpenSearchedPartition(&carved, nullptr, 0));
    }

    // The image starts with three zero sectors, so the first file is placed at sector 3.
    std::vector<uint8_t> image = std::vector<uint8_t>(512 * 3, 0);
    std::vector<Placed> placed;
    CRawFileInfoList hits;
};

// The number is padded to three digits and followed by the type's name from RawTypeNameTable; for
// example, number 1 of type 25 gives File001.GIF.
std::string FileName(uint32_t number, uint32_t type) {
    char name[32];
    std::snprintf(name, sizeof name, "File%03u.%s", number, RawTypeNameTable[type]);
    return name;
}

TEST_F(CarvedTreeScanTest, EveryFixtureFileHasItsPlaceAndName) {
    for (const rawtest::Fixture& f : rawtest::Manifest()) Place(f);
    Tree root = ScanAndOpen();
    ASSERT_TRUE(root);
    EXPECT_EQ(NameOf(root.get()), "All RAW Files");

    // The expected tree: per type, the files in the order the scan found them (sector order).
    std::map<uint32_t, std::vector<Placed>> byType;
    std::vector<uint32_t> typeOrder;  // by first file
    size_t expectedHits = 0;
    for (const Placed& p : placed) {
        // Fixtures of type 0 are expected to yield no hit, so they appear neither in the count nor
        // in the tree.
        if (p.fixture.type == 0) continue;
        ++expectedHits;
        if (byType[p.fixture.type].empty()) typeOrder.push_back(p.fixture.type);
        byType[p.fixture.type].push_back(p);
    }
    ASSERT_EQ(hits.GetCount(), expectedHits);
    ASSERT_GE(typeOrder.size(), 6u);  // BMP, CUR, GIF, ICO, both JPEG types, PNG

    std::string folders;
    // The root lists type folders in reverse of the order the scan first met each type.
    for (auto t = typeOrder.rbegin(); t != typeOrder.rend(); ++t)
        folders += (folders.empty() ? "" : ",") + std::string(RawTypeCaptionTable[*t]);
    EXPECT_EQ(ChildNames(root.get()), folders);

    // t counts down through typeOrder so that each folder is matched with its type in the reversed
    // order.
    size_t t = typeOrder.size();
    for (CNode* folder = root->GetFirstChild(); folder != nullptr; folder = folder->GetNextSibling()) {
        const uint32_t type = typeOrder[--t];
        const std::vector<Placed>& files = byType[type];
        SCOPED_TRACE(RawTypeCaptionTable[type]);
        EXPECT_EQ(folder->GetRecord()->GetAttributes(), iFileInformation::kAttrFolder);
        // Files in a folder run from the highest number down, so number starts at the count; file
        // n is the n-th file of its type in sector order.
        uint32_t number = uint32_t(files.size());
        for (CNode* file = folder->GetFirstChild(); file != nullptr; file = file->GetNextSibling(), --number) {
            ASSERT_GE(number, 1u);
            const Placed& p = files[number - 1];
            SCOPED_TRACE(p.fixture.name);
            iFileInformation* record = file->GetRecord();
            EXPECT_EQ(NameOf(file), FileName(number, type));
            EXPECT_EQ(record->GetSize(), p.fixture.hitSize);
            EXPECT_EQ(record->GetAttributes(), iFileInformation::kAttrArchive);
            std::unique_ptr<IDataRunList> runs = record->GetDataRuns();
            ASSERT_TRUE(runs);
            ASSERT_EQ(runs->Extents().size(), 1u);
            EXPECT_EQ(runs->Extents()[0].start, int64_t(p.sector));
            // The run covers the hit size rounded up to whole sectors; for example, 700 bytes
            // takes 2 sectors.
            EXPECT_EQ(runs->Extents()[0].length, (p.fixture.hitSize + 511) / 512);
        }
        // Reaching 0 shows the folder held exactly as many files as were placed of its type.
        EXPECT_EQ(number, 0u);
    }
}

// Only this GIF is placed, so placed[number - 1] is file number's placement. The 742 files are
// split into folders of 300, listed highest first: 601-742, 301-600, 1-300.
TEST_F(CarvedTreeScanTest, SevenHundredFortyTwoPicturesOfOneTypeAreGroupedBy300) {
    rawtest::Fixture gif;
    for (const rawtest::Fixture& f : rawtest::Manifest())
        if (f.name == "doc_right.gif") gif = f;
    ASSERT_EQ(gif.type, 25u);
    for (int i = 0; i < 742; ++i) Place(gif);
    Tree root = ScanAndOpen();
    ASSERT_TRUE(root);
    ASSERT_EQ(hits.GetCount(), 742u);

    EXPECT_EQ(ChildNames(root.get()), "GIF (Graphic Interchange Format)");
    CNode* type = root->GetFirstChild();
    EXPECT_EQ(ChildNames(type), "601-742,301-600,1-300");
    // number counts down across all the group folders together, so each group continues where the
    // one before stopped.
    uint32_t number = 742;
    for (CNode* group = type->GetFirstChild(); group != nullptr; group = group->GetNextSibling()) {
        EXPECT_EQ(group->GetRecord()->GetStatusFlags(), iFileInformation::kStatusGroupingFolder);
        for (CNode* file = group->GetFirstChild(); file != nullptr; file = file->GetNextSibling(), --number) {
            ASSERT_EQ(NameOf(file), FileName(number, 25));
            std::unique_ptr<IDataRunList> runs = file->GetRecord()->GetDataRuns();
            ASSERT_TRUE(runs);
            EXPECT_EQ(runs->Extents()[0].start, int64_t(placed[number - 1].sector));
        }
    }
    EXPECT_EQ(number, 0u);
}

}  // namespace
