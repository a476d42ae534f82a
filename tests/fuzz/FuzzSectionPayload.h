#pragma once
// Shared by the fuzz targets of saved forms: the input becomes the payload of one section of
// a scan-state file, written by the stream's writer, and the target's loader reads it back.
// A load either gives sound objects or ends in a stream error for a payload cut short.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine/state/CRSDataEx.h"
#include "engine/state/RSGuid.h"

inline void FuzzCheck(bool condition) {
    if (!condition) __builtin_trap();
}

// Writes `data` as the payload of `section` in a scan-state file of this process and calls
// `load` with a reader opened on it (the loader begins the section itself).
template <typename Load>
void LoadFuzzedSection(const char* target, const RSGuid& section, const uint8_t* data, size_t size, Load load) {
    static CRSDataEx writer(CRSData::kModeWrite);
    static CRSDataEx reader(CRSData::kModeRead);
    static const std::string path = std::string("/tmp/") + target + "." + std::to_string(getpid()) + ".rs";
    if (!writer.Open(path.c_str(), true) || !writer.SetVersion(2)) return;
    writer.BeginSection(section);
    if (size > 0) writer.Write(data, size);
    writer.EndSection();
    writer.Close();

    const bool opened = reader.Open(path.c_str(), false);
    unlink(path.c_str());
    if (!opened) return;
    try {
        load(reader);
    } catch (const IRSException& e) {
        FuzzCheck(e.GetErrorCode() == kRSErrorCutShort);
    }
    reader.Close();
}
