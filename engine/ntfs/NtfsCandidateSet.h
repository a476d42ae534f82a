#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"

// The NTFS candidates of one scan, ordered by start sector, then sectors per cluster; several
// may share a key. The set owns them; the found-partition list shares them after the scan.
class NtfsCandidateSet {
public:
    using Key = std::pair<uint64_t, uint8_t>;  // start sector, sectors per cluster
    using Candidate = std::shared_ptr<CSearchedNTFSPartitionInfo>;
    using Map = std::multimap<Key, Candidate>;

    static Key KeyOf(const CSearchedNTFSPartitionInfo& c) { return {c.m_nFirstSector, c.m_nSectorsPerCluster}; }

    // Every candidate equal to the key loses the `clear` bits and gains the `set` bits; one left
    // with no bit at all is erased. True when an equal candidate existed.
    bool UpdateFlags(const Key& key, uint32_t set, uint32_t clear);
    // Every candidate equal to the key gains the index-record bit and one directory hit. True
    // when an equal candidate existed.
    bool MarkDirectoryHit(const Key& key);
    // Merges: sets the bits on the equal candidates, or inserts `c` when there is none.
    void MergeFlags(std::unique_ptr<CSearchedNTFSPartitionInfo> c, uint32_t set);
    void MergeDirectoryHit(std::unique_ptr<CSearchedNTFSPartitionInfo> c);
    // Inserts unless the set holds 500,000 candidates already.
    void Insert(std::unique_ptr<CSearchedNTFSPartitionInfo> c);

    // Calls `visit` with every candidate equal to the key.
    template <class Visit>
    void ForEachEqual(const Key& key, Visit&& visit) {
        auto range = m_Map.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) visit(*it->second);
    }

    Map& Entries() { return m_Map; }
    size_t Size() const { return m_Map.size(); }
    void Clear() { m_Map.clear(); }

private:
    Map m_Map;
};
