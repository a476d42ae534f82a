#include "engine/raw/CRawFileInfoList.h"

CRawFileInfo* CRawFileInfoList::Add(const CRawFileInfo& hit) {
    m_Storage.push_back(hit);
    CRawFileInfo* stored = &m_Storage.back();
    m_List.push_back(stored);
    m_Set.emplace(stored->m_nFirstSector, stored);
    return stored;
}

CRawFileInfo* CRawFileInfoList::Find(uint64_t firstSector) const {
    const auto it = m_Set.find(firstSector);
    return it == m_Set.end() ? nullptr : it->second;
}
