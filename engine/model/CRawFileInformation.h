#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/CFileInformationBase.h"

struct CPackedDataRun;
struct CRawFileInfo;

// The record of a carved file, and of the folders of the carved-files tree ("All RAW Files",
// one folder per type, groups of 300). Its data is one extent of whole 512-byte sectors,
// kept packed.
class CRawFileInformation : public CFileInformationBase {
public:
    // The name's length and terminating zero are kept in one byte.
    static constexpr size_t kMaxNameLength = 254;
    // The category of a record that has not been named yet.
    static constexpr uint16_t kUnnamedCategory = 1026;

    CRawFileInformation();
    ~CRawFileInformation() override;

    // Names the record and answers the category of its extension. A longer name than
    // kMaxNameLength is cut to that length.
    uint16_t AssignName(const char* name);
    // Takes the size from the hit and keeps one extent: the hit's first sector, its size in
    // whole 512-byte sectors. Answers 1.
    int SetFoundFile(const CRawFileInfo& hit);
    void SetAttributes(uint16_t attributes) { m_nAttributes = attributes; }
    void SetStatusFlags(uint8_t flags) { m_nStatusFlags = flags; }
    // The extension with its dot as AssignName found it; empty when none (and after a load).
    const std::string& GetExtensionText() const { return m_strExtension; }
    uint8_t GetExtensionLength() const { return m_nExtensionLength; }

    uint16_t GetNameLength() override { return m_nNameLength; }
    const char* GetName() override { return m_pName.get(); }
    const char* GetExtension() override { return m_pExtension; }
    uint16_t GetCategoryCode() override { return m_nCategoryCode; }
    uint64_t GetSize() override { return m_nSize; }
    uint16_t GetAttributes() override { return m_nAttributes; }
    void GetCreationTime(uint64_t* fileTime) override { *fileTime = 0; }
    void GetLastWriteTime(uint64_t* fileTime) override { *fileTime = 0; }
    void GetLastAccessTime(uint64_t* fileTime) override { *fileTime = 0; }
    uint16_t GetStatusFlags() override { return m_nStatusFlags; }
    uint64_t GetRecordReference() override { return 0; }
    std::unique_ptr<IDataRunList> GetDataRuns() override;
    uint32_t GetAvailableFields() override { return kAvailableFields; }
    uint32_t GetMark() override { return m_nMark; }
    uint32_t SetMark(uint32_t mark) override;
    uint64_t GetVolumeStart() override { return 0; }
    uint8_t GetSectorsPerCluster() override { return 0; }
    // Carved records are named by AssignName only.
    void SetName(const char*) override {}
    int Save(IRSData& stream) override;
    int GetKind() override { return kRaw; }
    int Load(IRSData& stream) override;

private:
    // Name, size, attributes and status, plus two bits that no reader gives a meaning.
    static constexpr uint32_t kAvailableFields = 0x1C7;

    // Points the extension at the last '.' of the name, or null when there is none.
    void FindExtension();

    std::unique_ptr<char[]> m_pName;
    uint8_t m_nNameLength = 0;  // bytes of the name with its terminating zero
    const char* m_pExtension = nullptr;
    uint16_t m_nCategoryCode = kUnnamedCategory;
    uint8_t m_nExtensionLength = 0;
    uint64_t m_nSize = 0;
    uint16_t m_nAttributes = 0;
    std::string m_strExtension;
    uint8_t m_nMark = 0;
    uint8_t m_nStatusFlags = 0;
    std::unique_ptr<CPackedDataRun> m_pPackedRuns;
};

// A new record in its construction state; null when memory runs out.
CRawFileInformation* CreateRawFileInformation();
