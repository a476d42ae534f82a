#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "engine/raw/CRawFileInfo.h"
#include "engine/raw/IIterator.h"

// The carving hits of one scan, shared by the search controllers, the search machine and the
// carved-files tree. It owns its hits and keeps them twice: in the order found (or loaded),
// every hit; and in a set by first sector, one hit per first sector (the first one stored).
// Nothing removes a hit; the list lives until the scan is discarded.
class CRawFileInfoList {
public:
    CRawFileInfoList() = default;
    CRawFileInfoList(const CRawFileInfoList&) = delete;
    CRawFileInfoList& operator=(const CRawFileInfoList&) = delete;

    // Stores a copy of `hit` at the end of the list, and in the set unless the set already
    // has a hit with that first sector. Returns the stored copy.
    CRawFileInfo* Add(const CRawFileInfo& hit);

    // The hit of the set with exactly this first sector, or null.
    CRawFileInfo* Find(uint64_t firstSector) const;

    size_t GetCount() const { return m_List.size(); }
    const std::vector<CRawFileInfo*>& GetHits() const { return m_List; }
    // The list's own iterator over the hits in list order.
    IIterator<CRawFileInfo*>& GetIterator() { return m_Iterator; }

private:
    std::deque<CRawFileInfo> m_Storage;  // owns the hits; a deque keeps their addresses
    std::vector<CRawFileInfo*> m_List;
    std::map<uint64_t, CRawFileInfo*> m_Set;
    ListIterator<CRawFileInfo*> m_Iterator{m_List};
};
