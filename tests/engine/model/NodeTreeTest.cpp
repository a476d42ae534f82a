/*
 * Tests the node-tree helpers on trees built from TestRecord nodes. It covers post-order
 * collection, deletion of trees that hold nested root nodes, and disposal that removes each
 * record's temporary copy together with the database's extra nodes. It also covers pruning of
 * empty folders, including a chain 100,000 folders deep. Every test must free each record it
 * creates, because the fixture's TearDown fails the test if any TestRecord is still alive.
 */
#include "engine/model/NodeTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CRootNode.h"
#include "TestRecord.h"

namespace {

namespace fs = std::filesystem;

std::string Names(const std::vector<CNode*>& nodes) {
    std::string out;
    for (CNode* n : nodes) {
        if (!out.empty()) out += ",";
        out += NameOf(n);
    }
    return out;
}

class NodeTreeTest : public ::testing::Test {
protected:
    // TearDown runs after each test body. A record that was never destroyed leaves the counter
    // above zero, and a record destroyed twice drives it below zero, so this check catches both.
    void TearDown() override { EXPECT_EQ(TestRecord::live, 0) << "records leaked"; }
};

// The expected "b,a2,a1,a,root" shows that each new child goes to the front of its parent's list,
// so b (added last) comes before a. Each parent appears only after all of its descendants.
TEST_F(NodeTreeTest, CollectsInPostOrderWithSiblingsInListOrder) {
    CRootNode* root = AllocateRootNode();
    root->SetRecord(std::make_unique<TestRecord>("root", iFileInformation::kAttrFolder));
    CNode* a = MakeFolder("a", root);
    MakeFile("a1", a);
    MakeFile("a2", a);
    MakeFile("b", root);
    std::vector<CNode*> nodes;
    CollectTreeNodes(root, nodes);
    EXPECT_EQ(Names(nodes), "b,a2,a1,a,root");
    // A null root appends nothing, so the vector keeps the five nodes from the first call.
    CollectTreeNodes(nullptr, nodes);
    EXPECT_EQ(nodes.size(), 5u);
    DeleteRootNode(root);
}

TEST_F(NodeTreeTest, DeletingARootFreesNestedRootsOnce) {
    CRootNode* result = AllocateRootNode();
    result->SetRecord(std::make_unique<TestRecord>("result", iFileInformation::kAttrFolder));
    for (int i = 0; i < 3; ++i) {
        CRootNode* partition = AllocateRootNode();
        partition->SetRecord(std::make_unique<TestRecord>("partition", iFileInformation::kAttrFolder));
        result->AddChild(partition);
        CNode* folder = MakeFolder("folder", partition);
        MakeFile("file", folder);
        CRootNode* deeper = AllocateRootNode();
        folder->AddChild(deeper);
        MakeFile("deep file", deeper);
    }
    // One record for the result root, plus four per pass (partition, folder, file, deep file). The
    // deeper roots get no record, so the total is 1 + 3 * 4 = 13.
    EXPECT_EQ(TestRecord::live, 1 + 3 * 4);
    DeleteRootNode(result);  // ASan reports a double free or a leak here if ownership is wrong
}

// Writes a small file under the temp directory and returns its path, to serve as a temporary copy
// that disposal should delete.
std::string WriteTempFile(const std::string& name) {
    const fs::path path = fs::temp_directory_path() / ("opr_model_test_" + name);
    std::ofstream(path) << "preview copy";
    return path.string();
}

TEST_F(NodeTreeTest, DisposalDeletesEveryNamedCopyAndTheExtraNodes) {
    CRootNode* root = AllocateRootNode();
    root->SetRecord(std::make_unique<TestRecord>("root", iFileInformation::kAttrFolder));
    CNode* folder = MakeFolder("folder", root);
    CNode* file = MakeFile("file", folder);
    CNode* other = MakeFile("other", root);
    MakeFile("no copy", root);
    CNode* bare = CreateNode();  // a node without a record is disposed of as well
    folder->AddChild(bare);

    const std::string folderCopy = WriteTempFile("folder");
    const std::string fileCopy = WriteTempFile("file");
    const std::string keptCopy = WriteTempFile("kept");
    folder->GetRecord()->SetTempFilePath(folderCopy);
    file->GetRecord()->SetTempFilePath(fileCopy);
    other->GetRecord()->SetTempFilePath(keptCopy);
    other->GetRecord()->SetTempFileKept(1);  // kept copies go with the tree too
    const fs::path missing = fs::temp_directory_path() / "opr_model_test_missing";
    fs::remove(missing);
    MakeFile("gone", root)->GetRecord()->SetTempFilePath(missing.string());  // already deleted: ignored

    // The file tree's group nodes: linked among themselves, some with a record, one without.
    CDataBase* db = CDataBase::GetInstance();
    CNode* allFiles = MakeFolder("All Files");
    CNode* picture = MakeFolder("Picture", allFiles);
    CNode* group = CreateNode();
    picture->AddChild(group);
    // The extra nodes are registered with the database rather than linked under root. The TearDown
    // leak check passes only if DeleteTreeWithTempFiles also frees these three nodes and their
    // records.
    db->m_ExtraNodes = {allFiles, picture, group};
    const std::string groupCopy = WriteTempFile("group");
    picture->GetRecord()->SetTempFilePath(groupCopy);  // not looked at for extra nodes

    DeleteTreeWithTempFiles(root);

    EXPECT_FALSE(fs::exists(folderCopy));
    EXPECT_FALSE(fs::exists(fileCopy));
    EXPECT_FALSE(fs::exists(keptCopy));
    // The group copy survives because extra nodes are disposed of without their temp paths being
    // read, so the test removes it by hand.
    EXPECT_TRUE(fs::exists(groupCopy));
    EXPECT_TRUE(db->m_ExtraNodes.empty());
    fs::remove(groupCopy);

    // Null inputs to both disposal functions must return without effect.
    DeleteTreeWithTempFiles(nullptr);
    ReleaseResultTree(nullptr);
}

TEST_F(NodeTreeTest, RemoveEmptyFoldersPrunesBottomUp) {
    CRootNode* root = AllocateRootNode();
    root->SetRecord(std::make_unique<TestRecord>("root", iFileInformation::kAttrFolder));
    MakeFolder("A", root);                      // empty
    CNode* b = MakeFolder("B", root);           // holds only an empty folder
    MakeFolder("C", b);
    CNode* d = MakeFolder("D", root);           // holds a file
    MakeFile("d1", d);
    CNode* e = MakeFolder("E", root);           // empty folders around a kept one
    MakeFolder("e1", e);
    CNode* e2 = MakeFolder("e2", e);
    MakeFile("e2 file", e2);
    MakeFolder("e3", e);
    MakeFile("F", root);                        // a file stays
    CNode* bare = CreateNode();                 // a node without a record is not a folder
    root->AddChild(bare);
    CNode* file = MakeFile("G", root);          // a file's children are not looked at
    MakeFolder("under file", file);

    RemoveEmptyFolders(0, root);

    // A goes, and B goes once its only child C has been removed, which is why pruning must work
    // bottom-up. D and E keep their contents, and the record-less node and the files stay.
    EXPECT_EQ(ChildNames(root), "G,<none>,F,E,D");
    EXPECT_EQ(ChildNames(e), "e2");
    EXPECT_EQ(ChildNames(d), "d1");
    EXPECT_EQ(ChildNames(file), "under file");
    DeleteRootNode(root);
}

TEST_F(NodeTreeTest, RemoveEmptyFoldersKeepsTheNodeItselfAndAnswersItsAttributes) {
    CNode* top = MakeFolder("top");
    MakeFolder("empty", top);
    // The result is the node's own attribute word, and the node itself is never removed even when
    // it ends up empty.
    EXPECT_EQ(RemoveEmptyFolders(0x1234, top), iFileInformation::kAttrFolder);
    EXPECT_EQ(top->GetFirstChild(), nullptr);
    EXPECT_EQ(RemoveEmptyFolders(0x1234, top), iFileInformation::kAttrFolder);  // still there

    CNode* file = MakeFile("file");
    EXPECT_EQ(RemoveEmptyFolders(0x1234, file), iFileInformation::kAttrArchive);
    CNode* bare = CreateNode();
    // A node without a record, or a null node, gives back the value passed in.
    EXPECT_EQ(RemoveEmptyFolders(0x1234, bare), 0x1234);
    EXPECT_EQ(RemoveEmptyFolders(0x1234, nullptr), 0x1234);
    // These nodes have no root, so each is freed through DeleteSubtree.
    DeleteSubtree(top);
    DeleteSubtree(file);
    DeleteSubtree(bare);
}

TEST_F(NodeTreeTest, AChainAHundredThousandFoldersDeepIsBuiltWalkedAndFreed) {
    constexpr int kDepth = 100000;
    CRootNode* root = AllocateRootNode();
    root->SetRecord(std::make_unique<TestRecord>("root", iFileInformation::kAttrFolder));
    root->SetPosition(2048, 8);
    root->SetFileSystemType(3);
    CNode* bottom = root;
    for (int i = 0; i < kDepth; ++i) bottom = MakeFolder("f", bottom);
    CNode* leaf = MakeFile("leaf", bottom);

    std::vector<CNode*> nodes;
    CollectTreeNodes(root, nodes);
    // The count is kDepth folders plus the root and the leaf, 100,002 in all, with the leaf first
    // and the root last in post order.
    ASSERT_EQ(nodes.size(), size_t(kDepth) + 2);
    EXPECT_EQ(nodes.front(), leaf);
    EXPECT_EQ(nodes.back(), root);

    uint64_t start = 0;
    int32_t spc = 0;
    // The leaf answers the position and file-system type set on the root, so these values come
    // from the tree's root node. A return of 1 means the values were found.
    ASSERT_EQ(leaf->GetPosition(&start, &spc), 1);
    EXPECT_EQ(start, 2048u);
    EXPECT_EQ(spc, 8);
    EXPECT_EQ(leaf->GetFileSystemType(), 3);

    RemoveEmptyFolders(0, root);  // the file at the bottom keeps the whole chain
    nodes.clear();
    CollectTreeNodes(root, nodes);
    EXPECT_EQ(nodes.size(), size_t(kDepth) + 2);

    DeleteSubtree(leaf);  // now every folder of the chain is empty
    RemoveEmptyFolders(0, root);
    EXPECT_EQ(root->GetFirstChild(), nullptr);
    // Once the leaf is gone, pruning removes all 100,000 folders, leaving only the root's record
    // alive.
    EXPECT_EQ(TestRecord::live, 1);

    // After pruning, bottom still points at a freed folder, so the first new folder must be
    // attached to root instead.
    for (int i = 0; i < kDepth; ++i) bottom = MakeFolder("f", i == 0 ? root : bottom);
    // This frees the root as well, bringing the live count to zero before TearDown runs.
    DeleteTreeWithTempFiles(root);
}

}  // namespace
