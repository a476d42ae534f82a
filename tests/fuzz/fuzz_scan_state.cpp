// Fuzzes the scan-state reader and the loaders of the engine's sections over whole files:
// the header, the section search, block decoding, payload reads, trees, candidates,
// controllers and volume identities.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/search/IFileSystemSearchController.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/ControllerListSection.h"
#include "engine/state/DeviceIdentity.h"
#include "engine/state/NodeTreeSection.h"
#include "engine/state/PartitionListSection.h"
#include "engine/state/RSGuid.h"

namespace {

// The stream reads files, so each input goes to a file of this process's own. The name is
// removed as soon as the stream has the file open, so that no run leaves files behind.
const std::string& InputPath() {
    static const std::string path = "/tmp/fuzz_scan_state." + std::to_string(getpid()) + ".rs";
    return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Reads the open section to its end, the first reads in pieces of `piece` bytes, then in
// whole blocks to keep each input quick; the end is an exception.
void ReadToEnd(IRSData& stream, size_t piece) {
    static uint8_t buffer[8192];
    stream.GetSectionLength();
    for (int i = 0; i < 64; ++i) stream.Read(buffer, piece);
    for (;;) stream.Read(buffer, 4096);
}

// The engine's own sections go through their loaders; any other is read to its end.
void LoadSection(IRSData& stream, const RSGuid& guid, size_t piece) {
    if (guid == GUID_RS_NODE_TREE) {
        DiscardLoadedTree(LoadNodeTree(stream, nullptr));
    } else if (guid == GUID_RS_PARTITIONS) {
        PartitionList list;
        LoadPartitionList(list, stream);
    } else if (guid == GUID_RS_CONTROLLERS) {
        std::vector<std::unique_ptr<IFileSystemSearchController>> list;
        LoadControllerList(list, stream);
    } else if (guid == GUID_RS_VOLUME_IDENTITY) {
        CDeviceIdentitySource source;
        LoadVolumeIdentity(stream, {}, source);
    } else {
        stream.BeginSection(guid);
        ReadToEnd(stream, piece);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CRSDataEx reader(CRSData::kModeRead);
    const bool opened = WriteInput(data, size) && reader.Open(InputPath().c_str(), false);
    unlink(InputPath().c_str());
    if (!opened) return 0;

    reader.IsValidFile();
    char text[260];
    try {
        reader.GetVersion();
        reader.GetDescription(text, sizeof text);
        reader.GetDescription(text, 7);
    } catch (const IRSException&) {
    }

    RSGuid guids[] = {GUID_RS_PAGE_KINDS,  GUID_RS_NODE_TREE,     GUID_RS_RAW_FILE_INFO,   GUID_RS_CONTROLLERS,
                      GUID_RS_PARTITIONS,  GUID_RS_DISK_IDENTITY, GUID_RS_VOLUME_IDENTITY, GUID_RS_MAGIC};
    if (size >= 124 + 32) std::memcpy(guids[7].bytes, data + 124 + 16, 16);  // the first section's own
    const size_t piece = size > 0 ? 1 + data[size - 1] * 37 % 8192 : 1;
    for (const RSGuid& guid : guids) {
        try {
            LoadSection(reader, guid, piece);
        } catch (const IRSException&) {
        }
    }
    reader.Close();
    return 0;
}
