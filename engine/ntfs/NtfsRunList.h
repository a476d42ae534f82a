#pragma once
#include <cstdint>
#include <vector>

#include "engine/model/ByteView.h"

// One decoded run of an NTFS attribute: `length` clusters from `vcn` on lie at `lcn`,
// or nowhere when the run is sparse (lcn all ones).
struct NtfsRun {
    int64_t lcn = -1;
    uint64_t vcn = 0;
    uint64_t length = 0;

    bool IsSparse() const { return lcn == -1; }
    bool operator==(const NtfsRun& o) const { return lcn == o.lcn && vcn == o.vcn && length == o.length; }
};

// The runs of an NTFS attribute in mapping-pair order.
struct NtfsRunList {
    std::vector<NtfsRun> runs;

    bool Empty() const { return runs.empty(); }
};

// Mapping pairs (run lists) as NTFS stores them: a header byte whose low nibble is the size
// of the length field and whose high nibble is the size of the signed LCN delta, then the two
// fields, little-endian; a 0 header ends the list.

// Syntax check of mapping pairs read from a disk: every field at most 4 bytes and a 0 header
// inside `pairs`. An empty list (a lone 0 header) passes.
bool IsValidRunList(ByteView pairs);

// Appends the decoded runs (VCNs from 0). Stops at a 0 header, at the end of `pairs`, or at the
// first pair that is malformed (a field above 8 bytes, or fields running past the end), keeping
// the runs decoded before it. False only when it stopped at a malformed pair.
// Bytes from a disk pass IsValidRunList first.
bool DecodeDataRuns(ByteView pairs, NtfsRunList& out);

// Checks the pairs with IsValidRunList, decodes them and shifts every VCN by `baseVcn`
// (the attribute's first VCN). False, and nothing appended, when the check fails.
bool AppendRunsFromMappingPairs(ByteView pairs, uint64_t baseVcn, NtfsRunList& out);

// The length fields of raw mapping pairs added into a signed 32-bit total, as NTFS tools do
// for checked lists (every field is then at most 4 bytes). Stops like DecodeDataRuns.
int32_t SumRunLengths(ByteView pairs);

uint64_t TotalRunClusters(const NtfsRunList& list);

// The LCN of a VCN through the first run that holds it; -1 when unmapped or sparse.
int64_t RunVcnToLcn(const NtfsRunList& list, uint64_t vcn);
// True when a run (not sparse) holds the LCN.
bool IsLcnMapped(const NtfsRunList& list, uint64_t lcn);
// The VCN at which the first run holding the LCN has it; all ones when no run holds it.
uint64_t RunLcnToVcn(const NtfsRunList& list, uint64_t lcn);

// Appends copies of the runs of `from` to `to`.
void CopyRunList(const NtfsRunList& from, NtfsRunList& to);

class IRSData;

// The stored form in a scan-state stream: 64-bit count, then LCN, length and VCN of each run.
// Stream failures pass to the caller as the stream's exception.
void SaveRunList(const NtfsRunList& list, IRSData& stream);
// Appends the stored runs. They are read one by one, so a damaged count cannot make the list
// longer than the section holds: the stream throws at the section's end.
void LoadRunList(IRSData& stream, NtfsRunList& list);
