// Fuzzes the saved form of NTFS file records. Each input is a section payload, written into
// a scan-state file by the stream's writer and read back as records one after another until
// the stream runs out. A load either gives a sound record or ends in a stream error.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/ntfs/CNTFSFileProperties.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/RSGuid.h"

namespace {

const std::string& StatePath() {
    static const std::string path = "/tmp/fuzz_ntfs_file_properties." + std::to_string(getpid()) + ".rs";
    return path;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void LoadRecord(IRSData& stream) {
    CNTFSFileProperties record;
    record.SetName("before.txt");
    Check(record.Load(stream) == 1);
    const char* name = record.GetName();
    if (name != nullptr) {
        Check(std::strlen(name) == record.GetNameLength());
        if (record.GetExtension() != nullptr)
            Check(record.GetExtension() >= name && record.GetExtension() < name + record.GetNameLength());
    } else {
        Check(record.GetExtension() == nullptr);
    }
    Check(record.GetCheckState() == 0);
    std::unique_ptr<IDataRunList> runs = record.GetDataRuns();
    if (runs) Check(runs->Extents().size() <= 65536);
    if (record.GetSegments() != nullptr) Check(!record.GetSegments()->empty());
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
        for (int i = 0; i < 64; ++i) LoadRecord(reader);
    } catch (const IRSException& e) {
        Check(e.GetErrorCode() == kRSErrorCutShort);
    }
    reader.Close();
    return 0;
}
