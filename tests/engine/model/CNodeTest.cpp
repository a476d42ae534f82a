/*
 * Tests the node tree. Children sit in a singly linked sibling list with each new child placed at
 * the head, and RemoveChild unlinks a direct child together with its subtree. A node's position
 * and file-system kind come from the nearest CRootNode above it, except where a node has its own
 * position, which it uses only for itself. CRootNode also keeps statistics, a fixed-size partition
 * record and a volume name cut to forty characters. root_node_info is a name-only record whose
 * name and temp-path setters have no effect. TestRecord::live counts records not yet freed.
 */
#include "engine/model/CNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/model/root_node_info.h"
#include "TestRecord.h"

namespace {

// Each new child is linked in front of the existing ones, so the last one made is listed first.
TEST(CNodeTest, ChildrenAreListedNewestFirst) {
    CRootNode root;
    MakeFile("A", &root);
    MakeFile("B", &root);
    MakeFile("C", &root);
    EXPECT_EQ(ChildNames(&root), "C,B,A");
    for (CNode* c = root.GetFirstChild(); c != nullptr; c = c->GetNextSibling()) EXPECT_EQ(c->GetParent(), &root);
}

TEST(CNodeTest, RemoveChildUnlinksOnlyDirectChildren) {
    CRootNode root;
    CNode* a = MakeFile("A", &root);
    CNode* b = MakeFolder("B", &root);
    CNode* c = MakeFile("C", &root);
    CNode* inner = MakeFile("inner", b);

    // RemoveChild searches only the direct list. A grandchild or null returns 0 and leaves the
    // list unchanged.
    EXPECT_EQ(root.RemoveChild(inner), 0);  // a grandchild
    EXPECT_EQ(root.RemoveChild(nullptr), 0);
    EXPECT_EQ(ChildNames(&root), "C,B,A");

    ASSERT_EQ(root.RemoveChild(b), 1);  // the middle one: C is linked to A
    EXPECT_EQ(ChildNames(&root), "C,A");
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(b->GetNextSibling(), nullptr);
    EXPECT_EQ(b->GetFirstChild(), inner);  // the subtree goes with it
    // A second removal returns 0 because b is no longer in the list.
    EXPECT_EQ(root.RemoveChild(b), 0);

    ASSERT_EQ(root.RemoveChild(c), 1);  // the head
    EXPECT_EQ(ChildNames(&root), "A");
    ASSERT_EQ(root.RemoveChild(a), 1);  // the last
    EXPECT_EQ(root.GetFirstChild(), nullptr);

    // Removed nodes no longer belong to root, so the test frees them itself; deleting b also frees
    // inner. A live count of 0 shows that every record was freed.
    DeleteSubtree(a);
    DeleteSubtree(b);
    DeleteSubtree(c);
    EXPECT_EQ(TestRecord::live, 0);
}

// Folder's own position does not pass down, so plain gets the root's 2048 and 8. Own has its own
// 63 and 0 and uses them.
TEST(CNodeTest, PositionIsInheritedFromTheNearestRoot) {
    CRootNode root;
    root.SetPosition(2048, 8);
    root.SetFileSystemType(4);
    CNode* folder = MakeFolder("folder", &root);
    folder->SetOwnPosition(99, 4);  // only roots answer for the nodes below them
    CNode* plain = MakeFile("plain", folder);
    CNode* own = MakeFile("own", folder);
    own->SetOwnPosition(63, 0);

    // Both outputs start at 1, so any value written can be told apart.
    uint64_t start = 1;
    int32_t spc = 1;
    ASSERT_EQ(plain->GetPosition(&start, &spc), 1);
    EXPECT_EQ(start, 2048u);
    EXPECT_EQ(spc, 8);
    ASSERT_EQ(own->GetPosition(&start, &spc), 1);
    EXPECT_EQ(start, 63u);
    EXPECT_EQ(spc, 0);
    EXPECT_EQ(plain->GetFileSystemType(), 4);
    EXPECT_EQ(root.GetFileSystemType(), 4);

    // A root inside a root answers for its own subtree.
    CRootNode* inner = AllocateRootNode();
    inner->SetPosition(0, 1);
    inner->SetFileSystemType(8);
    // Once inner is added under root it is the nearest root for carved, so carved reports 0, 1 and
    // kind 8 instead of root's 2048, 8 and 4.
    root.AddChild(inner);
    CNode* carved = MakeFile("carved", inner);
    ASSERT_EQ(carved->GetPosition(&start, &spc), 1);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(spc, 1);
    EXPECT_EQ(carved->GetFileSystemType(), 8);
}

TEST(CNodeTest, ANodeWithoutRootAboveHasNoPositionAndNoKind) {
    CNode* top = MakeFolder("top");
    CNode* file = MakeFile("file", top);
    uint64_t start = 7;
    int32_t spc = 7;
    EXPECT_EQ(file->GetPosition(&start, &spc), 0);
    EXPECT_EQ(start, 7u);  // nothing written
    EXPECT_EQ(spc, 7);
    EXPECT_EQ(file->GetFileSystemType(), 0);
    // Top has no root to own it, so the test frees the whole subtree.
    DeleteSubtree(top);
}

// A freshly allocated root has no record and no name, and its kind is 0. GetStatistics overwrites
// the preset 9 with zeros, and GetPartitionRecord overwrites the 0xAA fill with an all-zero
// record.
TEST(CNodeTest, RootStartsInItsConstructionState) {
    CRootNode* root = AllocateRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->IsRoot(), 1);
    EXPECT_EQ(root->GetRecord(), nullptr);
    EXPECT_EQ(root->GetVolumeName(), nullptr);
    EXPECT_EQ(root->GetFileSystemType(), 0);
    RootStatistics stats;
    stats.nFileCount = 9;
    ASSERT_EQ(root->GetStatistics(&stats), 1);
    EXPECT_EQ(stats.nFileCount, 0u);
    EXPECT_EQ(stats.nTotalBytes, 0u);
    uint8_t record[CRootNode::kPartitionRecordBytes];
    std::memset(record, 0xAA, sizeof record);
    ASSERT_EQ(root->GetPartitionRecord(record), 1);
    for (uint8_t b : record) ASSERT_EQ(b, 0);
    // Setting bytes 0 and 263 and then comparing the whole buffer checks that SetPartitionRecord
    // and GetPartitionRecord copy the record in full.
    record[0] = 1;
    record[263] = 2;
    ASSERT_EQ(root->SetPartitionRecord(record), 1);
    uint8_t back[CRootNode::kPartitionRecordBytes] = {};
    root->GetPartitionRecord(back);
    EXPECT_EQ(std::memcmp(back, record, sizeof record), 0);
    DeleteRootNode(root);
    // Passing null is expected to return without effect.
    DeleteRootNode(nullptr);
}

