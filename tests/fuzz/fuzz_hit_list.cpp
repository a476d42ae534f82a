// Fuzzes the carved-hit loader: each input is the payload of a carved-hits section, written
// into a scan-state file by the stream's writer and loaded back with LoadRawFileInfoList.
// A load either gives a list whose hits match the payload or ends in a stream error.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/raw/CRawFileInfoList.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/RSGuid.h"

namespace {

const std::string& StatePath() {
    static const std::string path = "/tmp/fuzz_hit_list." + std::to_string(getpid()) + ".rs";
    return path;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CRSDataEx writer(CRSData::kModeWrite);
    static CRSDataEx reader(CRSData::kModeRead);
    if (!writer.Open(StatePath().c_str(), true) || !writer.SetVersion(2)) return 0;
    writer.BeginSection(GUID_RS_RAW_FILE_INFO);
    writer.Write(data, size);
    writer.EndSection();
    writer.Close();

    const bool opened = reader.Open(StatePath().c_str(), false);
    unlink(StatePath().c_str());
    if (!opened) return 0;
    try {
        const auto list = LoadRawFileInfoList(reader);
        Check(list != nullptr);
        Check(size >= 8);
        const uint64_t count = Le64(data);
        const uint64_t expected = int64_t(count) <= 0 ? 0 : count;
        Check(list->GetCount() == expected);
        for (size_t i = 0; i < list->GetCount(); ++i) {
            const uint8_t* rec = data + 8 + 22 * i;
            Check(list->GetHits()[i]->m_nFirstSector == Le64(rec));
            Check(list->GetHits()[i]->m_nSize == Le64(rec + 8));
            Check(list->GetHits()[i]->m_pAnalyser == nullptr);
        }
    } catch (const IRSException& e) {
        Check(e.GetErrorCode() == kRSErrorCutShort);
    }
    reader.Close();
    return 0;
}
