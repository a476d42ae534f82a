/*
 * Finds and links tree tops through the parent map, halving each path it walks.
 */
#include "engine/model/FolderForest.h"

CNode* FolderForest::Top(CNode* n) {
    while (true) {
        auto it = m_Up.find(n);
        if (it == m_Up.end()) return n;
        auto up = m_Up.find(it->second);
        // Points this link at its grandparent, shortening later walks.
        if (up != m_Up.end()) it->second = up->second;
        n = it->second;
    }
}

void FolderForest::Join(CNode* child, CNode* parent) {
    CNode* a = Top(child);
    CNode* b = Top(parent);
    if (a != b) m_Up[a] = b;
}
