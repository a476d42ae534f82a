// Fuzzes the saved forms of tree roots and carved-file records. Each input is a section
// payload, written into a scan-state file by the stream's writer and read back: a selector
// byte (0 a root, 1 a carved record, anything else ends the input) ahead of each payload.
// A load either gives a sound object or ends in a stream error.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/model/CRawFileInformation.h"
#include "engine/model/CRootNode.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/RSGuid.h"

namespace {

const std::string& StatePath() {
    static const std::string path = "/tmp/fuzz_model_payloads." + std::to_string(getpid()) + ".rs";
    return path;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void LoadRoot(IRSData& stream) {
    CRootNode root;
    root.SetVolumeName("before");
    Check(root.Load(stream) == 1);
    Check(root.GetVolumeNameLength() <= CRootNode::kMaxVolumeNameLength);
    if (root.GetVolumeName() != nullptr) Check(root.GetVolumeName()[root.GetVolumeNameLength()] == '\0');
    if (root.GetSavedDeviceName() != nullptr)
        Check(strnlen(root.GetSavedDeviceName(), CRootNode::kMaxDeviceNameLength + 1) <=
              CRootNode::kMaxDeviceNameLength);
}

void LoadRawRecord(IRSData& stream) {
    CRawFileInformation record;
    record.AssignName("before.JPG");
    Check(record.Load(stream) == 1);
    const char* name = record.GetName();
    Check(name != nullptr && record.GetNameLength() >= 1);
    const size_t length = strnlen(name, record.GetNameLength());
    Check(length < record.GetNameLength());  // terminated inside its length
    if (record.GetExtension() != nullptr) Check(record.GetExtension() >= name && record.GetExtension() < name + length);
    std::unique_ptr<IDataRunList> runs = record.GetDataRuns();
    if (runs) Check(runs->Extents().size() <= 4096);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CRSDataEx writer(CRSData::kModeWrite);
    static CRSDataEx reader(CRSData::kModeRead);
    if (!writer.Open(StatePath().c_str(), true) || !writer.SetVersion(2)) return 0;
    writer.BeginSection(GUID_RS_NODE_TREE);
    if (size > 0) writer.Write(data, size);
    writer.EndSection();
    writer.Close();

    const bool opened = reader.Open(StatePath().c_str(), false);
    unlink(StatePath().c_str());
    if (!opened) return 0;
    try {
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
    } catch (const IRSException& e) {
        Check(e.GetErrorCode() == kRSErrorCutShort);
    }
    reader.Close();
    return 0;
}
