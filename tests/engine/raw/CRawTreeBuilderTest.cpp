// The carved-files tree built from hit lists made up in the test; the tree of a real scan is
// tested with the search machine (tests/engine/search/OpenSearchedPartitionTest.cpp).
#include "engine/raw/CRawTreeBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/model/TestRecord.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/RawFileTypeRegistry.h"
#include "support/FakePanel.h"

namespace {

using Extents = std::vector<DataRunExtent>;

using Tree = ResultTreePtr;

// Adds counters on top of FakePanel: NotifyTreeBuild returns how many times it has been called so
// far, and PumpMessages counts calls, so tests can check one notification per build and one pump
// per hit.
class TreePanel : public FakePanel {
public:
    int NotifyTreeBuild() override { return ++notified; }
    void PumpMessages() override { ++pumps; }
    int notified = 0;
    int pumps = 0;
};

// Copies the record's data runs into a plain vector so tests can compare them with ==; a record
// that gives no run list yields an empty vector instead of failing.
Extents ExtentsOf(CNode* node) {
    std::unique_ptr<IDataRunList> runs = node->GetRecord()->GetDataRuns();
    if (!runs) return {};
    return Extents(runs->Extents().begin(), runs->Extents().end());
}

// Walks the direct children in sibling order and returns the first whose name matches, or nullptr;
// callers pass the result straight on, so a missing name shows up as a crash or a failed ASSERT in
// the helper.
CNode* ChildNamed(CNode* parent, const std::string& name) {
    for (CNode* c = parent->GetFirstChild(); c != nullptr; c = c->GetNextSibling())
        if (NameOf(c) == name) return c;
    return nullptr;
}

// The names "File<last>" down to "File<first>" with the extension, newest first.
std::string FileNames(uint32_t first, uint32_t last, const char* extension) {
    std::string out;
    // Counts down so the string matches the tree's newest-first order: FileNames(1, 3, "BMP")
    // gives "File003.BMP,File002.BMP,File001.BMP"; %03u pads to three digits only, so 1000 prints
    // as four.
    for (uint32_t i = last; i >= first; --i) {
        char name[32];
        std::snprintf(name, sizeof name, "File%03u.%s", i, extension);
        if (!out.empty()) out += ",";
        out += name;
    }
    return out;
}

// Every folder the builder makes (root, type caption, numbered group) has this shape: raw kind,
// folder attribute, grouping-folder status and the single extent {-1, 0}. An ASSERT failure here
// leaves only this helper.
void ExpectGroupingFolder(CNode* node) {
    iFileInformation* record = node->GetRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetKind(), iFileInformation::kRaw);
    EXPECT_EQ(record->GetAttributes(), iFileInformation::kAttrFolder);
    EXPECT_EQ(record->GetStatusFlags(), iFileInformation::kStatusGroupingFolder);
    EXPECT_EQ(ExtentsOf(node), (Extents{{-1, 0}}));
}

class RawTreeBuilderTest : public ::testing::Test {
protected:
    // The database is a single shared instance, so the two fields the builder reads for progress
    // are zeroed before each test.
    void SetUp() override {
        db->m_fProgressBase = 0;
        db->m_nScanBlocks = 0;
    }

    // Adds `count` hits of a type, one sector apart from `firstSector` on.
    void AddHits(uint32_t type, uint32_t count, uint64_t firstSector = 100, uint64_t size = 1000) {
        for (uint32_t i = 0; i < count; ++i) {
            CRawFileInfo hit;
            // Each hit starts two sectors after the one before: with firstSector 100 and count 3
            // the hits sit at 100, 102 and 104.
            hit.m_nFirstSector = firstSector + i * 2;
            hit.m_nSize = size;
            hit.m_nTypeId = type;
            hits.Add(hit);
        }
    }

    // The root is wrapped in a Tree so it is freed at the end of each test; a null panel means the
    // build reports no progress.
    Tree Build(iSearch* panel = nullptr) {
        CRawTreeBuilder builder;
        return Tree(builder.BuildRawTree(hits.GetIterator(), panel));
    }

    CDataBase* db = CDataBase::GetInstance();
    CRawFileInfoList hits;
};

