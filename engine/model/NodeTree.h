#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class CNode;
class CRootNode;

// Walks over whole found-file trees. Every walk here is iterative, so a tree of any depth
// is handled without deep recursion.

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
