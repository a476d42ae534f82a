#pragma once
#include <string>
#include <utility>

#include "engine/model/CFileInformationBase.h"

// The record of a node the file trees make for the by-type and search views ("All Files",
// a category, an extension group, "Other Files", "Found Files" and their pages): a folder
// with a name and a key kept as its extension text exactly as given. An extension group's
// key is the upper-cased extension of its files (ExtensionGroupKey), by which the
// check-state engine and the file pane find the group's files.
class CViewNodeRecord : public CFileInformationBase {
public:
    CViewNodeRecord(std::string name, std::string key) : m_strName(std::move(name)), m_strKey(std::move(key)) {}

    uint16_t GetNameLength() override { return uint16_t(m_strName.size()); }
    const char* GetName() override { return m_strName.c_str(); }
    const char* GetExtension() override { return m_strKey.c_str(); }
    uint16_t GetCategoryCode() override { return 0; }
    uint64_t GetSize() override { return 0; }
    uint16_t GetAttributes() override { return kAttrFolder; }
    void GetCreationTime(uint64_t* fileTime) override { *fileTime = 0; }
    void GetLastWriteTime(uint64_t* fileTime) override { *fileTime = 0; }
    void GetLastAccessTime(uint64_t* fileTime) override { *fileTime = 0; }
    uint16_t GetStatusFlags() override { return 0; }
    uint64_t GetRecordReference() override { return 0; }
    std::unique_ptr<IDataRunList> GetDataRuns() override { return nullptr; }
    uint32_t GetAvailableFields() override { return kFieldName | kFieldAttributes; }
    uint32_t GetMark() override { return m_nMark; }
    uint32_t SetMark(uint32_t mark) override {
        m_nMark = mark;
        return 1;
    }
    uint64_t GetVolumeStart() override { return 0; }
    uint8_t GetSectorsPerCluster() override { return 0; }
    void SetName(const char* name) override { m_strName = name != nullptr ? name : ""; }
    // View nodes are never written to a scan-state file.
    int Save(IRSData&) override { return 0; }
    int GetKind() override { return kFat; }
    int Load(IRSData&) override { return 0; }

private:
    std::string m_strName;
    std::string m_strKey;
    uint32_t m_nMark = 0;
};
