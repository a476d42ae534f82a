/*
 * Tests for saving and loading the node-tree section, using a scan-state file in a scratch folder.
 * Trees of carved, FAT and NTFS records under a result root are written with SaveNodeTree. Their
 * payload is then compared with bytes built by hand, or the tree is loaded with LoadNodeTree and
 * compared by shape and by every record's saved bytes. The expected payloads show the layout: a
 * marker 1, then the root's own bytes and its record's kind tag. After that each node is a marker
 * 0 plus its record, and 0xFFFFFFFF closes each child list.
 */
#include "engine/state/NodeTreeSection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineSectionFile.h"
#include "engine/fat/CFATFileAttribute.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/model/CRootNode.h"
#include "engine/model/iCallback.h"
#include "engine/model/root_node_info.h"
#include "engine/ntfs/CNTFSFileProperties.h"
#include "engine/raw/CRawFileInfo.h"
#include "support/MemoryStream.h"

namespace {

using scanstate_test::Bytes;

// Builds a carved-file record with the found hit it came from, and the caller owns it. The
// nested-tree test reads the default size 4096 back from a loaded carved file.
std::unique_ptr<CRawFileInformation> RawRecord(const std::string& name, uint16_t attributes, uint64_t firstSector = 100,
                                               uint64_t size = 4096) {
    std::unique_ptr<CRawFileInformation> record(CreateRawFileInformation());
    record->AssignName(name.c_str());
    CRawFileInfo hit;
    hit.m_nFirstSector = firstSector;
    hit.m_nSize = size;
    record->SetFoundFile(hit);
    record->SetAttributes(attributes);
    return record;
}

// With `asRoot` the node comes from AllocateRootNode, reports IsRoot and shows as "R:" in Shape.
// AddChild puts the new node first in the child list, so siblings added in turn end up in reverse
// order.
CNode* AddNode(CNode* parent, std::unique_ptr<iFileInformation> record, bool asRoot = false) {
    CNode* node = asRoot ? AllocateRootNode() : CreateNode();
    node->SetRecord(std::move(record));
    parent->AddChild(node);
    return node;
}

CNode* AddFile(CNode* parent, const std::string& name, uint64_t firstSector = 100) {
    return AddNode(parent, RawRecord(name, iFileInformation::kAttrArchive, firstSector));
}

CNode* AddFolder(CNode* parent, const std::string& name) {
    return AddNode(parent, RawRecord(name, iFileInformation::kAttrFolder));
}

// Every FAT record gets start 63, 4 sectors per cluster and fixed times, so a loaded FAT node can
// be checked against those values.
std::unique_ptr<CFATFileAttribute> FatRecord(const std::string& name, uint16_t attributes, uint64_t size = 0) {
    auto record = std::make_unique<CFATFileAttribute>();
    record->SetName(name.c_str());
    record->SetAttributes(attributes);
    record->SetSize(size);
    record->SetPosition(63, 4);
    record->SetTimes(132000000000000000ull, 132000000100000000ull, 132000000200000000ull);
    return record;
}

// Frees a whole tree with DiscardLoadedTree, so built trees and trees returned by LoadNodeTree are
// both released when a Tree goes out of scope.
struct TreeDeleter {
    void operator()(CRootNode* root) const { DiscardLoadedTree(root); }
};
using Tree = std::unique_ptr<CRootNode, TreeDeleter>;

// A loaded copy of this root comes back without a record.
Tree ResultRoot() {
    Tree root(AllocateRootNode());
    root->SetRecord(std::make_unique<root_node_info>("Result"));
    return root;
}

// Every node as "depth:name" in depth-first child-list order, with the node kind.
void Describe(CNode* node, int depth, std::string& out) {
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        out += std::to_string(depth) + (child->IsRoot() ? "R:" : ":") +
               (child->GetRecord() != nullptr ? child->GetRecord()->GetName() : "<none>") + " ";
        Describe(child, depth + 1, out);
    }
}

