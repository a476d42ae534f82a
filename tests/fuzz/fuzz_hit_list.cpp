// Fuzzes the carved-hit loader: each input is the payload of a carved-hits section, written
// into a scan-state file by the stream's writer and loaded back with LoadRawFileInfoList.
// A load either gives a list whose hits match the payload or ends in a stream error.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/raw/CRawFileInfoList.h"
#include "FuzzSectionPayload.h"

namespace {

uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadFuzzedSection("fuzz_hit_list", GUID_RS_RAW_FILE_INFO, data, size, [&](IRSData& reader) {
        const auto list = LoadRawFileInfoList(reader);
        FuzzCheck(list != nullptr);
        FuzzCheck(size >= 8);
        const uint64_t count = Le64(data);
        const uint64_t expected = int64_t(count) <= 0 ? 0 : count;
        FuzzCheck(list->GetCount() == expected);
        for (size_t i = 0; i < list->GetCount(); ++i) {
            const uint8_t* rec = data + 8 + 22 * i;
            FuzzCheck(list->GetHits()[i]->m_nFirstSector == Le64(rec));
            FuzzCheck(list->GetHits()[i]->m_nSize == Le64(rec + 8));
            FuzzCheck(list->GetHits()[i]->m_pAnalyser == nullptr);
        }
    });
    return 0;
}
