#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/ByteView.h"
#include "engine/model/CFileInformationBase.h"

struct CPackedDataRun;
class IDataRunList;
class IRSData;

// The record of a file or folder found in a FAT directory: the entry's name (its long name
// when it has one), size, attributes and three times, the deletion and lost-folder marks, the
// position the volume's clusters count from, the first clusters of the entry and of the
// directory holding it, and the file's clusters as packed data runs.
class CFATFileAttribute : public CFileInformationBase {
public:
    // A long name holds at most 255 characters: 20 slots of 13.
    static constexpr size_t kMaxLongNameSlots = 20;

    CFATFileAttribute();
    ~CFATFileAttribute() override;

    uint16_t GetNameLength() override { return m_nNameLength; }
    const char* GetName() override { return m_bHasName ? m_strName.c_str() : nullptr; }
    // The last '.' of the name and what follows (upper-cased by SetName), or the separately
    // kept extension of SetExtension or of a loaded record; null when none.
    const char* GetExtension() override;
    uint16_t GetCategoryCode() override { return m_nCategoryCode; }
    uint64_t GetSize() override { return m_nSize; }
    uint16_t GetAttributes() override { return m_nAttributes; }
    void GetCreationTime(uint64_t* fileTime) override { *fileTime = m_nCreationTime; }
    void GetLastWriteTime(uint64_t* fileTime) override { *fileTime = m_nLastWriteTime; }
    void GetLastAccessTime(uint64_t* fileTime) override { *fileTime = m_nLastAccessTime; }
    uint16_t GetStatusFlags() override { return m_nStatusFlags; }
    uint64_t GetRecordReference() override { return 0; }
    std::unique_ptr<IDataRunList> GetDataRuns() override;
    uint32_t GetAvailableFields() override { return 0xFF; }
    uint32_t GetMark() override { return m_nMark; }
    uint32_t SetMark(uint32_t mark) override;
    uint64_t GetVolumeStart() override { return m_nVolumeStart; }
    uint8_t GetSectorsPerCluster() override { return m_nSectorsPerCluster; }
    // Replaces the name, upper-cases its extension in place (see KeepNameCase) and sets the
    // category from it.
    void SetName(const char* name) override;
    int Save(IRSData& stream) override;
    int GetKind() override { return kFat; }
    int Load(IRSData& stream) override;

    // For grouping nodes: keeps an upper-cased copy of the text as the extension; the
    // category stays. A null text changes nothing.
    void SetExtension(const char* text);
    const std::string& GetExtensionText() const { return m_strExtensionText; }

    void SetSize(uint64_t size) { m_nSize = size; }
    void SetAttributes(uint16_t attributes) { m_nAttributes = attributes; }
    void SetStatusFlags(uint8_t flags) { m_nStatusFlags = flags; }
    void SetTimes(uint64_t creation, uint64_t lastWrite, uint64_t lastAccess);
    void SetPosition(uint64_t volumeStart, uint8_t sectorsPerCluster);
    uint32_t GetFirstCluster() const { return m_nFirstCluster; }
    void SetFirstCluster(uint32_t cluster) { m_nFirstCluster = cluster; }
    uint32_t GetParentCluster() const { return m_nParentCluster; }
    void SetParentCluster(uint32_t cluster) { m_nParentCluster = cluster; }
    // Packs the list's extents into the record; null or an empty list leaves none.
    void SetDataRuns(const IDataRunList* runs);
    const CPackedDataRun* GetPackedRuns() const { return m_pPackedRuns.get(); }

protected:
    // From now on SetName keeps names as found and upper-cases only a copy of the extension,
    // the one the views group by (exFAT names are shown and written as the camera wrote them).
    void KeepNameCase() { m_bKeepNameCase = true; }

private:
    std::string m_strName;
    bool m_bHasName = false;
    bool m_bKeepNameCase = false;
    size_t m_nExtensionOffset = std::string::npos;  // in the name, when the extension is not owned
    std::string m_strOwnedExtension;
    bool m_bExtensionOwned = false;
    uint16_t m_nCategoryCode = 0;
    uint16_t m_nNameLength = 0;
    uint64_t m_nSize = 0;
    uint16_t m_nAttributes = 0;
    uint64_t m_nCreationTime = 0;
    uint64_t m_nLastWriteTime = 0;
    uint64_t m_nLastAccessTime = 0;
    uint8_t m_nStatusFlags = 0;
    uint8_t m_nMark = 0;
    uint32_t m_nFirstCluster = 0;
    uint8_t m_nSectorsPerCluster = 0;
    uint64_t m_nVolumeStart = 0;
    uint32_t m_nParentCluster = 0;
    std::unique_ptr<CPackedDataRun> m_pPackedRuns;
    std::string m_strExtensionText;
};

// A new record in its construction state; null when memory runs out.
CFATFileAttribute* CreateFATFileAttribute();

// The record of the file whose long-name slots and 8.3 entry begin `entries`: named by its
// long name when the slots give a valid one of at most kMaxLongNameSlots slots, else by its
// 8.3 name. Null when the buffer holds only slots, or as CreateFileFromShortEntry.
std::unique_ptr<CFATFileAttribute> CreateFileFromDirEntries(ByteView entries, uint64_t volumeStart,
                                                            uint8_t sectorsPerCluster);

// The record of an 8.3 entry under the given name: folders always; files only when their
// extension is an image extension (a FAT tree lists folders and images only).
std::unique_ptr<CFATFileAttribute> CreateFileFromShortEntry(const std::string& name, uint8_t sectorsPerCluster,
                                                            uint64_t volumeStart, ByteView entry);
