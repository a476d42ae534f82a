/*
 * Checks and reads MFT FILE records. IsValidFileRecord tests the header on the raw bytes, then
 * runs the CheckAttributes walk with fix-ups applied. CollectDataRuns gathers the runs of unnamed
 * non-resident $DATA. The Estimate functions turn bytes over clusters into a power-of-two cluster
 * size through SectorsPerClusterFromSizes and RoundSectorsPerCluster.
 */
#include "engine/ntfs/NtfsFileRecord.h"

#include <cmath>

#include "disk/CDataBase.h"
#include "engine/ntfs/NtfsFixups.h"

namespace {

constexpr uint32_t kFileMagic = 0x454C4946;  // "FILE"

bool HasFileHeader(ByteView record) {
    if (!record.Has(0, 24) || record.U32(0) != kFileMagic) return false;
    uint16_t usaOffset = record.U16(4);
    return record.U16(6) <= 16 && usaOffset >= 42 && usaOffset <= 256;
}

// The walk's tests on a header of length 0, which ends the walk: it must not claim a value
// or mapping pairs, it cannot hold a $FILE_NAME, and a $DATA cannot hold its mapping pairs.
bool EmptyAttributeIsValid(ByteView record, size_t pos) {
    uint32_t type = record.U32(pos);
    if (type == kAttrFileName) return false;
    // Non-resident: not $DATA and no mapping-pairs offset. Resident: value offset and length both
    // 0, added in 64 bits so a length of 0xFFFFFFF0 with offset 0x10 cannot wrap to 0.
    if (record.U8(pos + 8) != 0) return type != kAttrData && record.U16(pos + 32) == 0;
    return uint64_t{record.U16(pos + 20)} + record.U32(pos + 16) == 0;
}

// Sectors per cluster from a byte count and the clusters that hold it.
uint8_t SectorsPerClusterFromSizes(uint64_t bytes, int64_t clusters) {
    int bytesPerSector = CDataBase::GetInstance()->m_nBytesPerSector;
    if (clusters <= 0 || bytesPerSector <= 0) return 0;
    // Bytes per cluster over the sector size, rounded up: 65536 bytes in 16 clusters at 512 bytes
    // per sector gives 8.
    double sectors = std::ceil(static_cast<double>(bytes) / static_cast<double>(clusters) / bytesPerSector);
    // Written as a negation so a NaN is rejected too. Values from 129 to 256 pass here but
    // RoundSectorsPerCluster turns them into 0.
    if (!(sectors <= 256.0)) return 0;
    return RoundSectorsPerCluster(static_cast<uint64_t>(sectors));
}

}  // namespace

bool CheckAttributes(ByteView record) {
    if (!record.Has(20, 2)) return false;
    const size_t limit = AttributeWalkLimit(record);
    for (size_t pos = record.U16(20); pos < limit;) {
        // The type is read only once 4 bytes fit, and the length only once the 16-byte common
        // header fits.
        if (!record.Has(pos, 4)) return false;
        if (record.U32(pos) == kAttrEnd) return true;
        if (!record.Has(pos, 16)) return false;
        if (record.U32(pos + 4) == 0) return EmptyAttributeIsValid(record, pos);
        NtfsAttribute attr = NtfsAttribute::At(record, pos);
        if (!attr || !attr.HasSoundHeader()) return false;
        if (attr.Type() == kAttrData && attr.IsNonResident() && !IsValidRunList(attr.MappingPairs())) return false;
        if (attr.Type() == kAttrFileName && !IsValidFileNameAttribute(attr)) return false;
        // At() refuses lengths below 16, so each step moves forward.
        pos += attr.Length();
    }
    return true;
}

bool IsValidFileRecord(uint8_t* record, size_t size) {
    if (!record || !HasFileHeader(ByteView(record, size))) return false;
    ScopedFixups fixups(record, size);
    return CheckAttributes(ByteView(record, size));
}

bool CollectDataRuns(ByteView record, NtfsRunList& runs, bool checkRuns, uint64_t* dataSize) {
    // Reset first, so a record with no $DATA starting at VCN 0 reports 0.
    if (dataSize) *dataSize = 0;
    for (size_t n = 0;; ++n) {
        NtfsAttribute attr = FindAttribute(record, kAttrData, n);
        if (!attr) return true;
        if (!attr.HasSoundHeader()) return false;
        // Named streams are skipped, but an unnamed resident $DATA fails the whole collection.
        if (attr.NameLength() != 0) continue;
        if (!attr.IsNonResident()) return false;
        if (checkRuns && !attr.IsCompressed()) {
            int64_t clusters = SumRunLengths(attr.MappingPairs());
            // Example: FirstVcn 0 and LastVcn 99 need pairs totalling 100 clusters. A negative sum
            // becomes huge in the cast and fails.
            if (static_cast<uint64_t>(clusters) != attr.LastVcn() - attr.FirstVcn() + 1) return false;
        }
        uint64_t firstVcn = 0;
        uint64_t size = 0;
        AppendAttributeRuns(attr, runs, &firstVcn, &size);
        // Only the extent at VCN 0 gives the data size; later extents add runs only.
        if (firstVcn == 0 && dataSize) *dataSize = size;
    }
}

uint8_t EstimateSectorsPerCluster(ByteView record) {
    NtfsRunList runs;
    uint64_t dataSize = 0;
    if (!CollectDataRuns(record, runs, true, &dataSize) || runs.Empty()) return 0;
    uint32_t clusters = 0;  // the low 32 bits of each length, as a signed 32-bit total
    for (const NtfsRun& run : runs.runs) clusters += static_cast<uint32_t>(run.length);
    // A total that passes 2^31 turns negative here, and SectorsPerClusterFromSizes then returns 0.
    return SectorsPerClusterFromSizes(dataSize, static_cast<int32_t>(clusters));
}

uint8_t EstimateScannedRecordSectorsPerCluster(uint8_t* record, size_t size) {
    // The check restores the record's bytes when it finishes, so the fix-ups are applied again for
    // the estimate.
    if (!IsValidFileRecord(record, size)) return 0;
    ScopedFixups fixups(record, size);
    return EstimateSectorsPerCluster(ByteView(record, size));
}

uint8_t EstimateAttributeSectorsPerCluster(const NtfsAttribute& attr) {
    if (!attr.HasSoundHeader() || !attr.IsNonResident()) return 0;
    // A size of 2^63 or more turns negative and is refused like 0.
    int64_t initialized = static_cast<int64_t>(attr.InitializedSize());
    ByteView pairs = attr.MappingPairs();
    if (initialized <= 0 || !IsValidRunList(pairs)) return 0;
    return SectorsPerClusterFromSizes(static_cast<uint64_t>(initialized), SumRunLengths(pairs));
}

uint8_t RoundSectorsPerCluster(uint64_t estimate) {
    if (estimate > 128) return 0;
    uint8_t size = 0;
    while (size < estimate) size = size ? static_cast<uint8_t>(size * 2) : 1;
    return size;
}

bool OwnRecordNumber(ByteView record, uint64_t& number) {
    // The update-sequence offset (offset 4) tells the layout. The two bytes at 42 must be zero
    // before offset 44 is read as the number.
    if (record.U16(4) < 48 || record.U16(42) != 0 || !record.Has(44, 4)) return false;
    number = record.U32(44);
    return true;
}
