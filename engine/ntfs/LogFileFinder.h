#pragma once
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "engine/model/ByteView.h"
#include "engine/ntfs/NtfsEvidence.h"

class NtfsCandidateSet;

// A $LogFile FILE record as the log finder keeps it.
using LogFileRecordEntry = MetadataRecordEntry;

// Places volumes by their $LogFile: its first restart page lies at the first cluster of the
// file, the second one 4,096 bytes later. A restart page seen where a $LogFile record's runs
// put that cluster gives the volume's start.
//
// Every pair of a restart page and a record names a candidate, so the pairing is bounded, not
// only the lists: records of the same cluster size and first cluster (copies of one record,
// the $MFTMirr copy) name the same candidates and are paired once; distinct records beyond
// kMaxPairedRecords (a real disk holds one per volume ever made on it, and their mirror copies)
// are kept but not paired, and restart pages seen once the candidate set is full are not kept
// for pairing. Pages and records whose volumes coincide fill no set, so the candidates named
// are counted too: once the pairing has named kMaxPairings of them (more than the set holds),
// nothing more is paired. The scan stays linear on a disk made of restart pages and $LogFile
// records.
class LogFileFinder {
public:
    static constexpr size_t kMaxPairedRecords = 4096;
    static constexpr uint64_t kMaxPairings = 2 * kMaxEvidenceEntries;

    LogFileFinder(NtfsCandidateSet& candidates, uint64_t deviceSectors, int bytesPerSector);

    // A restart page ("RSTR") at `sector`.
    void OnRestartPage(uint64_t sector);
    // A valid $LogFile FILE record (fixed up) at `sector`.
    void OnLogFileRecord(uint64_t sector, ByteView record);

    const std::vector<LogFileRecordEntry>& Records() const { return m_Records; }
    bool RecordsFull() const { return m_Records.size() >= kMaxEvidenceEntries; }
    // The record that belongs to the candidate, as the metadata finders choose.
    const LogFileRecordEntry* FindRecord(uint64_t mftStart, uint64_t start, uint64_t size) const;

    // The distinct (sectors per cluster, first cluster) that restart pages are paired with.
    size_t PairedRecordCount() const { return m_Paired.size(); }
    // Whether the pairing has named as many candidates as it may.
    bool PairingSpent() const { return m_nPairings >= kMaxPairings; }

private:
    // Sectors per cluster and the cluster of VCN 0 of a $LogFile record: all the pairing needs.
    using PairingKey = std::pair<uint8_t, uint64_t>;

    // The candidates of the restart page at `p` read as a first page, for every paired record.
    void PairFirstPage(const PairingKey& key, uint64_t p);
    void Merge(const PairingKey& key, uint32_t flag, uint64_t pageSector);
    void Update(const PairingKey& key, uint64_t pageSector, uint32_t set, uint32_t clear);

    NtfsCandidateSet& m_Candidates;
    uint64_t m_nDeviceSectors;
    uint64_t m_nPageGap;  // sectors between the two restart pages
    std::vector<uint64_t> m_Pages;
    std::vector<LogFileRecordEntry> m_Records;
    std::vector<PairingKey> m_Paired;  // in the order first seen
    std::set<PairingKey> m_PairedSet;
    uint64_t m_nPairings = 0;  // candidates named by pairs so far
};