std::string Shape(CNode* root) {
    std::string out;
    Describe(root, 0, out);
    return out;
}

// Runs a writer against an in-memory stream and returns the bytes written, so the exact output of
// a root's Save or of SaveFileInformation can be had without the file.
Bytes Captured(const std::function<void(IRSData&)>& write) {
    MemoryStream stream;
    write(stream);
    return stream.bytes;
}

// Every node's record as written, in depth-first child-list order.
void CollectRecords(CNode* node, Bytes& out) {
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        const Bytes record = Captured([&](IRSData& s) { SaveFileInformation(child->GetRecord(), s); });
        out.insert(out.end(), record.begin(), record.end());
        CollectRecords(child, out);
    }
}

Bytes AllRecords(CNode* root) {
    Bytes out;
    CollectRecords(root, out);
    return out;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Low byte first: U32(1) is 01 00 00 00, and U32(0xFFFFFFFF) is four bytes of 0xFF.
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes RecordBytes(iFileInformation* record) { return Captured([&](IRSData& s) { SaveFileInformation(record, s); }); }

// Keeps every SetPos value and counts Tick calls. Tick returns the running count, so it never
// returns 0.
class Progress : public iCallback {
public:
    int SetPos(int position) override {
        positions.push_back(position);
        return 1;
    }
    int Begin(const std::string&, int) override { return 1; }
    int Step(int) override { return 1; }
    int End() override { return 1; }
    int Tick() override { return ++ticks; }
    std::vector<int> positions;
    int ticks = 0;
};

class NodeTreeSectionTest : public ::testing::Test {
protected:
    // Writes `root` as the file's only section, requires SaveNodeTree to report 1, and returns
    // that section's payload read back.
    Bytes SavedPayload(CRootNode* root, iCallback* progress = nullptr) {
        file.Write([&](IRSData& out) { EXPECT_EQ(SaveNodeTree(root, out, progress), 1); });
        return file.Payload(GUID_RS_NODE_TREE);
    }

    // Requires the read to end without a stream failure. The Tree is empty when LoadNodeTree gives
    // no tree.
    Tree Load(iCallback* progress = nullptr) {
        Tree loaded;
        EXPECT_EQ(file.Read([&](IRSData& in) { loaded.reset(LoadNodeTree(in, progress)); }), 0);
        return loaded;
    }

    EngineSectionFile file;
};

TEST_F(NodeTreeSectionTest, ChildrenAreWrittenLastFirstAndLoadInTheirOrder) {
    Tree root = ResultRoot();
    CNode* f2 = AddFile(root.get(), "f2.jpg", 200);
    CNode* f1 = AddFile(root.get(), "f1.jpg", 100);  // now first in the child list

    // f2 is written before f1 even though f1 heads the child list. No end marker follows either
    // file, only the one closing the root's list.
    Bytes expected = U32(1);
    Append(expected, Captured([&](IRSData& s) { root->Save(s); }));
    Append(expected, U32(iFileInformation::kRoot));  // the result root's record: its tag alone
    for (CNode* child : {f2, f1}) {
        Append(expected, U32(0));
        Append(expected, RecordBytes(child->GetRecord()));
    }
    Append(expected, U32(0xFFFFFFFF));
    EXPECT_EQ(SavedPayload(root.get()), expected);

    // Loading gives back the original child-list order, f1 before f2, although the bytes hold them
    // the other way round.
    Tree loaded = Load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRecord(), nullptr);  // the page gives a loaded result root its record
    EXPECT_EQ(Shape(loaded.get()), "0:f1.jpg 0:f2.jpg ");
}

