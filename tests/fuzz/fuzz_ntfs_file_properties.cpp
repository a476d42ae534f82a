// Fuzzes the saved form of NTFS file records. Each input is a section payload, written into
// a scan-state file by the stream's writer and read back as records one after another until
// the stream runs out. A load either gives a sound record or ends in a stream error.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/ntfs/CNTFSFileProperties.h"
#include "FuzzSectionPayload.h"

namespace {

void LoadRecord(IRSData& stream) {
    CNTFSFileProperties record;
    record.SetName("before.txt");
    FuzzCheck(record.Load(stream) == 1);
    const char* name = record.GetName();
    if (name != nullptr) {
        FuzzCheck(std::strlen(name) == record.GetNameLength());
        if (record.GetExtension() != nullptr)
            FuzzCheck(record.GetExtension() >= name && record.GetExtension() < name + record.GetNameLength());
    } else {
        FuzzCheck(record.GetExtension() == nullptr);
    }
    FuzzCheck(record.GetCheckState() == 0);
    std::unique_ptr<IDataRunList> runs = record.GetDataRuns();
    if (runs) FuzzCheck(runs->Extents().size() <= 65536);
    if (record.GetSegments() != nullptr) FuzzCheck(!record.GetSegments()->empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadFuzzedSection("fuzz_ntfs_file_properties", GUID_RS_NODE_TREE, data, size, [](IRSData& reader) {
        reader.BeginSection(GUID_RS_NODE_TREE);
        for (int i = 0; i < 64; ++i) LoadRecord(reader);
    });
    return 0;
}
