#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/state/IRSException.h"
#include "engine/state/RSGuid.h"
#include "engine/state/RSHeaderRecord.h"

// The scan-state stream: a file header, then sections tagged by GUID whose payload is
// written and read as one byte stream. Payload and section failures throw CRSException
// (caught as IRSException); the header operations answer false where they cannot work.
class IRSData {
public:
    virtual ~IRSData() = default;

    // The 124 bytes at the current position (the start, right after Open) hold our magic
    // and a version this program reads.
    virtual bool IsValidFile() = 0;
    // Closes any open file first. The reader opens an existing file for reading; the writer
    // opens for reading and writing, emptying or creating the file when `create` is set.
    virtual bool Open(const char* path, bool create) = 0;
    virtual bool Close() = 0;
    virtual bool WriteHeader(const RSHeaderRecord& header) = 0;
    virtual bool ReadHeader(RSHeaderRecord& header) = 0;
    // Reader only. 0 when the header cannot be read.
    virtual uint32_t GetVersion() = 0;
    // Writer only. Keeps the description of a readable header, else writes a fresh one.
    virtual bool SetVersion(uint32_t version) = 0;
    // Writer only. Texts longer than 100 bytes are cut.
    virtual bool SetDescription(const char* text) = 0;
    // Reader only. Copies at most size - 1 bytes and a terminating NUL.
    virtual bool GetDescription(char* buffer, int size) = 0;
    // Ends any open section. The writer appends a new section; the reader opens the first
    // section with this GUID.
    virtual bool BeginSection(const RSGuid& guid) = 0;
    virtual bool EndSection() = 0;
    // Stored bytes of the open section's payload, block headers included.
    virtual uint32_t GetSectionLength() = 0;
    // Reader only: the next `count` bytes of the open section's payload.
    virtual void Read(void* buffer, size_t count) = 0;
    // Writer only: appends `count` bytes to the open section's payload.
    virtual bool Write(const void* buffer, size_t count) = 0;
    // Writer: closes without saving; the file at the path stays as it was before Open.
    virtual void Abandon() { Close(); }
};
