#pragma once
#include <unordered_map>

class CNode;

// Where each folder's tree of linked folders tops out, kept as parent links with path
// halving, so that linking lost folders can tell in near-constant time whether a folder
// would become its own ancestor: a folder with no parent yet is an ancestor of `f` exactly
// when it is `Top(f)`.
class FolderForest {
public:
    // The top of the tree `n` lies in (`n` itself while it has joined none).
    CNode* Top(CNode* n);
    // Records that `child` now lies under `parent`.
    void Join(CNode* child, CNode* parent);

private:
    std::unordered_map<CNode*, CNode*> m_Up;
};