TEST_F(NodeTreeSectionTest, AnEmptyFolderIsALoneEndMarker) {
    Tree root = ResultRoot();
    CNode* folder = AddFolder(root.get(), "DCIM");

    // The root's list is closed before the folder's lone end marker. So a folder's children come
    // after its parent's whole list, not right after the folder's record.
    Bytes expected = U32(1);
    Append(expected, Captured([&](IRSData& s) { root->Save(s); }));
    Append(expected, U32(iFileInformation::kRoot));
    Append(expected, U32(0));
    Append(expected, RecordBytes(folder->GetRecord()));
    Append(expected, U32(0xFFFFFFFF));  // the root's children end
    Append(expected, U32(0xFFFFFFFF));  // the folder's: none
    EXPECT_EQ(SavedPayload(root.get()), expected);

    Tree loaded = Load();
    EXPECT_EQ(Shape(loaded.get()), "0:DCIM ");
}

TEST_F(NodeTreeSectionTest, NestedTreesOfEveryKindKeepShapeOrderPositionsAndRecords) {
    Tree root = ResultRoot();
    // A carved-files partition root with type folders, and an NTFS partition root.
    CNode* carved = AddNode(root.get(), RawRecord("All RAW Files", iFileInformation::kAttrFolder), true);
    // This position, 0 and 1, is what the carved files below later report through GetPosition.
    static_cast<CRootNode*>(carved)->SetPosition(0, 1);
    static_cast<CRootNode*>(carved)->SetFileSystemType(8);
    static_cast<CRootNode*>(carved)->SetVolumeName("Carved");
    CNode* jpegs = AddFolder(carved, "JPEG Files");
    for (int i = 0; i < 5; ++i) AddFile(jpegs, "f" + std::to_string(i) + ".jpg", 1000 + i);
    AddFolder(carved, "PNG Files");

    CNode* ntfs = AddNode(root.get(), RawRecord("NTFS volume", iFileInformation::kAttrFolder), true);
    static_cast<CRootNode*>(ntfs)->SetFileSystemType(4);
    static_cast<CRootNode*>(ntfs)->SetPosition(2048, 8);
    auto ntfsFile = std::make_unique<CNTFSFileProperties>();
    ntfsFile->SetName("beach.jpg");
    AddNode(ntfs, std::move(ntfsFile));

    // A FAT partition root with a folder, a deleted photo in it and a file beside it.
    CNode* fat = AddNode(root.get(), FatRecord("FAT volume", iFileInformation::kAttrFolder), true);
    static_cast<CRootNode*>(fat)->SetFileSystemType(3);
    static_cast<CRootNode*>(fat)->SetPosition(63, 4);
    CNode* dcim = AddNode(fat, FatRecord("DCIM", iFileInformation::kAttrFolder));
    auto deleted = FatRecord("holiday.jpg", iFileInformation::kAttrArchive, 123456);
    deleted->SetStatusFlags(1);
    AddNode(dcim, std::move(deleted));
    AddNode(fat, FatRecord("notes.png", iFileInformation::kAttrArchive, 77));

    // A deep chain of folders: saving and loading never recurse.
    CNode* deep = AddFolder(root.get(), "deep0");
    for (int i = 1; i < 2000; ++i) deep = AddFolder(deep, "deep" + std::to_string(i));
    AddFile(deep, "bottom.jpg");

    const std::string shape = Shape(root.get());
    SavedPayload(root.get());
    Tree loaded = Load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(Shape(loaded.get()) == shape);  // thousands of names: no dump of them
    EXPECT_TRUE(AllRecords(loaded.get()) == AllRecords(root.get()));
    EXPECT_NE(shape.find("1:beach.jpg"), std::string::npos);
    // The FAT record reports its name with the extension in capitals, so holiday.jpg appears as
    // holiday.JPG. This shape was taken from the tree before it was saved.
    EXPECT_NE(shape.find("2:holiday.JPG"), std::string::npos) << shape.substr(0, 200);

    // The root's children were added as carved, NTFS, FAT, deep0, so the list runs deep0, FAT,
    // NTFS, carved, and the FAT root is second.
    CNode* loadedFat = loaded->GetFirstChild()->GetNextSibling();
    ASSERT_TRUE(loadedFat->IsRoot());
    EXPECT_EQ(static_cast<CRootNode*>(loadedFat)->GetFileSystemType(), 3);
    // Under the FAT root, notes.png was added last and comes first. So DCIM is second, and its
    // only child is the deleted photo.
    CNode* loadedDeleted = loadedFat->GetFirstChild()->GetNextSibling()->GetFirstChild();
    EXPECT_EQ(loadedDeleted->GetRecord()->GetKind(), iFileInformation::kFat);
    EXPECT_EQ(loadedDeleted->GetRecord()->GetStatusFlags(), 1);
    uint64_t fatStart = 0;
    int32_t fatSpc = 0;
    ASSERT_TRUE(loadedDeleted->GetPosition(&fatStart, &fatSpc));
    EXPECT_EQ(fatStart, 63u);
    EXPECT_EQ(fatSpc, 4);

    CNode* loadedCarved = loadedFat->GetNextSibling()->GetNextSibling();
    ASSERT_TRUE(loadedCarved->IsRoot());
    auto* carvedRoot = static_cast<CRootNode*>(loadedCarved);
    EXPECT_EQ(carvedRoot->GetFileSystemType(), 8);
    EXPECT_STREQ(carvedRoot->GetVolumeName(), "Carved");
    // PNG Files heads the carved root's list, so JPEG Files is second. Its first child is f4.jpg,
    // the last one added, which carries RawRecord's default size.
    CNode* firstJpeg = loadedCarved->GetFirstChild()->GetNextSibling()->GetFirstChild();
    EXPECT_EQ(firstJpeg->GetRecord()->GetSize(), 4096u);
    // Carved files count whole sectors from the disk's start, as their root says; the root
    // keeps the position it was saved with although its record answers 0 and 0.
    uint64_t start = 99;
    int32_t spc = 0;
    ASSERT_TRUE(firstJpeg->GetPosition(&start, &spc));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(spc, 1);
}

