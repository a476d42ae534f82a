#pragma once
#include <string>

#include "engine/model/CNode.h"
#include "engine/model/NodeTree.h"

// The first node below `top` with this name, or null.
inline CNode* FindNamed(CNode* top, const std::string& name) {
    CNode* found = nullptr;
    WalkPreOrder(top, [&](CNode* node) {
        if (found == nullptr && node->GetRecord() != nullptr && node->GetRecord()->GetName() != nullptr &&
            name == node->GetRecord()->GetName())
            found = node;
        return found == nullptr;
    });
    return found;
}