TEST_F(RawTreeBuilderTest, AnEmptyHitListGivesTheRootAlone) {
    Tree root = Build();
    ASSERT_TRUE(root);
    EXPECT_EQ(NameOf(root.get()), "All RAW Files");
    ExpectGroupingFolder(root.get());
    EXPECT_EQ(root->GetFirstChild(), nullptr);
    EXPECT_EQ(root->GetFileSystemType(), 8);
    // Seeded with 9 so the checks prove GetPosition writes both values.
    uint64_t start = 9;
    int32_t spc = 9;
    root->GetPosition(&start, &spc);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(spc, 1);
}

TEST_F(RawTreeBuilderTest, FilesAreNamedPerTypeUnderTheTypesCaption) {
    // Types 29 and 30 share the JPG extension but have different captions, so each type numbers
    // its own files. Extents round the size up to whole 512-byte sectors: 513 bytes at sector 100
    // gives {100, 2}, while 512 and 1 byte each give one sector.
    AddHits(29, 1, 100, 513);
    AddHits(30, 1, 300, 1);
    AddHits(29, 1, 500, 512);
    Tree root = Build();

    EXPECT_EQ(ChildNames(root.get()), "JPG (JPG photo),JPG (JPG picture)");
    CNode* picture = ChildNamed(root.get(), "JPG (JPG picture)");
    CNode* photo = ChildNamed(root.get(), "JPG (JPG photo)");
    ExpectGroupingFolder(picture);
    ExpectGroupingFolder(photo);
    EXPECT_EQ(ChildNames(picture), "File002.JPG,File001.JPG");
    EXPECT_EQ(ChildNames(photo), "File001.JPG");

    CNode* first = ChildNamed(picture, "File001.JPG");
    iFileInformation* record = first->GetRecord();
    EXPECT_EQ(record->GetAttributes(), iFileInformation::kAttrArchive);
    EXPECT_EQ(record->GetStatusFlags(), 0);
    EXPECT_EQ(record->GetSize(), 513u);
    EXPECT_EQ(record->GetCategoryCode(), 1022);
    EXPECT_STREQ(record->GetExtension(), ".JPG");
    EXPECT_EQ(ExtentsOf(first), (Extents{{100, 2}}));
    EXPECT_EQ(ExtentsOf(ChildNamed(picture, "File002.JPG")), (Extents{{500, 1}}));
    EXPECT_EQ(ExtentsOf(ChildNamed(photo, "File001.JPG")), (Extents{{300, 1}}));
    // Carved files inherit the carved partition's position and kind.
    uint64_t start = 9;
    int32_t spc = 9;
    first->GetPosition(&start, &spc);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(spc, 1);
    EXPECT_EQ(first->GetFileSystemType(), 8);
}

TEST_F(RawTreeBuilderTest, HitsWithoutSizeOrKnownTypeAreLeftOut) {
    // These hits are rejected for size 0, type 0 and an id one past the last type. With a progress
    // base of 40 over four hits, each hit moves progress by 10 whether or not it is listed.
    AddHits(45, 1, 100, 0);   // size 0
    AddHits(0, 1, 200);       // type 0
    AddHits(kRawTypeCount, 1, 300);  // past the last id
    AddHits(45, 1, 400);
    TreePanel panel;
    db->m_fProgressBase = 40;
    Tree root = Build(&panel);
    EXPECT_EQ(ChildNames(root.get()), "PNG (Portable Multiple-Image Network Graphics)");
    EXPECT_EQ(ChildNames(root->GetFirstChild()), "File001.PNG");
    // The hits left out still move the progress.
    EXPECT_EQ(panel.progress, (std::vector<uint64_t>{10, 20, 30, 40}));
}

TEST_F(RawTreeBuilderTest, ProgressGoesFromTheScanBlocksOverTheGivenShare) {
    AddHits(8, 4);
    // Worked numbers: 200 spread over 4 hits is 50 per hit, added to the 1000 scan blocks, giving
    // 1050, 1100, 1150 and 1200.
    db->m_nScanBlocks = 1000;
    db->m_fProgressBase = 200;
    TreePanel panel;
    Tree root = Build(&panel);
    EXPECT_EQ(panel.progress, (std::vector<uint64_t>{1050, 1100, 1150, 1200}));
    EXPECT_EQ(panel.pumps, 4);
    EXPECT_EQ(panel.notified, 1);
    EXPECT_EQ(db->m_nItemsListed.load(), 4u);
    EXPECT_FLOAT_EQ(db->m_fProgressPerItem.load(), 50.0f);
}

