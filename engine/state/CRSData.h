#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/state/IRSData.h"
#include "engine/state/RSSectionRecord.h"

namespace platform {
class CReplacingFile;
class CWin32File;
}

// The file, header and section mechanics of the scan-state stream. How a section's payload
// is coded is left to the derived stream (Read, Write and Flush).
class CRSData : public IRSData {
public:
    enum Mode { kModeRead = 0, kModeWrite = 1 };
    static constexpr size_t kBufferSize = 0x80000;

    explicit CRSData(int mode);
    ~CRSData() override;
    CRSData(const CRSData&) = delete;
    CRSData& operator=(const CRSData&) = delete;

    bool IsValidFile() override;
    // The writer saves into a temporary file beside `path`; Close puts it in place unless a
    // write failed, so a failed or unfinished save leaves the old file as it was. A link,
    // pipe, device or folder at `path` is refused.
    bool Open(const char* path, bool create) override;
    // Writer: false when the save did not land (a write failed, or putting it in place did).
    bool Close() override;
    // Writer: drops what was written since Open; the old file stays as it was.
    void Abandon() override;
    bool WriteHeader(const RSHeaderRecord& header) override;
    bool ReadHeader(RSHeaderRecord& header) override;
    uint32_t GetVersion() override;
    bool SetVersion(uint32_t version) override;
    bool SetDescription(const char* text) override;
    bool GetDescription(char* buffer, int size) override;
    bool BeginSection(const RSGuid& guid) override;
    bool EndSection() override;
    uint32_t GetSectionLength() override;

    // Writes out what the buffer holds; an empty buffer writes nothing.
    virtual void Flush() = 0;

protected:
    // Forgets the open section and everything buffered for it.
    virtual void ResetStream();

    void RequireMode(int mode) const;
    void RequireSection() const;
    bool IsSectionOpen() const { return m_nSectionPos >= 0; }

    // Reading: up to `count` further stored bytes of the open section (fewer at its end).
    size_t ReadStored(uint8_t* buffer, size_t count);
    // Writing: appends stored bytes to the open section and counts them in its length.
    void AppendStored(const uint8_t* data, size_t count);

    // Throws code 6 and marks the save as failed.
    [[noreturn]] void WriteFailed();

    const int m_nMode;
    platform::CWin32File* m_pFile = nullptr;  // the file read, or the temporary file of a save
    std::unique_ptr<platform::CWin32File> m_pReadFile;
    std::unique_ptr<platform::CReplacingFile> m_pSave;
    int m_nError = 0;  // a write of this save failed
    std::unique_ptr<uint8_t[]> m_pBuffer;  // kBufferSize bytes: payload to code, or stored bytes read
    size_t m_nBufferFill = 0;
    RSSectionRecord m_section;
    int64_t m_nSectionPos = -1;  // file offset of the open section's header; -1 when none
    uint64_t m_nStoredConsumed = 0;  // reading: stored bytes of the section taken from the file

private:
    void FindSection(const RSGuid& guid);
    void AppendSectionHeader(const RSGuid& guid);
};
