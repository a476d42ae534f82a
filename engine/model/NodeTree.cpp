#include "engine/model/NodeTree.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "disk/CDataBase.h"
#include "engine/model/CRootNode.h"

void CollectTreeNodes(CNode* node, std::vector<CNode*>& list) {
    if (node == nullptr) return;
    // Each entry is a node and the next of its children still to visit.
    std::vector<std::pair<CNode*, CNode*>> stack{{node, node->GetFirstChild()}};
    while (!stack.empty()) {
        CNode* child = stack.back().second;
        if (child == nullptr) {
            list.push_back(stack.back().first);
            stack.pop_back();
            continue;
        }
        stack.back().second = child->GetNextSibling();
        stack.emplace_back(child, child->GetFirstChild());
    }
}

void DeleteChildren(CNode* parent) {
    std::vector<CNode*> nodes;
    CollectTreeNodes(parent, nodes);
    nodes.pop_back();  // the parent itself, last in post-order
    // Children come before their parents; each is cut loose from its children first so that
    // a nested root's own destructor finds nothing left to free.
    for (CNode* node : nodes) {
        node->m_pFirstChild = nullptr;
        delete node;
    }
    parent->m_pFirstChild = nullptr;
}

void DeleteSubtree(CNode* top) {
    if (top == nullptr) return;
    if (top->GetParent() != nullptr) top->GetParent()->RemoveChild(top);
    DeleteChildren(top);
    delete top;
}

namespace {

void DeleteTempFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || std::filesystem::is_directory(status)) return;
    std::filesystem::remove(path, ec);  // a copy that cannot be deleted stays; disposal goes on
}

}  // namespace

void DeleteTreeWithTempFiles(CRootNode* root) {
    if (root != nullptr) {
        std::vector<CNode*> nodes;
        CollectTreeNodes(root, nodes);
        for (CNode* node : nodes) {
            iFileInformation* record = node->GetRecord();
            if (record == nullptr) continue;
            const std::string path = record->GetTempFilePath();
            if (!path.empty()) DeleteTempFile(path);
        }
        DeleteSubtree(root);
    }
    std::vector<CNode*>& extra = CDataBase::GetInstance()->m_ExtraNodes;
    for (CNode* node : extra) delete node;
    extra.clear();
}

void ReleaseResultTree(CRootNode* root) { DeleteTreeWithTempFiles(root); }

bool IsFolderNode(CNode* node) {
    if (node == nullptr) return false;
    iFileInformation* record = node->GetRecord();
    return record != nullptr && (record->GetAttributes() & iFileInformation::kAttrFolder) != 0;
}

namespace {

// Deletes every direct child that is a folder without children.
void PruneEmptyChildFolders(CNode* parent) {
    CNode* child = parent->GetFirstChild();
    while (child != nullptr) {
        CNode* next = child->GetNextSibling();
        if (child->GetFirstChild() == nullptr && IsFolderNode(child)) {
            parent->RemoveChild(child);
            delete child;
        }
        child = next;
    }
}

}  // namespace

uint16_t RemoveEmptyFolders(uint16_t value, CNode* node) {
    if (node == nullptr || node->GetRecord() == nullptr) return value;
    // Every folder is pruned after everything below it, so a folder emptied by the pruning
    // of its children goes too.
    ForEachFolderPostOrder(node, PruneEmptyChildFolders);
    return node->GetRecord()->GetAttributes();
}
