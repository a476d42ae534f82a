#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDevice;
class CNode;
class CSearchedPartitionInfo;
class IDevice;
struct VolumeRecord;

using PartitionList = std::vector<std::shared_ptr<CSearchedPartitionInfo>>;

// The program-wide blackboard through which the pages, the scan engine, the tree builders and
// the recovery writer exchange the current selection and device, the sector size, the scan mode,
// flags, progress and the found-file counters. It has no behaviour of its own.
//
// Fields that a worker writes while the user-interface thread reads them (cancel, suspend,
// the found-file counters and progress) are atomics, as is the sector size, which a stopped
// thumbnail worker still standing in a copy may read while the user picks another disk; the
// rest are written and read by one thread at a time, because the user-interface thread waits
// while a worker runs.
class CDataBase {
public:
    static CDataBase* GetInstance();

    CDataBase(const CDataBase&) = delete;
    CDataBase& operator=(const CDataBase&) = delete;

    void* m_pSelection = nullptr;  // VolumeRecord or whole-disk row; both begin with the IDevice* to scan
    std::atomic<int> m_nBytesPerSector{0};  // 512 or 4096, the sector size of the disk being worked on
    int m_bHexPreview = 0;
    IDevice* m_pCurrentDevice = nullptr;
    // Display name of the disk, partition or saved scan being worked on; saved with every
    // tree root so that a loaded result can be named after it.
    std::string m_strCurrentDeviceName;
    // Disks and volumes are shared with whoever still shows or scans them (rows of the pages,
    // a suspended scan): clearing the lists frees an object only once nobody holds it.
    std::vector<std::shared_ptr<CDevice>> m_DiskList;
    std::vector<std::shared_ptr<VolumeRecord>> m_VolumeList;
    void* m_pPathTree = nullptr;
    void* m_pTypeTree = nullptr;
    void* m_pFileList = nullptr;
    int m_bThumbnailView = 0;
    int m_nScanSource = 0;  // 0 lost-file recovery, 1 lost-partition search, 2 resume a saved scan
    int m_nResultView = 0;
    std::atomic<int> m_bSearchCancelled{0};
    std::atomic<int> m_bRecovering{0};
    std::atomic<uint64_t> m_nMftRecordsWalked{0};
    uint64_t m_nDeviceSectors = 0;
    std::atomic<uint64_t> m_nScannedSectors{0};
    std::atomic<float> m_fProgressPerItem{0.0f};
    std::atomic<float> m_fProgressBase{0.0f};
    std::atomic<uint64_t> m_nItemsListed{0};
    int m_nProbeResult = 0;
    int m_bProbeTypeKnown = 0;
    int m_bProbeNtfsFileFound = 0;
    int m_bProbeFatFileFound = 0;
    int m_nListingMode = 2;  // 0 probe only, 1 build the tree, 2 idle
    int m_bResumedUnallocated = 0;
    std::atomic<int> m_bNewVersionAvailable{0};
    std::vector<CNode*> m_ExtraNodes;
    int m_bTreeItemSelected = 0;
    PartitionList m_FoundPartitions;
    int m_nSearchDlgLayout = 2;
    std::atomic<uint64_t> m_nScanBlocks{0};
    std::atomic<uint64_t> m_nFoundPng{0};
    std::atomic<uint64_t> m_nFoundJpg{0};
    std::atomic<uint64_t> m_nFoundCameraRaw{0};
    std::atomic<uint64_t> m_nFoundGif{0};
    std::atomic<uint64_t> m_nFoundBmp{0};
    std::atomic<uint64_t> m_nFoundPhotos{0};
    std::atomic<uint64_t> m_nResumeBlock{0};
    void* m_pDeviceListView = nullptr;
    std::atomic<int> m_bStateSaveStarted{0};
    int m_bSaveStateAfterListing = 0;
    std::atomic<uint64_t> m_nProgressRange{0};
    std::atomic<int> m_bScanSuspended{0};
    int m_nResumedStateKind = 0;

private:
    CDataBase() = default;
    ~CDataBase() = default;
};
