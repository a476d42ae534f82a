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

void LogFileFinder::Merge(const PairingKey& key, uint32_t flag, uint64_t pageSector) {
    ++m_nPairings;
    uint64_t start = 0;
    if (!NtfsCandidateStart(key.first, pageSector, key.second, start)) return;
    // The key alone first: most pairs name a candidate that exists already.
    if (m_Candidates.UpdateFlags({start, key.first}, flag, 0)) return;
    m_Candidates.Insert(CreateNtfsCandidate(key.first, flag, pageSector, key.second, m_nDeviceSectors));
}

void LogFileFinder::Update(const PairingKey& key, uint64_t pageSector, uint32_t set, uint32_t clear) {
    ++m_nPairings;
    uint64_t start = 0;
    if (NtfsCandidateStart(key.first, pageSector, key.second, start))
        m_Candidates.UpdateFlags({start, key.first}, set, clear);
}

void LogFileFinder::PairFirstPage(const PairingKey& key, uint64_t p) {
    Merge(key, kFirst, p);
    if (p != m_nPageGap && p >= m_nPageGap) Merge(key, kSecond, p - m_nPageGap);
}

void LogFileFinder::OnRestartPage(uint64_t p) {
    if (m_Pages.size() >= kMaxEvidenceEntries) return;
    // With the candidate set full a page could only add bits to candidates that exist: it is
    // not kept for pairing.
    if (m_Candidates.Size() >= kMaxEvidenceEntries || PairingSpent()) return;
    const bool second = !m_Pages.empty() && p >= m_nPageGap && m_Pages.back() == p - m_nPageGap;
    for (const PairingKey& key : m_Paired) {
        if (PairingSpent()) break;
        if (second) {
            // The page before was the first one: the start it gave gains the second page; the
            // reading of this page as a first page is withdrawn.
            Update(key, p - m_nPageGap, kSecond, 0);
            Update(key, p, 0, kFirst);
        } else {
            PairFirstPage(key, p);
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
    const PairingKey key{e.sectorsPerCluster, uint64_t(lcn0)};
    m_Records.push_back(std::move(e));
    // A record like one paired before names the same candidates: they have every page already.
    if (lcn0 < 0 || m_Paired.size() >= kMaxPairedRecords || PairingSpent() || !m_PairedSet.insert(key).second)
        return;
    m_Paired.push_back(key);
    for (size_t i = 0; i < m_Pages.size() && !PairingSpent(); ++i) {
        const uint64_t p = m_Pages[i];
        if (i + 1 < m_Pages.size() && m_Pages[i + 1] == p + m_nPageGap) {
            Merge(key, kFirst | kSecond, p);
            ++i;  // the following page is the second one of this pair
        } else {
            PairFirstPage(key, p);
        }
    }
}

const LogFileRecordEntry* LogFileFinder::FindRecord(uint64_t mftStart, uint64_t start, uint64_t size) const {
    return FindEntryForVolume(m_Records, mftStart, kLogFileRecord, start, size);
}
