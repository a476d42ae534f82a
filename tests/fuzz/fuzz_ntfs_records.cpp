// Feeds arbitrary bytes to the NTFS record readers as a boot sector, a FILE record (on disk
// and fixed up) and raw mapping pairs, and to the unpacking of stored data runs. Besides
// memory safety it checks that a record leaves the record check exactly as it came, that a
// list passing the syntax check decodes whole, and that unpacked runs pack and unpack again
// to the same extents.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CPackedDataRun.h"
#include "engine/model/IDataRunList.h"
#include "engine/ntfs/NtfsAttribute.h"
#include "engine/ntfs/NtfsBootSector.h"
#include "engine/ntfs/NtfsFileRecord.h"
#include "engine/ntfs/NtfsFixups.h"
#include "engine/ntfs/NtfsRunList.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void LookUp(const NtfsRunList& runs) {
    for (const NtfsRun& run : runs.runs) {
        RunVcnToLcn(runs, run.vcn);
        RunVcnToLcn(runs, run.vcn + run.length);
        if (run.lcn >= 0) {
            uint64_t lcn = static_cast<uint64_t>(run.lcn);
            Require(run.length == 0 || IsLcnMapped(runs, lcn));
            RunLcnToVcn(runs, lcn + run.length / 2);
        }
    }
    TotalRunClusters(runs);
}

void ReadAttributes(ByteView record) {
    CheckAttributes(record);
    static const uint32_t kTypes[] = {kAttrStandardInformation, kAttrAttributeList, kAttrFileName, kAttrVolumeName,
                                      kAttrData, kAttrIndexRoot, kAttrIndexAllocation, 0};
    for (uint32_t type : kTypes) {
        CountAttributes(record, type);
        for (size_t n = 0; n < 3; ++n) {
            NtfsAttribute attr = FindAttribute(record, type, n);
            if (!attr) break;
            Require(attr.Offset() < record.Size() && attr.Length() <= record.Size() - attr.Offset());
            attr.Value();
            attr.FileName();
            attr.FileNameParent();
            FileNameEquals(attr, u"$MFT");
            IsValidNtfsName(attr.FileName(), attr.FileNameUnits());
            GetIndexRootParent(attr);
            EstimateAttributeSectorsPerCluster(attr);
            NtfsRunList runs;
            uint64_t firstVcn = 0;
            uint64_t dataSize = 0;
            AppendAttributeRuns(attr, runs, &firstVcn, &dataSize);
            LookUp(runs);
        }
    }
    for (bool check : {false, true}) {
        NtfsRunList runs;
        uint64_t dataSize = 0;
        CollectDataRuns(record, runs, check, &dataSize);
        LookUp(runs);
    }
    EstimateSectorsPerCluster(record);
}

void Unpack(const std::vector<uint8_t>& bytes) {
    CPackedDataRun packed{0, bytes};
    std::unique_ptr<IDataRunList> list = UnpackDataRuns(&packed);
    if (list) {
        std::unique_ptr<CPackedDataRun> again = PackDataRuns(list.get());
        Require(!again == list->Extents().empty());
        if (again) {
            std::unique_ptr<IDataRunList> back = UnpackDataRuns(again.get());
            Require(back && back->Extents() == list->Extents());
        }
    }
    packed.residentValue = 0x10001;
    list = UnpackDataRuns(&packed);
    Require(!list || (list->IsResident() && list->GetResidentValue() == 1 && list->Extents().size() == 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> buffer = input;
    ByteView view(buffer.data(), buffer.size());
    CDataBase* db = CDataBase::GetInstance();

    db->m_nBytesPerSector = 4096;
    IsNtfsBootSector(view);
    db->m_nBytesPerSector = 512;
    uint8_t boot[512];
    CopyNtfsBootSector(boot, view);

    // Raw mapping pairs.
    NtfsRunList decoded;
    bool valid = IsValidRunList(view);
    bool whole = DecodeDataRuns(view, decoded);
    Require(!valid || whole);
    SumRunLengths(view);
    LookUp(decoded);
    Unpack(input);

    // The record as it lies on disk, and as the walkers see it after the record check.
    IsValidFileRecord(buffer.data(), buffer.size());
    Require(buffer == input);
    ReadAttributes(view);
    EstimateScannedRecordSectorsPerCluster(buffer.data(), buffer.size());
    Require(buffer == input);
    {
        ScopedFixups fixups(buffer.data(), buffer.size());
        ReadAttributes(view);
    }
    // Apply and put back give the bytes back whenever the array lies clear of the stride ends.
    ByteView header(input.data(), input.size());
    if (header.Has(4, 4) && size_t{header.U16(4)} + 2 * size_t{header.U16(6)} <= 510) Require(buffer == input);
    return 0;
}
