#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/model/CNode.h"

class CRootNode;

// Walks over whole found-file trees. Every walk here is iterative, so a tree of any depth
// is handled without deep recursion.

// True when the node has a record with the folder attribute.
bool IsFolderNode(CNode* node);

// Visits the node and then each child's subtree in sibling order (pre-order). `visit(node)`
// answers whether to go on into that node's children. A null node visits nothing.
template <typename Visit>
void WalkPreOrder(CNode* node, Visit visit) {
    if (node == nullptr) return;
    if (!visit(node)) return;
    // Each entry is the next node to visit at its level; a node's later siblings wait below
    // its children, so every subtree is finished before the next sibling starts.
    std::vector<CNode*> pending;
    if (node->GetFirstChild() != nullptr) pending.push_back(node->GetFirstChild());
    while (!pending.empty()) {
        CNode* current = pending.back();
        pending.pop_back();
        if (current->GetNextSibling() != nullptr) pending.push_back(current->GetNextSibling());
        if (visit(current) && current->GetFirstChild() != nullptr) pending.push_back(current->GetFirstChild());
    }
}

// Visits the folders reached from `folder` through folders, each after every folder below
// it (post-order), ending with `folder` itself. Nothing is visited when `folder` is not a
// folder. `visit` may unlink and delete the direct children of the folder it is given.
template <typename Visit>
void ForEachFolderPostOrder(CNode* folder, Visit visit) {
    if (!IsFolderNode(folder)) return;
    // Each entry is a folder and the next of its children still to look at.
    std::vector<std::pair<CNode*, CNode*>> stack{{folder, folder->GetFirstChild()}};
    while (!stack.empty()) {
        CNode* child = stack.back().second;
        if (child == nullptr) {
            CNode* done = stack.back().first;
            stack.pop_back();
            visit(done);
            continue;
        }
        stack.back().second = child->GetNextSibling();
        if (IsFolderNode(child)) stack.emplace_back(child, child->GetFirstChild());
    }
}

// Appends the nodes of the subtree in post-order: each child's whole subtree in sibling
// order, then the node itself. A null node adds nothing.
void CollectTreeNodes(CNode* node, std::vector<CNode*>& list);

// Deletes every node below `parent` (with their records) and leaves it without children.
void DeleteChildren(CNode* parent);

// Unlinks `top` from its parent and deletes it with everything below it.
void DeleteSubtree(CNode* top);

// Disposes of a result tree: deletes the temporary preview copy that any record names,
// every record and every node, then the extra view nodes kept in the application state.
// A null root does nothing.
void DeleteTreeWithTempFiles(CRootNode* root);
void ReleaseResultTree(CRootNode* root);

// Holds a result tree and disposes of it as DeleteTreeWithTempFiles does when it goes.
struct ResultTreeDeleter {
    void operator()(CRootNode* root) const { DeleteTreeWithTempFiles(root); }
};
using ResultTreePtr = std::unique_ptr<CRootNode, ResultTreeDeleter>;

// Removes, bottom-up, every folder below `node` that holds nothing. The node itself stays,
// even when it ends up empty. Returns the node's attribute word, or `value` when there is
// no node or it has no record.
uint16_t RemoveEmptyFolders(uint16_t value, CNode* node);