// From a 50-character label only the first 40 characters are kept. The length follows each new
// name, and null clears both the name and the length.
TEST(CNodeTest, VolumeNameKeepsFortyCharacters) {
    CRootNode root;
    const std::string label(50, 'L');
    root.SetVolumeName(label.c_str());
    EXPECT_EQ(std::string(root.GetVolumeName()), std::string(40, 'L'));
    EXPECT_EQ(root.GetVolumeNameLength(), 40u);
    root.SetVolumeName("DATA");
    EXPECT_STREQ(root.GetVolumeName(), "DATA");
    EXPECT_EQ(root.GetVolumeNameLength(), 4u);
    root.SetVolumeName(nullptr);
    EXPECT_EQ(root.GetVolumeName(), nullptr);
    EXPECT_EQ(root.GetVolumeNameLength(), 0u);
}

// root_node_info reports kRoot and the folder attribute, with zero for counts, size and time. It
// keeps the name given at construction, returns the previous mark from SetMark and stores the new
// one, and keeps the check state.
TEST(RootNodeInfoTest, IsAClearedFolderNamedByTheResult) {
    root_node_info info("Disk 1");
    EXPECT_EQ(info.GetKind(), iFileInformation::kRoot);
    EXPECT_STREQ(info.GetName(), "Disk 1");
    EXPECT_EQ(info.GetNameLength(), 0);  // the name length is left as made
    EXPECT_STREQ(info.GetExtension(), "");
    EXPECT_EQ(info.GetAttributes(), iFileInformation::kAttrFolder);
    EXPECT_EQ(info.GetAvailableFields(), 0u);
    EXPECT_EQ(info.GetCategoryCode(), 0);
    EXPECT_EQ(info.GetSize(), 0u);
    uint64_t t = 5;
    info.GetLastWriteTime(&t);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(info.SetMark(7), 0u);
    EXPECT_EQ(info.SetMark(9), 7u);
    EXPECT_EQ(info.GetMark(), 9u);
    EXPECT_EQ(info.GetDataRuns(), nullptr);
    info.SetTempFilePath("/tmp/ignored");
    EXPECT_EQ(info.GetTempFilePath(), "");
    info.SetName("other");
    EXPECT_STREQ(info.GetName(), "Disk 1");
    info.SetCheckState(iFileInformation::kChecked);
    EXPECT_EQ(info.GetCheckState(), iFileInformation::kChecked);

    const std::string longName(400, 'n');
    root_node_info cut(longName.c_str());
    // A 400-character name is cut to kNameBytes - 1 characters so that the zero still fits in the
    // buffer.
    EXPECT_EQ(std::strlen(cut.GetName()), root_node_info::kNameBytes - 1);
    root_node_info unnamed;
    EXPECT_STREQ(unnamed.GetName(), "");
}

}  // namespace
