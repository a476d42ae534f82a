/*
 * Implements the plain tree node: its parent, child and sibling links, the position and
 * file-system lookups that climb to the nearest root, and the refresh of its check state from its
 * children. Roots override both lookups, so the climbing versions end at the first node above
 * whose IsRoot answers 1.
 */
#include "engine/model/CNode.h"

#include <new>

#include "engine/model/CheckStates.h"

CNode::~CNode() = default;

int CNode::GetPosition(uint64_t* volumeStart, int32_t* sectorsPerCluster) {
    // Either field being non-zero counts as a position of its own; only volume start 0 together
    // with sectors per cluster 0 makes the node inherit.
    if (m_nVolumeStart != 0 || m_nSectorsPerCluster != 0) {
        *volumeStart = m_nVolumeStart;
        *sectorsPerCluster = m_nSectorsPerCluster;
        return 1;
    }
    // The climb starts at the parent, and the first root found answers with its own values.
    for (CNode* up = m_pParent; up != nullptr; up = up->m_pParent) {
        if (up->IsRoot() == 1) return up->GetPosition(volumeStart, sectorsPerCluster);
    }
    return 0;
}

int CNode::GetFileSystemType() {
    for (CNode* up = m_pParent; up != nullptr; up = up->m_pParent) {
        if (up->IsRoot() == 1) return up->GetFileSystemType();
    }
    return 0;
}

int CNode::Save(IRSData&) { return 0; }

int CNode::Load(IRSData&) { return 0; }

void CNode::AddChild(CNode* child) {
    // Head insertion takes one step whatever the list's length, and it gives the newest-first
    // order.
    child->m_pParent = this;
    child->m_pNextSibling = m_pFirstChild;
    m_pFirstChild = child;
}

int CNode::RemoveChild(CNode* child) {
    if (child == nullptr) return 0;
    if (m_pFirstChild == child) {
        m_pFirstChild = child->m_pNextSibling;
    } else {
        // The list has no back links, so the sibling just before the child is found by walking
        // from the head.
        CNode* before = m_pFirstChild;
        while (before != nullptr && before->m_pNextSibling != child) before = before->m_pNextSibling;
        if (before == nullptr) return 0;
        before->m_pNextSibling = child->m_pNextSibling;
    }
    child->m_pParent = nullptr;
    child->m_pNextSibling = nullptr;
    return 1;
}

void CNode::UpdateCheckState() {
    if (m_pRecord != nullptr) m_pRecord->SetCheckState(StateFromChildren(this, iFileInformation::kUnchecked));
}

void CNode::SetOwnPosition(uint64_t volumeStart, int32_t sectorsPerCluster) {
    m_nVolumeStart = volumeStart;
    m_nSectorsPerCluster = sectorsPerCluster;
}

CNode* CreateNode() { return new (std::nothrow) CNode(); }
