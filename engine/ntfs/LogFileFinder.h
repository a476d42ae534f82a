#pragma once
#include <cstdint>
#include <vector>

#include "engine/model/ByteView.h"
#include "engine/ntfs/NtfsEvidence.h"

class NtfsCandidateSet;

// A $LogFile FILE record as the log finder keeps it.
using LogFileRecordEntry = MetadataRecordEntry;

// Places volumes by their $LogFile: its first restart page lies at the first cluster of the
// file, the second one 4,096 bytes later. A restart page seen where a $LogFile record's runs
// put that cluster gives the volume's start.
class LogFileFinder {
public:
    LogFileFinder(NtfsCandidateSet& candidates, uint64_t deviceSectors, int bytesPerSector);

    // A restart page ("RSTR") at `sector`.
    void OnRestartPage(uint64_t sector);
    // A valid $LogFile FILE record (fixed up) at `sector`.
    void OnLogFileRecord(uint64_t sector, ByteView record);

    const std::vector<LogFileRecordEntry>& Records() const { return m_Records; }
    bool RecordsFull() const { return m_Records.size() >= kMaxEvidenceEntries; }
    // The record that belongs to the candidate, as the metadata finders choose.
    const LogFileRecordEntry* FindRecord(uint64_t mftStart, uint64_t start, uint64_t size) const;

private:
    void Merge(const LogFileRecordEntry& e, uint32_t flag, uint64_t pageSector, int64_t lcn0);

    NtfsCandidateSet& m_Candidates;
    uint64_t m_nDeviceSectors;
    uint64_t m_nPageGap;  // sectors between the two restart pages
    std::vector<uint64_t> m_Pages;
    std::vector<LogFileRecordEntry> m_Records;
};
