#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/model/CNode.h"

// File and byte counts of one tree; folders are never counted.
struct RootStatistics {
    uint32_t nFileCount = 0;
    uint32_t nCheckedFileCount = 0;
    uint64_t nTotalBytes = 0;
    uint64_t nCheckedBytes = 0;
    uint32_t nReserved[4] = {};
};

// The head of one found-file tree: a partition's, the carved files', or the whole result's.
// It carries the volume's position and file-system kind, a volume name and the statistics
// of its tree, and it owns the whole subtree below it: deleting a root frees every node and
// record under it (nested roots included), walking iteratively.
class CRootNode : public CNode {
public:
    static constexpr size_t kPartitionRecordBytes = 264;
    static constexpr size_t kMaxVolumeNameLength = 40;
    // A device name longer than this would not fit the result root's 260-byte name.
    static constexpr size_t kMaxDeviceNameLength = 259;

    CRootNode() = default;
    ~CRootNode() override;

    int IsRoot() override { return 1; }
    int GetPosition(uint64_t* volumeStart, int32_t* sectorsPerCluster) override;
    int GetFileSystemType() override { return m_nFileSystemType; }
    int Save(IRSData& stream) override;
    int Load(IRSData& stream) override;
    virtual void SetPosition(uint64_t volumeStart, int32_t sectorsPerCluster);
    virtual void SetFileSystemType(int32_t kind) { m_nFileSystemType = kind; }
    virtual int GetPartitionRecord(uint8_t* out) const;
    virtual int SetPartitionRecord(const uint8_t* in);
    virtual int GetStatistics(RootStatistics* out) const;

    RootStatistics& Statistics() { return m_Statistics; }

    // Keeps the first 40 characters of the text; null leaves no name.
    void SetVolumeName(const char* text);
    // Null when the root has no name.
    const char* GetVolumeName() const { return m_pName.get(); }
    uint32_t GetVolumeNameLength() const { return m_nNameLength; }
    // The device name read back by Load; null when none.
    const char* GetSavedDeviceName() const { return m_pSavedDeviceName.get(); }

private:
    RootStatistics m_Statistics;
    uint8_t m_PartitionRecord[kPartitionRecordBytes] = {};
    int32_t m_nFileSystemType = 0;
    std::unique_ptr<char[]> m_pName;
    uint32_t m_nNameLength = 0;
    std::unique_ptr<char[]> m_pSavedDeviceName;
};

// A new root in its construction state; null when memory runs out.
CRootNode* AllocateRootNode();
// Deletes a root and everything below it; a null root does nothing.
void DeleteRootNode(CRootNode* root);
