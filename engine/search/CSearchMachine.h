#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "disk/CStorageDeviceWithCache.h"
#include "engine/search/IFileSystemSearchController.h"

// The part of a device a scan covers: the whole device, or (range mode) an area of a disk.
struct ScanRange {
    bool rangeMode = false;
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
};

// Runs one scan: a single pass over a device in blocks of 1000 sectors on a worker thread,
// every block handed to each search controller in turn. Pausing keeps the block index so
// that the same machine resumes there.
class CSearchMachine : public IContainerofFileSystemSearchController {
public:
    static constexpr uint64_t kBlockSectors = CStorageDeviceWithCache::kBlockSectors;
    // The file-system kind of the carved-files partition.
    static constexpr uint32_t kRawFileSystem = 8;

    CSearchMachine();
    ~CSearchMachine() override;
    CSearchMachine(const CSearchMachine&) = delete;
    CSearchMachine& operator=(const CSearchMachine&) = delete;

    void AddController(IFileSystemSearchController* controller) override;
    // Runs a whole scan while keeping the calling thread's windows alive. Returns 0 only when
    // the scan thread could not be started.
    int StartSearch(iSearch* panel, const ScanRange& range);
    // Opens a candidate into a tree of found files: the carved partition (file-system kind 8)
    // into the carved-files tree, any other into the tree of the first controller that
    // supports its file system. `step` is the share of the panel's progress range that the
    // opening may use; the panel may be null. The tree belongs to the caller; null when no
    // controller supports the file system or the controller yields no tree.
    CRootNode* OpenSearchedPartition(CSearchedPartitionInfo* candidate, iSearch* panel, uint64_t step);

    void SetDevice(IDevice* device) { m_pDevice = device; }
    IDevice* GetDevice() const { return m_pDevice; }
    void SetRawFileInfoList(CRawFileInfoList* list) { m_pRawFileList = list; }
    CRawFileInfoList* GetRawFileInfoList() const { return m_pRawFileList; }
    const std::vector<IFileSystemSearchController*>& Controllers() const { return m_Controllers; }
    const SearchSnapshotInfo& Snapshot() const { return m_Snapshot; }
    bool IsDone() const { return m_bDone.load(); }
    // The trees of the last OpenSearchedPartition calls; not owned.
    CRootNode* GetLastPartitionTree() const { return m_pLastPartitionTree; }
    CRootNode* GetLastCarvedTree() const { return m_pLastCarvedTree; }
    uint64_t GetProgressStep() const { return m_nProgressStep; }

private:
    void RunScan();
    void ScanBlocks(uint64_t startBlock, uint64_t deviceSectors);
    void DispatchBlock(uint64_t firstSector, uint64_t sectorCount);
    // The block's bytes: the cache's own where it holds them, else read into the block buffer.
    const unsigned char* BlockBytes(uint64_t firstSector, uint64_t sectorCount, int bytesPerSector);

    ScanRange m_Range;
    CRawFileInfoList* m_pRawFileList = nullptr;
    CRootNode* m_pLastPartitionTree = nullptr;  // not owned
    std::vector<IFileSystemSearchController*> m_Controllers;  // not owned
    IDevice* m_pDevice = nullptr;
    CRootNode* m_pLastCarvedTree = nullptr;  // not owned
    SearchSnapshotInfo m_Snapshot;
    iSearch* m_pPanel = nullptr;
    std::atomic<int> m_bDone{1};
    uint64_t m_nProgressStep = 0;
    std::unique_ptr<unsigned char[]> m_pBlockBuffer;
    size_t m_nBlockBufferBytes = 0;
    std::unique_ptr<CStorageDeviceWithCache> m_pCache;
};