TEST_F(NodeTreeSectionTest, ANestedResultRootIsKeptAsAFolderAndARecordlessNodeIsLeftOut) {
    Tree root = ResultRoot();
    AddFile(root.get(), "after.jpg");
    // A node without a record is not written, nor anything below it.
    CNode* bare = CreateNode();
    root->AddChild(bare);
    AddFile(bare, "lost.jpg");
    // A nested result root (as a whole result joined into another) keeps its name and
    // everything below it, its nested partition root included.
    CNode* inner = AddNode(root.get(), std::make_unique<root_node_info>("inner"), true);
    AddFile(inner, "hidden.jpg");
    CNode* partition = AddNode(inner, RawRecord("Found Files(1)", iFileInformation::kAttrFolder), true);
    AddFile(partition, "deep.jpg");
    AddFile(root.get(), "before.jpg");

    SavedPayload(root.get());
    Tree loaded = Load();
    // before.jpg was added last and leads. The recordless node and lost.jpg are gone, while inner
    // and its partition root keep their root mark and their children.
    EXPECT_EQ(Shape(loaded.get()),
              "0:before.jpg 0R:inner 1R:Found Files(1) 2:deep.jpg 1:hidden.jpg 0:after.jpg ");
    CNode* loadedInner = loaded->GetFirstChild()->GetNextSibling();
    // Unlike the top result root, which loads with no record, the nested one comes back with a
    // record that carries the folder attribute.
    EXPECT_NE(loadedInner->GetRecord()->GetAttributes() & iFileInformation::kAttrFolder, 0);
}

