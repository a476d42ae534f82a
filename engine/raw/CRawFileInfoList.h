#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "engine/raw/CRawFileInfo.h"
#include "engine/raw/IIterator.h"

// The carving hits of one scan, shared by the search controllers, the search machine and the
// carved-files tree. It owns its hits and keeps them twice: in the order found (or loaded),
// every hit; and in a set by first sector, one hit per first sector (the first one stored).
// Nothing removes a hit; the list lives until the scan is discarded.
class IRSData;

class CRawFileInfoList {
public:
    static constexpr size_t kSavedHitBytes = 22;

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

    // Writes the hits into the open section of a scan-state stream: their count (8 bytes),
    // then per hit, in list order, its first sector (8), size (8), type id (4) and the low
    // 16 bits of its analyser id (2), all little-endian. Stream errors are thrown.
    void Save(IRSData& archive) const;
    // Reads hits saved by Save and appends them; a count of 0 (or negative as a signed value)
    // reads nothing more. Loaded hits have no analyser. Stream errors are thrown, and the
    // hits read before the error stay.
    void Load(IRSData& archive);

private:
    std::deque<CRawFileInfo> m_Storage;  // owns the hits; a deque keeps their addresses
    std::vector<CRawFileInfo*> m_List;
    // While the hits come in sector order (a scan, also a resumed one), the list itself is the
    // set, and a hit costs its record and one pointer (40 bytes): a disk full of small headers
    // must not need more. Only a list whose hits came out of order keeps the set apart.
    bool m_bInOrder = true;
    std::map<uint64_t, CRawFileInfo*> m_Set;
    ListIterator<CRawFileInfo*> m_Iterator{m_List};
};

// The hit list of a scan-state file (its carved-hits section), or null when the file has no
// such section. Other stream errors are thrown; a list half read is not kept.
std::unique_ptr<CRawFileInfoList> LoadRawFileInfoList(IRSData& archive);
