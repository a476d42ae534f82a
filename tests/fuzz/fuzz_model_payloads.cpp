// Fuzzes the saved forms of tree roots and carved-file records. Each input is a section
// payload, written into a scan-state file by the stream's writer and read back: a selector
// byte (0 a root, 1 a carved record, anything else ends the input) ahead of each payload.
// A load either gives a sound object or ends in a stream error.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/model/CRawFileInformation.h"
#include "engine/model/CRootNode.h"
#include "FuzzSectionPayload.h"

namespace {

void LoadRoot(IRSData& stream) {
    CRootNode root;
    root.SetVolumeName("before");
    FuzzCheck(root.Load(stream) == 1);
    FuzzCheck(root.GetVolumeNameLength() <= CRootNode::kMaxVolumeNameLength);
    if (root.GetVolumeName() != nullptr) FuzzCheck(root.GetVolumeName()[root.GetVolumeNameLength()] == '\0');
    if (root.GetSavedDeviceName() != nullptr)
        FuzzCheck(strnlen(root.GetSavedDeviceName(), CRootNode::kMaxDeviceNameLength + 1) <=
              CRootNode::kMaxDeviceNameLength);
}

void LoadRawRecord(IRSData& stream) {
    CRawFileInformation record;
    record.AssignName("before.JPG");
    FuzzCheck(record.Load(stream) == 1);
    const char* name = record.GetName();
    FuzzCheck(name != nullptr && record.GetNameLength() >= 1);
    const size_t length = strnlen(name, record.GetNameLength());
    FuzzCheck(length < record.GetNameLength());  // terminated inside its length
    if (record.GetExtension() != nullptr) FuzzCheck(record.GetExtension() >= name && record.GetExtension() < name + length);
    std::unique_ptr<IDataRunList> runs = record.GetDataRuns();
    if (runs) FuzzCheck(runs->Extents().size() <= 4096);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadFuzzedSection("fuzz_model_payloads", GUID_RS_NODE_TREE, data, size, [](IRSData& reader) {
        reader.BeginSection(GUID_RS_NODE_TREE);
        for (;;) {
            uint8_t selector = 0;
            reader.Read(&selector, 1);
            if (selector == 0)
                LoadRoot(reader);
            else if (selector == 1)
                LoadRawRecord(reader);
            else
                break;
        }
    });
    return 0;
}
