/*
 * Reads a found NTFS file's data back from the disk. OpenFileRecordSet rereads the file's MFT
 * record at its record reference and wraps it, with its extension records, in an MftRecordSet that
 * the readers search for an attribute. ReadResidentData copies an unnamed resident $DATA.
 * ReadEfsStream hands the 0x100 attribute to ReadAttributeValue, then checks the stream's leading
 * length.
 */
#include "engine/ntfs/NtfsFileData.h"

#include <cstring>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/model/CNode.h"
#include "engine/ntfs/CNTFSFileProperties.h"

namespace {

constexpr uint32_t kAttrLoggedUtilityStream = 0x100;
constexpr uint64_t kRecordReadSectors = 16;

}  // namespace

std::unique_ptr<MftRecordSet> OpenFileRecordSet(CNode* node, IDevice* device) {
    if (node == nullptr || node->IsRoot() || device == nullptr) return nullptr;
    iFileInformation* record = node->GetRecord();
    if (record == nullptr || (record->GetAttributes() & iFileInformation::kAttrFolder) != 0 ||
        record->GetKind() != iFileInformation::kNtfs)
        return nullptr;
    auto* ntfs = dynamic_cast<CNTFSFileProperties*>(record);
    if (ntfs == nullptr) return nullptr;
    // 16 sectors of the disk's own size: 8 KiB on 512-byte sectors, 64 KiB on 4096-byte ones.
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    if (bps != 512 && bps != 4096) return nullptr;
    // A record that shares its sector (1,024-byte records on 4096-byte sectors) starts at its
    // offset there; an offset the sector cannot hold comes from a damaged scan-state file.
    const uint64_t sector = RecordReferenceSector(ntfs->GetRecordReference());
    const size_t offset = RecordReferenceOffset(ntfs->GetRecordReference());
    if (offset >= static_cast<size_t>(bps)) return nullptr;
    // The buffer starts zeroed, and the leading `offset` bytes are then cut so the record starts
    // at index 0: bps 4096 and offset 1024 leave 65536 - 1024 = 64512 bytes.
    std::vector<uint8_t> buffer(kRecordReadSectors * static_cast<size_t>(bps), 0);
    ReadSectorsOrZero(*device, buffer.data(), sector, kRecordReadSectors, bps);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    auto set = std::make_unique<MftRecordSet>(std::move(buffer), sector, device, ntfs->GetSegments());
    // A record that fails the set's own check gives null, not a partial set.
    if (!set->IsValid()) return nullptr;
    return set;
}

NtfsAttribute FindUnnamedData(MftRecordSet& set) {
    return set.FindFirstAttribute(kAttrData, [](const NtfsAttribute& data) { return data.NameLength() == 0; });
}

bool ReadResidentData(CNode* node, IDevice* device, size_t* length, uint8_t* dest) {
    std::unique_ptr<MftRecordSet> set = OpenFileRecordSet(node, device);
    if (!set) return false;
    const NtfsAttribute data = FindUnnamedData(*set);
    if (!data || data.IsNonResident()) return false;
    const ByteView value = data.Value();
    // Value() is empty when the stated value runs outside the attribute, so a size mismatch
    // rejects it. A ValueLength of 0 passes, with length 0.
    if (data.ValueLength() > kResidentDataCapacity || value.Size() != data.ValueLength()) return false;
    std::memcpy(dest, value.Data(), value.Size());
    *length = value.Size();
    return true;
}

bool ReadEfsStream(CNode* node, IDevice* device, size_t* length, uint8_t* dest) {
    std::unique_ptr<MftRecordSet> set = OpenFileRecordSet(node, device);
    if (!set) return false;
    // The first attribute of that type across the set's records, whatever its name.
    const NtfsAttribute efs = set->FindAttributeAnywhere(kAttrLoggedUtilityStream, 0);
    uint64_t partitionStart = 0;
    int32_t sectorsPerCluster = 0;
    // The partition start and cluster size are needed to turn a non-resident attribute's clusters
    // into disk sectors.
    if (!efs || !node->GetPosition(&partitionStart, &sectorsPerCluster)) return false;
    size_t read = 0;
    // At least 8 bytes are needed to hold the length field read next.
    if (!ReadAttributeValue(efs, &read, dest, partitionStart, sectorsPerCluster, device) || read < 8) return false;
    // The stream begins with its own length.
    const uint64_t stated = ByteView(dest, read).U64(0);
    // A non-resident stream is matched against its data size even though at most InitializedSize
    // bytes, and never more than 65536, are returned.
    const uint64_t expected = efs.IsNonResident() ? efs.DataSize() : efs.ValueLength();
    if (stated != expected) return false;
    *length = read;
    return true;
}

bool ReadAttributeValue(const NtfsAttribute& attribute, size_t* length, uint8_t* dest, uint64_t partitionStart,
                        int sectorsPerCluster, IDevice* device) {
    if (!attribute) return false;
    if (!attribute.IsNonResident()) {
        const ByteView value = attribute.Value();
        if (attribute.ValueLength() > kAttributeValueCapacity || value.Size() != attribute.ValueLength()) return false;
        std::memcpy(dest, value.Data(), value.Size());
        *length = value.Size();
        return true;
    }
    const ByteView pairs = attribute.MappingPairs();
    // With no mapping pairs there is nothing on disk, so the length is 0; otherwise only
    // initialized bytes count, not DataSize.
    const uint64_t valueLength = pairs.Empty() ? 0 : attribute.InitializedSize();
    NtfsRunList runs;
    // The pairs must pass the syntax check before decoding; either failure returns false before
    // `dest` is touched.
    if (!pairs.Empty() && (!IsValidRunList(pairs) || !DecodeDataRuns(pairs, runs))) return false;
    // The whole capacity is cleared first, so bytes that no run covers read as zeros.
    std::memset(dest, 0, kAttributeValueCapacity);
    ReadRunsInto(runs, dest, kAttributeValueCapacity, partitionStart, sectorsPerCluster, device);
    *length = static_cast<size_t>(std::min<uint64_t>(valueLength, kAttributeValueCapacity));
    return true;
}
