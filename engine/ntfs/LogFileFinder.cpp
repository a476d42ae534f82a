#include "engine/ntfs/LogFileFinder.h"

#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/ntfs/MetadataFileFinder.h"
#include "engine/ntfs/MftRecordSet.h"
#include "engine/ntfs/NtfsCandidateSet.h"
#include "engine/ntfs/NtfsFileRecord.h"

namespace {

constexpr uint64_t kLogFileRecord = 2;
constexpr uint32_t kFirst = CSearchedNTFSPartitionInfo::kFirstRestartPage;
constexpr uint32_t kSecond = CSearchedNTFSPartitionInfo::kSecondRestartPage;

}  // namespace

LogFileFinder::LogFileFinder(NtfsCandidateSet& candidates, uint64_t deviceSectors, int bytesPerSector)
    : m_Candidates(candidates), m_nDeviceSectors(deviceSectors) {
    const uint64_t bps = bytesPerSector > 0 ? uint64_t(bytesPerSector) : 512;
    m_nPageGap = bps < 4096 ? 4096 / bps : 1;
}

void LogFileFinder::Merge(const LogFileRecordEntry& e, uint32_t flag, uint64_t pageSector, int64_t lcn0) {
    m_Candidates.MergeFlags(CreateNtfsCandidate(e.sectorsPerCluster, flag, pageSector, uint64_t(lcn0), m_nDeviceSectors),
                            flag);
}

void LogFileFinder::OnRestartPage(uint64_t p) {
    if (m_Pages.size() >= kMaxEvidenceEntries) return;
    const bool second = !m_Pages.empty() && p >= m_nPageGap && m_Pages.back() == p - m_nPageGap;
    for (const LogFileRecordEntry& e : m_Records) {
        const int64_t lcn0 = RunVcnToLcn(e.runs, 0);
        if (lcn0 < 0) continue;
        if (second) {
            // The page before was the first one: the start it gave gains the second page; the
            // reading of this page as a first page is withdrawn.
            if (auto key = CreateNtfsCandidate(e.sectorsPerCluster, kSecond, p - m_nPageGap, uint64_t(lcn0), m_nDeviceSectors))
                m_Candidates.UpdateFlags(NtfsCandidateSet::KeyOf(*key), kSecond, 0);
            if (auto key = CreateNtfsCandidate(e.sectorsPerCluster, kFirst, p, uint64_t(lcn0), m_nDeviceSectors))
                m_Candidates.UpdateFlags(NtfsCandidateSet::KeyOf(*key), 0, kFirst);
        } else {
            Merge(e, kFirst, p, lcn0);
            if (p != m_nPageGap && p >= m_nPageGap) Merge(e, kSecond, p - m_nPageGap, lcn0);
        }
    }
    m_Pages.push_back(p);
}

void LogFileFinder::OnLogFileRecord(uint64_t s, ByteView record) {
    if (RecordsFull()) return;
    LogFileRecordEntry e;
    e.sectorsPerCluster = EstimateSectorsPerCluster(record);
    if (e.sectorsPerCluster == 0 || !MakeMetadataEntry(s, record, e)) return;
    const int64_t lcn0 = RunVcnToLcn(e.runs, 0);
    if (lcn0 >= 0) {
        for (size_t i = 0; i < m_Pages.size(); ++i) {
            const uint64_t p = m_Pages[i];
            if (i + 1 < m_Pages.size() && m_Pages[i + 1] == p + m_nPageGap) {
                Merge(e, kFirst | kSecond, p, lcn0);
                ++i;  // the following page is the second one of this pair
            } else {
                Merge(e, kFirst, p, lcn0);
                if (p != m_nPageGap && p >= m_nPageGap) Merge(e, kSecond, p - m_nPageGap, lcn0);
            }
        }
    }
    m_Records.push_back(std::move(e));
}

const LogFileRecordEntry* LogFileFinder::FindRecord(uint64_t mftStart, uint64_t start, uint64_t size) const {
    return FindEntryForVolume(m_Records, mftStart, kLogFileRecord, start, size);
}
