#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/CFileInformationBase.h"
#include "engine/ntfs/MftRecordSet.h"

struct CPackedDataRun;
class IDataRunList;
class IRSData;

// The record of a file or folder found through NTFS metadata: what the lists show (name,
// size, attributes, one time, status), what recovery needs (the volume's start and cluster
// size, the sector of the file's MFT record, its packed data runs and the extension records
// its $ATTRIBUTE_LIST names) and the view state every record keeps.
class CNTFSFileProperties : public CFileInformationBase {
public:
    CNTFSFileProperties();
    ~CNTFSFileProperties() override;

    uint16_t GetNameLength() override { return m_nNameLength; }
    const char* GetName() override { return m_strName.empty() && !m_bHasName ? nullptr : m_strName.c_str(); }
    const char* GetExtension() override;
    uint16_t GetCategoryCode() override { return m_nCategoryCode; }
    uint64_t GetSize() override { return m_nSize; }
    uint16_t GetAttributes() override { return m_nAttributes; }
    // The record keeps one time; all three answer it.
    void GetCreationTime(uint64_t* fileTime) override { *fileTime = m_nTime; }
    void GetLastWriteTime(uint64_t* fileTime) override { *fileTime = m_nTime; }
    void GetLastAccessTime(uint64_t* fileTime) override { *fileTime = m_nTime; }
    uint16_t GetStatusFlags() override { return m_nStatusFlags; }
    uint64_t GetRecordReference() override { return m_nRecordReference; }
    // A new list unpacked from the packed runs (the caller deletes it); null without runs.
    std::unique_ptr<IDataRunList> GetDataRuns() override;
    uint32_t GetAvailableFields() override { return 0xFF; }
    uint32_t GetMark() override { return m_nMark; }
    uint32_t SetMark(uint32_t mark) override;
    uint64_t GetVolumeStart() override { return m_nVolumeStart; }
    uint8_t GetSectorsPerCluster() override { return m_nSectorsPerCluster; }
    // Replaces the name and refreshes its length, extension and category.
    void SetName(const char* name) override;
    int Save(IRSData& stream) override;
    int GetKind() override { return kNtfs; }
    int Load(IRSData& stream) override;

    // What the tree builder fills in one step from its file description.
    struct Description {
        const char* name = nullptr;
        uint64_t size = 0;
        uint16_t attributes = 0;
        uint64_t time = 0;
        uint8_t statusFlags = 0;
        uint8_t sectorsPerCluster = 0;
        uint64_t volumeStart = 0;
        uint64_t recordReference = 0;
        const IDataRunList* runs = nullptr;  // packed into the record
    };
    void Fill(const Description& d);

    // The extension records named by the file's $ATTRIBUTE_LIST; null when none.
    const MftSegmentList* GetSegments() const { return m_pSegments.get(); }
    void SetSegments(std::unique_ptr<MftSegmentList> segments) { m_pSegments = std::move(segments); }
    const CPackedDataRun* GetPackedRuns() const { return m_pPackedRuns.get(); }

private:
    void SetNameBytes(const char* bytes, size_t length);

    std::string m_strName;
    bool m_bHasName = false;
    uint16_t m_nCategoryCode = 0;
    uint16_t m_nNameLength = 0;
    uint64_t m_nSize = 0;
    uint16_t m_nAttributes = 0;
    uint64_t m_nTime = 0;
    uint8_t m_nStatusFlags = 0;
    uint32_t m_nMark = 0;
    uint8_t m_nSectorsPerCluster = 0;
    uint64_t m_nVolumeStart = 0;
    uint64_t m_nRecordReference = 0;
    std::unique_ptr<CPackedDataRun> m_pPackedRuns;
    std::unique_ptr<MftSegmentList> m_pSegments;
};

// A new record with every field 0, none or empty.
CNTFSFileProperties* CreateNTFSFileProperties();
