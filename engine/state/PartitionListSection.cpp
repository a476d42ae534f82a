/*
 * Stores the scan's candidate partitions as one section: a 64-bit count, then each candidate's
 * class code and its own saved fields. Loading reads them back into a list. Each candidate is
 * built from its code, loads its own fields and is then named in order. A failed load cuts both
 * the caller's list and the application's found-partition list back to their former sizes and
 * passes the exception on.
 */
#include "engine/state/PartitionListSection.h"

#include <cstdio>
#include <memory>

#include "engine/state/CRSException.h"
#include "engine/state/SectionNumbers.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/exfat/CExFATSearchedPartitionInfo.h"
#include "engine/fat/CFATSearchedPartitionInfo.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"

namespace {

constexpr uint32_t kRawFileSystem = 8;

// A code outside these four classes is treated as a damaged payload. The load's catch then removes
// everything this call added.
std::shared_ptr<CSearchedPartitionInfo> NewCandidateOfKind(uint32_t kind) {
    switch (kind) {
        case CSearchedPartitionInfo::kNtfs: return std::make_shared<CSearchedNTFSPartitionInfo>();
        case CSearchedPartitionInfo::kFat: return std::make_shared<CFATSearchedPartitionInfo>();
        case CSearchedPartitionInfo::kExFat: return std::make_shared<CExFATSearchedPartitionInfo>();
        case CSearchedPartitionInfo::kBase: return std::make_shared<CSearchedPartitionInfo>();
        default: throw CRSException(kRSErrorCutShort);
    }
}

// `numbered` counts only non-raw candidates. Candidates of types FAT, raw and NTFS in that order
// become "Partition1", "Raw Partition", "Partition2".
void NameCandidate(CSearchedPartitionInfo& candidate, unsigned& numbered) {
    if (candidate.m_nFileSystemType == kRawFileSystem)
        std::snprintf(candidate.m_szName, sizeof candidate.m_szName, "Raw Partition");
    else
        std::snprintf(candidate.m_szName, sizeof candidate.m_szName, "Partition%u", ++numbered);
}

// Takes back what a failed load appended.
void Truncate(PartitionList& list, size_t size) {
    if (list.size() > size) list.resize(size);
}

}  // namespace

int SavePartitionList(const PartitionList& list, IRSData& out) {
    if (!out.BeginSection(GUID_RS_PARTITIONS)) return 0;
    section::WriteLe<uint64_t>(out, list.size());
    for (const auto& candidate : list) {
        section::WriteLe<uint32_t>(out, uint32_t(candidate->GetKind()));
        candidate->Save(out);
    }
    out.EndSection();
    return 1;
}

int LoadPartitionList(PartitionList& list, IRSData& in) {
    CDataBase* db = CDataBase::GetInstance();
    PartitionList& found = db->m_FoundPartitions;
    // Read once, before anything is loaded; candidates join the found list only in this mode.
    const bool showFound = db->m_nResumedStateKind == 1;
    // Sizes are taken before anything is appended, so the catch trims back exactly what this call
    // added and nothing older.
    const size_t listBefore = list.size();
    const size_t foundBefore = found.size();
    try {
        in.BeginSection(GUID_RS_PARTITIONS);
        const uint64_t count = section::ReadLe<uint64_t>(in);
        unsigned numbered = 0;
        // Every candidate takes at least its class code and base fields from the stream, so a
        // damaged count runs into the section's end instead of allocating.
        for (uint64_t i = 0; i < count; ++i) {
            std::shared_ptr<CSearchedPartitionInfo> candidate = NewCandidateOfKind(section::ReadLe<uint32_t>(in));
            candidate->Load(in);
            NameCandidate(*candidate, numbered);
            list.push_back(candidate);
            if (showFound) found.push_back(candidate);
        }
        in.EndSection();
    } catch (...) {
        Truncate(list, listBefore);
        Truncate(found, foundBefore);
        throw;
    }
    return 1;
}
