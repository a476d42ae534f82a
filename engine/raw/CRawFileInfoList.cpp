#include "engine/raw/CRawFileInfoList.h"

#include <algorithm>

#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

CRawFileInfo* CRawFileInfoList::Add(const CRawFileInfo& hit) {
    if (m_bInOrder && !m_List.empty() && hit.m_nFirstSector < m_List.back()->m_nFirstSector) {
        // The first hit out of sector order: from now on the set is kept apart.
        m_bInOrder = false;
        for (CRawFileInfo* h : m_List) m_Set.emplace(h->m_nFirstSector, h);
    }
    m_Storage.push_back(hit);
    CRawFileInfo* stored = &m_Storage.back();
    m_List.push_back(stored);
    if (!m_bInOrder) m_Set.emplace(stored->m_nFirstSector, stored);
    return stored;
}

CRawFileInfo* CRawFileInfoList::Find(uint64_t firstSector) const {
    if (m_bInOrder) {
        // The list is in sector order: the first hit stored with this sector is the set's.
        const auto it = std::lower_bound(m_List.begin(), m_List.end(), firstSector,
                                         [](const CRawFileInfo* h, uint64_t s) { return h->m_nFirstSector < s; });
        return it != m_List.end() && (*it)->m_nFirstSector == firstSector ? *it : nullptr;
    }
    const auto it = m_Set.find(firstSector);
    return it == m_Set.end() ? nullptr : it->second;
}

void CRawFileInfoList::Save(IRSData& archive) const {
    uint8_t count[8];
    le::Put64(count, uint64_t(m_List.size()));
    archive.Write(count, sizeof count);
    // Hits go out in batches, each one write.
    constexpr size_t kBatch = 1024;
    uint8_t batch[kBatch * kSavedHitBytes];
    size_t filled = 0;
    for (const CRawFileInfo* hit : m_List) {
        uint8_t* out = batch + filled * kSavedHitBytes;
        le::Put64(out, hit->m_nFirstSector);
        le::Put64(out + 8, hit->m_nSize);
        le::Put32(out + 16, hit->m_nTypeId);
        le::Put16(out + 20, uint16_t(hit->m_nAnalyserId));
        if (++filled == kBatch) {
            archive.Write(batch, filled * kSavedHitBytes);
            filled = 0;
        }
    }
    if (filled > 0) archive.Write(batch, filled * kSavedHitBytes);
}

void CRawFileInfoList::Load(IRSData& archive) {
    uint8_t raw[8];
    archive.Read(raw, sizeof raw);
    const uint64_t count = le::Get64(raw);
    if (int64_t(count) <= 0) return;
    // One hit at a time: a damaged count runs into the section's end (a stream error) long
    // before it could claim much memory.
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t in[kSavedHitBytes];
        archive.Read(in, sizeof in);
        CRawFileInfo hit;
        hit.m_nFirstSector = le::Get64(in);
        hit.m_nSize = le::Get64(in + 8);
        hit.m_nTypeId = le::Get32(in + 16);
        hit.m_nAnalyserId = le::Get16(in + 20);
        Add(hit);
    }
}

std::unique_ptr<CRawFileInfoList> LoadRawFileInfoList(IRSData& archive) {
    try {
        archive.BeginSection(GUID_RS_RAW_FILE_INFO);
    } catch (const IRSException& e) {
        if (e.GetErrorCode() == kRSErrorNoSuchSection) return nullptr;
        throw;
    }
    auto list = std::make_unique<CRawFileInfoList>();
    list->Load(archive);
    archive.EndSection();
    return list;
}
