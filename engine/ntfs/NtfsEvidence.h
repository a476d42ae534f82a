#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/SectorRange.h"
#include "engine/ntfs/NtfsRunList.h"

// What the NTFS evidence finders keep of the traces a scan sees. Sectors are sectors of the
// device being scanned.

// Every evidence list stops growing here, so that a disk full of records cannot exhaust memory.
constexpr size_t kMaxEvidenceEntries = 500000;

// Content hits kept as ranges; only the last range grows.
struct SectorRangeList {
    std::vector<SectorRange> ranges;

    // Extends the last range when it ends exactly at `unit`, else appends {unit, 1} unless the
    // list is full (the hit is then dropped).
    void AddHit(uint64_t unit);
};

// A FILE record of a metadata file ($AttrDef, $UpCase, $LogFile, $MFTMirr) and the runs of
// its data; the cluster size is estimated for the $LogFile and $MFTMirr records only.
struct MetadataRecordEntry {
    uint64_t sector = 0;
    uint64_t lsn = 0;
    NtfsRunList runs;
    uint8_t sectorsPerCluster = 0;
};

// A $MFT record: where it was seen, and the MFT's own runs.
struct MftEvidence {
    uint64_t sector = ~uint64_t{0};
    // The record size in 512-byte units (2 for 1,024-byte records, 8 for 4,096-byte ones).
    uint8_t sectorsPerRecord = 2;
    uint8_t sectorsPerCluster = 0;
    NtfsRunList runs;
};

using MftMirrEvidence = MetadataRecordEntry;

// A directory whose index lies outside its record: the runs of its $INDEX_ALLOCATION.
struct DirectoryDescriptor {
    uint64_t sector = 0;
    NtfsRunList runs;
    uint64_t lsn = 0;
    uint64_t directoryNumber = ~uint64_t{0};
    uint32_t ownNumber = 0;
    bool ownNumberKnown = false;
    uint8_t sectorsPerCluster = 0;
};

struct IndexRecordEntry {
    uint64_t sector = 0;
    uint64_t vcn = 0;
    uint64_t lsn = 0;
    uint64_t parent = 0;
};

// Runs of base FILE records seen by the scan: `count` records from the one at `first`. Records
// of a range lie one record apart (two sectors on 512-byte sectors, one sector on 4096-byte
// sectors; a 4096-byte sector may hold several records).
struct RecordRangeList {
    std::vector<SectorRange> ranges;
};

using MftEvidenceList = std::vector<MftEvidence>;