TEST_F(RawTreeBuilderTest, WithoutAPanelNothingIsReported) {
    AddHits(8, 4);
    db->m_fProgressBase = 200;
    // The build resets the listed-item count from 7 to 0 and leaves the per-item share at 0 when
    // no panel is given.
    db->m_nItemsListed = 7;
    Tree root = Build(nullptr);
    EXPECT_EQ(ChildNames(root->GetFirstChild()), FileNames(1, 4, "BMP"));
    EXPECT_EQ(db->m_nItemsListed.load(), 0u);
    EXPECT_EQ(db->m_fProgressPerItem.load(), 0.0f);
}

TEST_F(RawTreeBuilderTest, TheThousandthFileHasFourDigits) {
    AddHits(29, 1000);
    Tree root = Build();
    // With 1000 hits the type folder is split into groups, so the chain is root, type, newest
    // group ("901-1000"), newest file.
    CNode* newest = root->GetFirstChild()->GetFirstChild()->GetFirstChild();
    EXPECT_EQ(NameOf(newest), "File1000.JPG");
}

struct GroupCase {
    uint32_t files;
    // Group folder names newest first, such as "301-600"; an empty list means the files sit
    // directly under the type folder.
    std::vector<std::string> groups;  // newest first; empty for none
};

class RawTreeGroupTest : public RawTreeBuilderTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(RawTreeGroupTest, TypesWithMoreThan300FilesAreGroupedBy300) {
    const GroupCase& c = GetParam();
    AddHits(45, c.files);
    AddHits(8, 2);  // another type stays as it is
    Tree root = Build();

    EXPECT_EQ(ChildNames(root.get()), "BMP (bitmap image),PNG (Portable Multiple-Image Network Graphics)");
    EXPECT_EQ(ChildNames(ChildNamed(root.get(), "BMP (bitmap image)")), "File002.BMP,File001.BMP");
    CNode* type = ChildNamed(root.get(), "PNG (Portable Multiple-Image Network Graphics)");
    ExpectGroupingFolder(type);
    if (c.groups.empty()) {
        EXPECT_EQ(ChildNames(type), FileNames(1, c.files, "PNG"));
        return;
    }
    std::string names;
    for (const std::string& g : c.groups) names += (names.empty() ? "" : ",") + g;
    EXPECT_EQ(ChildNames(type), names);
    for (CNode* group = type->GetFirstChild(); group != nullptr; group = group->GetNextSibling()) {
        SCOPED_TRACE(NameOf(group));
        ExpectGroupingFolder(group);
        unsigned first = 0, last = 0;
        // Each group's range is read back from its own name to build the expected file list, so
        // every group must hold exactly the files its name claims.
        ASSERT_EQ(std::sscanf(NameOf(group).c_str(), "%u-%u", &first, &last), 2);
        EXPECT_EQ(ChildNames(group), FileNames(first, last, "PNG"));
        EXPECT_EQ(group->GetRecord()->GetCategoryCode(), 1027);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RawTreeGroupTest,
    ::testing::Values(GroupCase{299, {}},
                      // An exact multiple of 300 ends without an empty group.
                      GroupCase{300, {"1-300"}},
                      GroupCase{301, {"301-301", "1-300"}},
                      GroupCase{600, {"301-600", "1-300"}},
                      GroupCase{601, {"601-601", "301-600", "1-300"}},
                      GroupCase{742, {"601-742", "301-600", "1-300"}},
                      GroupCase{900, {"601-900", "301-600", "1-300"}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::to_string(info.param.files); });

TEST_F(RawTreeBuilderTest, TheTreeIsDisposedOfWithItsRecords) {
    AddHits(29, 650);
    CRawTreeBuilder builder;
    // Kept as a raw pointer rather than a Tree because DeleteTreeWithTempFiles frees it; wrapping
    // it as well would free it twice.
    CRootNode* root = builder.BuildRawTree(hits.GetIterator(), nullptr);
    std::vector<CNode*> nodes;
    CollectTreeNodes(root, nodes);
    // 650 hits make the groups 601-650, 301-600 and 1-300, so 1 + 1 + 3 + 650 = 655 nodes.
    EXPECT_EQ(nodes.size(), 1u + 1 + 3 + 650);  // root, type, three groups, files
    DeleteTreeWithTempFiles(root);  // ASan checks that every node and record is freed once
}

}  // namespace
