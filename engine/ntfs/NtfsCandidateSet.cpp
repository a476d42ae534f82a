/*
 * Merges scan evidence into the candidate multimap. Each update reaches every candidate with the
 * same start sector and cluster size through equal_range, and only a key with no match inserts a
 * new candidate, within the size limit.
 */
#include "engine/ntfs/NtfsCandidateSet.h"

#include "engine/ntfs/NtfsEvidence.h"

bool NtfsCandidateSet::UpdateFlags(const Key& key, uint32_t set, uint32_t clear) {
    auto range = m_Map.equal_range(key);
    const bool found = range.first != range.second;
    for (auto it = range.first; it != range.second;) {
        uint32_t& flags = it->second->m_nEvidenceFlags;
        flags = (flags & ~clear) | set;
        // erase returns the iterator after the erased entry, so the walk goes on; a candidate left
        // with no bits is dropped.
        it = flags == 0 ? m_Map.erase(it) : std::next(it);
    }
    return found;
}

bool NtfsCandidateSet::MarkDirectoryHit(const Key& key) {
    bool found = false;
    ForEachEqual(key, [&](CSearchedNTFSPartitionInfo& c) {
        c.m_nEvidenceFlags |= CSearchedNTFSPartitionInfo::kIndexRecord;
        ++c.m_nDirectoryHits;
        found = true;
    });
    return found;
}

void NtfsCandidateSet::MergeFlags(std::unique_ptr<CSearchedNTFSPartitionInfo> c, uint32_t set) {
    // A new candidate is inserted with its own flags; `set` is applied only to candidates already
    // present.
    if (!c || UpdateFlags(KeyOf(*c), set, 0)) return;
    Insert(std::move(c));
}

void NtfsCandidateSet::MergeDirectoryHit(std::unique_ptr<CSearchedNTFSPartitionInfo> c) {
    if (!c || MarkDirectoryHit(KeyOf(*c))) return;
    Insert(std::move(c));
}

void NtfsCandidateSet::Insert(std::unique_ptr<CSearchedNTFSPartitionInfo> c) {
    // Like every evidence list the set stops growing at its limit: evidence pairing many
    // records with many pages cannot exhaust memory. Equal candidates still gain their bits.
    if (!c || m_Map.size() >= kMaxEvidenceEntries) return;
    // The key is read before `c` is moved into the shared pointer, which leaves `c` empty.
    const Key key = KeyOf(*c);
    m_Map.emplace(key, Candidate(std::move(c)));
}
