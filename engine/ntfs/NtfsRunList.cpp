#include "engine/ntfs/NtfsRunList.h"

#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

namespace {

// One mapping pair located in the bytes; `size` counts the header byte and both fields.
struct Pair {
    size_t lengthBytes = 0;
    size_t offsetBytes = 0;
    size_t size = 0;
};

// The pair at `pos`, or false when it is malformed: a field above `maxField` bytes, or fields
// that run past the end of `pairs`.
bool ReadPair(ByteView pairs, size_t pos, size_t maxField, Pair& pair) {
    uint8_t header = pairs.U8(pos);
    pair.lengthBytes = header & 0x0F;
    pair.offsetBytes = header >> 4;
    pair.size = 1 + pair.lengthBytes + pair.offsetBytes;
    if (pair.lengthBytes > maxField || pair.offsetBytes > maxField) return false;
    return pairs.Has(pos, pair.size);
}

}  // namespace

bool IsValidRunList(ByteView pairs) {
    size_t pos = 0;
    while (pos < pairs.Size()) {
        if (pairs.U8(pos) == 0) return true;
        Pair pair;  // fields above 4 bytes (headers of 0x80 and up included) are refused
        if (!ReadPair(pairs, pos, 4, pair)) return false;
        pos += pair.size;
    }
    return false;  // no 0 header inside the bytes
}

bool DecodeDataRuns(ByteView pairs, NtfsRunList& out) {
    uint64_t lcn = 0;  // unsigned so that damaged deltas wrap instead of overflowing
    uint64_t vcn = 0;
    size_t pos = 0;
    while (pos < pairs.Size() && pairs.U8(pos) != 0) {
        Pair pair;
        if (!ReadPair(pairs, pos, 8, pair)) return false;
        NtfsRun run;
        run.length = pairs.UIntN(pos + 1, pair.lengthBytes);
        run.vcn = vcn;
        if (pair.offsetBytes == 0) {
            run.lcn = -1;
        } else {
            lcn += static_cast<uint64_t>(pairs.IntN(pos + 1 + pair.lengthBytes, pair.offsetBytes));
            run.lcn = static_cast<int64_t>(lcn);
        }
        out.runs.push_back(run);
        vcn += run.length;
        pos += pair.size;
    }
    return true;
}

bool AppendRunsFromMappingPairs(ByteView pairs, uint64_t baseVcn, NtfsRunList& out) {
    if (!IsValidRunList(pairs)) return false;
    size_t first = out.runs.size();
    DecodeDataRuns(pairs, out);
    for (size_t i = first; i < out.runs.size(); ++i) out.runs[i].vcn += baseVcn;
    return true;
}

int32_t SumRunLengths(ByteView pairs) {
    uint32_t total = 0;
    size_t pos = 0;
    while (pos < pairs.Size() && pairs.U8(pos) != 0) {
        Pair pair;
        if (!ReadPair(pairs, pos, 8, pair)) break;
        total += static_cast<uint32_t>(pairs.UIntN(pos + 1, pair.lengthBytes));
        pos += pair.size;
    }
    return static_cast<int32_t>(total);
}

uint64_t TotalRunClusters(const NtfsRunList& list) {
    uint64_t total = 0;
    for (const NtfsRun& run : list.runs) total += run.length;
    return total;
}

int64_t RunVcnToLcn(const NtfsRunList& list, uint64_t vcn) {
    for (const NtfsRun& run : list.runs) {
        if (vcn >= run.vcn && vcn - run.vcn < run.length) {
            if (run.IsSparse()) return -1;
            return static_cast<int64_t>(static_cast<uint64_t>(run.lcn) + (vcn - run.vcn));
        }
    }
    return -1;
}

namespace {

// Runs with a negative LCN (sparse, or damaged) hold no cluster of the device.
bool RunHoldsLcn(const NtfsRun& run, uint64_t lcn) {
    if (run.lcn < 0) return false;
    uint64_t start = static_cast<uint64_t>(run.lcn);
    return lcn >= start && lcn - start < run.length;
}

}  // namespace

bool IsLcnMapped(const NtfsRunList& list, uint64_t lcn) {
    for (const NtfsRun& run : list.runs) {
        if (RunHoldsLcn(run, lcn)) return true;
    }
    return false;
}

uint64_t RunLcnToVcn(const NtfsRunList& list, uint64_t lcn) {
    for (const NtfsRun& run : list.runs) {
        if (RunHoldsLcn(run, lcn)) return run.vcn + (lcn - static_cast<uint64_t>(run.lcn));
    }
    return ~uint64_t{0};
}

void CopyRunList(const NtfsRunList& from, NtfsRunList& to) {
    std::vector<NtfsRun> copy = from.runs;  // `from` may be `to`
    to.runs.insert(to.runs.end(), copy.begin(), copy.end());
}

void SaveRunList(const NtfsRunList& list, IRSData& stream) {
    uint8_t raw[24];
    le::Put64(raw, list.runs.size());
    stream.Write(raw, 8);
    for (const NtfsRun& run : list.runs) {
        le::Put64(raw, static_cast<uint64_t>(run.lcn));
        le::Put64(raw + 8, run.length);
        le::Put64(raw + 16, run.vcn);
        stream.Write(raw, sizeof raw);
    }
}

void LoadRunList(IRSData& stream, NtfsRunList& list) {
    uint8_t raw[24];
    stream.Read(raw, 8);
    for (uint64_t n = le::Get64(raw); n > 0; --n) {
        stream.Read(raw, sizeof raw);
        list.runs.push_back({static_cast<int64_t>(le::Get64(raw)), le::Get64(raw + 16), le::Get64(raw + 8)});
    }
}