TEST_F(NodeTreeSectionTest, ProgressClimbsFromFortyAndTicksPerNode) {
    Tree root = ResultRoot();
    CNode* a = AddFolder(root.get(), "a");
    CNode* b = AddFolder(root.get(), "b");
    // Odd i go under a and even i under b, so there are 10 nodes below the root: a, b and eight
    // subfolders.
    for (int i = 0; i < 8; ++i) AddFolder(i % 2 ? a : b, "sub" + std::to_string(i));
    Progress saving;
    SavedPayload(root.get(), &saving);
    ASSERT_FALSE(saving.positions.empty());
    // Saving ticks once for each of the 10 nodes below the root. Loading ticks the same 10 times
    // but sets no position.
    EXPECT_EQ(saving.positions.front(), 41);
    for (size_t i = 1; i < saving.positions.size(); ++i) EXPECT_GT(saving.positions[i], saving.positions[i - 1]);
    EXPECT_LE(saving.positions.back(), 90);
    EXPECT_EQ(saving.ticks, 10);

    Progress loading;
    Tree loaded = Load(&loading);
    EXPECT_TRUE(loading.positions.empty());
    EXPECT_EQ(loading.ticks, 10);
}

TEST_F(NodeTreeSectionTest, AFirstMarkerOtherThanOneGivesNoTree) {
    // The load gives no tree, yet Load's check shows the read itself ends without a stream
    // failure.
    file.WriteRaw(GUID_RS_NODE_TREE, U32(0));
    Tree loaded = Load();
    EXPECT_EQ(loaded, nullptr);
}

TEST_F(NodeTreeSectionTest, UnknownMarkersAndRecordKindsArePassedOver) {
    Tree root = ResultRoot();
    // After the unknown marker the next marker is read at once. After the unknown kind no record
    // bytes are read, so kept.jpg is the only node left.
    Bytes payload = U32(1);
    Append(payload, Captured([&](IRSData& s) { root->Save(s); }));
    Append(payload, U32(iFileInformation::kRoot));
    Append(payload, U32(7));  // an unknown marker: nothing more is read for it
    Append(payload, U32(0));  // a plain node whose record kind is unknown: dropped
    Append(payload, U32(9));
    std::unique_ptr<CRawFileInformation> kept = RawRecord("kept.jpg", iFileInformation::kAttrArchive);
    Append(payload, U32(0));
    Append(payload, RecordBytes(kept.get()));
    Append(payload, U32(0xFFFFFFFF));
    file.WriteRaw(GUID_RS_NODE_TREE, payload);
    Tree loaded = Load();
    EXPECT_EQ(Shape(loaded.get()), "0:kept.jpg ");
}

TEST_F(NodeTreeSectionTest, EveryCutOfASavedTreeIsRefusedAndLeavesNothingBehind) {
    Tree root = ResultRoot();
    CNode* folder = AddFolder(root.get(), "DCIM");
    AddFile(folder, "one.jpg");
    AddNode(folder, RawRecord("sub", iFileInformation::kAttrFolder), true);
    const Bytes whole = SavedPayload(root.get());
    // Every prefix, from an empty section up to one byte short, must fail cut short. `loaded` is
    // never assigned, so no partial tree comes back.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        file.WriteRaw(GUID_RS_NODE_TREE, Bytes(whole.begin(), whole.begin() + long(cut)));
        CRootNode* loaded = nullptr;
        EXPECT_EQ(file.Read([&](IRSData& in) { loaded = LoadNodeTree(in, nullptr); }), kRSErrorCutShort) << cut;
        EXPECT_EQ(loaded, nullptr);
    }
}

TEST_F(NodeTreeSectionTest, AMissingSectionFailsTheLoad) {
    file.WriteRaw(GUID_RS_PARTITIONS, U32(1));
    EXPECT_EQ(file.Read([&](IRSData& in) { LoadNodeTree(in, nullptr); }), kRSErrorNoSuchSection);
}

TEST(NodeTreeSectionSave, NoRootWritesNothing) {
    MemoryStream stream;
    // A null root returns 0 and writes not even a section start.
    EXPECT_EQ(SaveNodeTree(nullptr, stream, nullptr), 0);
    EXPECT_TRUE(stream.bytes.empty());
}

}  // namespace
