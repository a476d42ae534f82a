#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/CFileInformationBase.h"

// The record of a result root: a folder with a display name and nothing else. It is never
// written to a scan-state file; a loaded result root gets a fresh one.
class root_node_info : public CFileInformationBase {
public:
    static constexpr size_t kNameBytes = 260;

    // A cleared record with the folder attribute, named by the text (cut to fit the
    // 260-byte name with its terminating zero; null leaves the name empty).
    explicit root_node_info(const char* name = nullptr);

    uint16_t GetNameLength() override { return m_nNameLength; }
    const char* GetName() override { return m_szName; }
    const char* GetExtension() override { return ""; }
    uint16_t GetCategoryCode() override { return 0; }
    uint64_t GetSize() override { return m_nSize; }
    uint16_t GetAttributes() override { return m_nAttributes; }
    void GetCreationTime(uint64_t* fileTime) override { *fileTime = m_nCreationTime; }
    void GetLastWriteTime(uint64_t* fileTime) override { *fileTime = m_nLastWriteTime; }
    void GetLastAccessTime(uint64_t* fileTime) override { *fileTime = m_nLastAccessTime; }
    uint16_t GetStatusFlags() override { return m_nStatusFlags; }
    uint64_t GetRecordReference() override { return 0; }
    std::unique_ptr<IDataRunList> GetDataRuns() override { return nullptr; }
    uint32_t GetAvailableFields() override { return m_nAvailableFields; }
    uint32_t GetMark() override { return m_nMark; }
    uint32_t SetMark(uint32_t mark) override;
    uint64_t GetVolumeStart() override { return 0; }
    uint8_t GetSectorsPerCluster() override { return 0; }
    void SetName(const char*) override {}
    void SetTempFilePath(const std::string&) override {}
    std::string GetTempFilePath() override { return std::string(); }
    int Save(IRSData&) override { return 0; }
    int GetKind() override { return kRoot; }
    int Load(IRSData&) override { return 0; }

private:
    char m_szName[kNameBytes] = {};
    uint16_t m_nNameLength = 0;
    uint64_t m_nSize = 0;
    uint16_t m_nAttributes = kAttrFolder;
    uint64_t m_nCreationTime = 0;
    uint64_t m_nLastWriteTime = 0;
    uint64_t m_nLastAccessTime = 0;
    uint16_t m_nStatusFlags = 0;
    uint32_t m_nMark = 0;
    uint32_t m_nAvailableFields = 0;
};
