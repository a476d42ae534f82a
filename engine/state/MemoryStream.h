#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/state/CRSException.h"
#include "engine/state/IRSData.h"

// A scan-state stream over a byte vector (a record's stored form in memory, payload tests):
// Write appends, Read takes the next bytes and fails as a file cut short would. Sections are
// not recorded.
class MemoryStream : public IRSData {
public:
    bool IsValidFile() override { return true; }
    bool Open(const char*, bool) override { return true; }
    bool Close() override { return true; }
    bool WriteHeader(const RSHeaderRecord&) override { return true; }
    bool ReadHeader(RSHeaderRecord&) override { return true; }
    uint32_t GetVersion() override { return 0; }
    bool SetVersion(uint32_t) override { return true; }
    bool SetDescription(const char*) override { return true; }
    bool GetDescription(char*, int) override { return true; }
    bool BeginSection(const RSGuid&) override { return true; }
    bool EndSection() override { return true; }
    uint32_t GetSectionLength() override { return static_cast<uint32_t>(bytes.size()); }
    void Read(void* buffer, size_t count) override {
        if (count > bytes.size() - pos) throw CRSException(kRSErrorCutShort);
        std::memcpy(buffer, bytes.data() + pos, count);
        pos += count;
    }
    bool Write(const void* buffer, size_t count) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        return true;
    }
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};
