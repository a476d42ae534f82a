#pragma once
#include <cstdint>
#include <memory>
#include <string>


#include "engine/model/IDataRunList.h"

class IRSData;

// The record of one found file or folder: what the tree, the check-state engine, the views,
// the preview, the recovery writer and the scan-state files know about it. A node of a
// found-file tree owns exactly one record.
//
// Times are FILETIME values (100-ns intervals since 1601-01-01 UTC).
class iFileInformation {
public:
    // Written ahead of every record in a scan-state file; there is no kind 2.
    enum Kind { kNtfs = 0, kFat = 1, kRaw = 3, kRoot = 4, kExFat = 5 };

    // Check states; files hold only kUnchecked or kChecked.
    enum CheckState : uint8_t { kUnchecked = 0, kPartlyChecked = 1, kChecked = 2 };

    // Attribute bits, with the Windows file-attribute values.
    static constexpr uint16_t kAttrHidden = 0x02;
    static constexpr uint16_t kAttrFolder = 0x10;
    static constexpr uint16_t kAttrArchive = 0x20;
    static constexpr uint16_t kAttrEncrypted = 0x40;
    static constexpr uint16_t kAttrSparse = 0x200;
    static constexpr uint16_t kAttrCompressed = 0x800;

    // Status flags.
    static constexpr uint16_t kStatusDeleted = 0x01;
    // Some of a deleted file's clusters are in use again, by another file: what is recovered
    // there is likely someone else's data.
    static constexpr uint16_t kStatusOverwritten = 0x02;
    // The file's cluster chain was cut (it looped, or led outside the volume): the rest was
    // taken as following on, and what lay past the volume's end is missing.
    static constexpr uint16_t kStatusChainCut = 0x04;
    static constexpr uint16_t kStatusLostFolder = 0x08;
    static constexpr uint16_t kStatusGroupingFolder = 0x10;

    // Bits of GetAvailableFields: which descriptive fields a record carries.
    static constexpr uint32_t kFieldName = 0x01;
    static constexpr uint32_t kFieldSize = 0x02;
    static constexpr uint32_t kFieldAttributes = 0x04;
    static constexpr uint32_t kFieldCreationTime = 0x08;
    static constexpr uint32_t kFieldLastWriteTime = 0x10;
    static constexpr uint32_t kFieldLastAccessTime = 0x20;
    static constexpr uint32_t kFieldStatus = 0x40;

    virtual ~iFileInformation() = default;

    virtual uint16_t GetNameLength() = 0;
    virtual const char* GetName() = 0;
    // The last '.' of the name and what follows it; null when there is none.
    virtual const char* GetExtension() = 0;
    virtual uint16_t GetCategoryCode() = 0;
    virtual uint32_t IsInTypeView() = 0;
    virtual void SetInTypeView(uint32_t inTypeView) = 0;
    virtual uint64_t GetSize() = 0;
    virtual uint16_t GetAttributes() = 0;
    virtual void GetCreationTime(uint64_t* fileTime) = 0;
    virtual void GetLastWriteTime(uint64_t* fileTime) = 0;
    virtual void GetLastAccessTime(uint64_t* fileTime) = 0;
    virtual uint16_t GetStatusFlags() = 0;
    virtual uint8_t GetCheckState() = 0;
    virtual void SetTypeViewIndex(uint32_t index) = 0;
    virtual uint32_t GetTypeViewIndex() = 0;
    virtual void SetCheckedCount(uint32_t count) = 0;
    virtual uint32_t GetCheckedCount() = 0;
    virtual void SetFileCount(uint32_t count) = 0;
    virtual uint32_t GetFileCount() = 0;
    virtual uint32_t GetSpareValue() = 0;
    virtual void SetSpareValue(uint32_t value) = 0;
    virtual uint64_t GetRecordReference() = 0;
    virtual void SetCheckState(uint8_t state) = 0;
    // A new list of the file's extents, or null when it has none.
    virtual std::unique_ptr<IDataRunList> GetDataRuns() = 0;
    virtual uint32_t GetAvailableFields() = 0;
    virtual uint32_t GetMark() = 0;
    virtual uint32_t SetMark(uint32_t mark) = 0;
    virtual uint32_t GetSpareValue2() = 0;
    virtual void SetSpareValue2(uint32_t value) = 0;
    virtual void SetInSearchResult(uint32_t inResult) = 0;
    virtual uint32_t IsInSearchResult() = 0;
    virtual void SetSearchResultIndex(uint32_t index) = 0;
    virtual uint32_t GetSearchResultIndex() = 0;
    // Where the file's cluster numbers count from; carved records answer 0.
    virtual uint64_t GetVolumeStart() = 0;
    virtual uint8_t GetSectorsPerCluster() = 0;
    virtual void SetTempFileKept(uint32_t kept) = 0;
    virtual uint32_t IsTempFileKept() = 0;
    virtual void SetName(const char* name) = 0;
    virtual void SetTempFilePath(const std::string& path) = 0;
    virtual std::string GetTempFilePath() = 0;
    // Scan-state payload. A stream failure passes as the stream's exception.
    virtual int Save(IRSData& stream) = 0;
    virtual int GetKind() = 0;
    virtual int Load(IRSData& stream) = 0;
};
