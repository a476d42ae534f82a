#include "engine/model/CRootNode.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/model/NodeTree.h"

CRootNode::~CRootNode() { DeleteChildren(this); }

int CRootNode::GetPosition(uint64_t* volumeStart, int32_t* sectorsPerCluster) {
    *volumeStart = GetOwnVolumeStart();
    *sectorsPerCluster = GetOwnSectorsPerCluster();
    return 1;
}

void CRootNode::SetPosition(uint64_t volumeStart, int32_t sectorsPerCluster) {
    SetOwnPosition(volumeStart, sectorsPerCluster);
}

int CRootNode::GetPartitionRecord(uint8_t* out) const {
    std::memcpy(out, m_PartitionRecord, kPartitionRecordBytes);
    return 1;
}

int CRootNode::SetPartitionRecord(const uint8_t* in) {
    std::memcpy(m_PartitionRecord, in, kPartitionRecordBytes);
    return 1;
}

int CRootNode::GetStatistics(RootStatistics* out) const {
    *out = m_Statistics;
    return 1;
}

void CRootNode::SetVolumeName(const char* text) {
    m_pName.reset();
    m_nNameLength = 0;
    if (text == nullptr) return;
    const size_t length = strnlen(text, kMaxVolumeNameLength);
    m_pName.reset(new char[length + 1]);
    std::memcpy(m_pName.get(), text, length);
    m_pName[length] = '\0';
    m_nNameLength = uint32_t(length);
}

int CRootNode::Save(IRSData&) { return 0; }

int CRootNode::Load(IRSData&) { return 0; }

CRootNode* AllocateRootNode() { return new (std::nothrow) CRootNode(); }

void DeleteRootNode(CRootNode* root) { delete root; }
