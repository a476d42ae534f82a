#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "disk/CSerialDevice.h"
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
// that the same machine resumes there. The panel's pause and cancel are asked before every
// block and, by every thread that reads the disk for the run, before each read of the drive:
// once asked, each thread fails at most the read it is in, and a read they stop leaves its
// block, and whatever it had not decided, to the resumed run.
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
    // controller supports the file system or the controller yields no tree. A tree whose reads
    // met a disk that stopped responding while it was built lacks what those reads held: none
    // is returned and OpenStoppedResponding tells so; the same call opens it whole once the
    // disk answers again (RetryReads).
    CRootNode* OpenSearchedPartition(CSearchedPartitionInfo* candidate, iSearch* panel, uint64_t step);
    // True when the last OpenSearchedPartition met a disk that stopped responding.
    bool OpenStoppedResponding() const { return m_bOpenStopped; }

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
    // The processors a scan may use (1 to 3 threads); 0, the default, takes the process's own.
    void SetProcessors(unsigned processors) { m_nProcessors = processors; }
    // The sectors of the scanned area that could not be read, over the scan and its resumptions.
    uint64_t UnreadableSectors() const { return m_nUnreadableSectors.load(); }
    // True when the last run paused by itself because the disk stopped responding; the scan
    // resumes at the first block that was not fully examined: the block it could not read,
    // or an earlier one where a controller's own read met the stopped disk. Every controller
    // is shown again only the sectors it did not examine.
    bool StoppedResponding() const { return m_bStoppedResponding.load(); }
    // True when the last run began on a disk that had stopped responding and could not be
    // found again among the machine's disks.
    bool DiskNotFound() const { return m_bDiskNotFound.load(); }
    // The blocks of the panel's progress range that the disk's return pass takes, after the
    // scanned blocks and before the trees' share: what it reads again, counted as blocks. The
    // range grows and shrinks with it while the scan runs, and it is fixed once the pass begins,
    // but for what a further round of the pass reads; the trees' progress goes on from there.
    uint64_t PassBlocks() const { return m_nPassBlocks; }

private:
    // A block as the first stage read and examined it.
    struct StagedBlock {
        const unsigned char* bytes = nullptr;
        uint64_t first = 0;
        uint64_t count = 0;
        bool examined = false;  // every controller of the first stage saw it
        bool stopped = false;   // the disk stopped responding while it was read: nobody saw it
    };

    void RunScan();
    void PrepareCaches();
    void ReleaseCaches();
    // Polls the panel before block i; true when the scan pauses or is cancelled there.
    bool StopBefore(uint64_t i);
    // Pauses the scan at block i: the resumed run starts there.
    void Suspend(uint64_t i);
    // Pauses the scan at block i, which could not be read because the disk stopped responding.
    void PauseForStoppedDisk(uint64_t i);
    // Block i could not be read whole: the scan pauses or ends there as the panel asks, when
    // a pause or a cancel interrupted its read, else pauses for the stopped disk.
    void StopForUnreadBlock(uint64_t i);
    void ReportBlock(uint64_t i, const SearchSnapshotInfo* snapshot);
    void ScanBlocks(uint64_t startBlock, uint64_t deviceSectors);
    void ScanBlocksInStages(uint64_t startBlock, uint64_t deviceSectors);
    // Reads a block through the cache and shows it to the controllers before carving.
    void ExamineFirstStage(uint64_t block, uint64_t deviceSectors, size_t buffer);
    // The block's bytes: the cache's own where it holds them, else read into block buffer
    // `buffer`; `report` is what the read met.
    const unsigned char* BlockBytes(uint64_t firstSector, uint64_t sectorCount, int bytesPerSector, size_t buffer,
                                    SectorReadReport& report);
    // Shows a block to controllers from..to-1 in list order, each only the sectors from the
    // first it has not examined; false when one of them threw.
    bool Dispatch(const unsigned char* bytes, uint64_t first, uint64_t n, size_t from, size_t to,
                  SearchSnapshotInfo* snapshot);
    // Counts the block as seen by controllers from..to-1 (one of them threw on it).
    void PassOver(uint64_t first, uint64_t n, size_t from, size_t to);
    // Where each controller goes on: at the start of a new scan, the first sector; on a
    // resumption by a machine that has not run the scan before, the resume block's.
    void PlaceControllers(bool resumed, uint64_t startBlock);
    // Once every block was read: the return pass of the disk (IDevice::ReadGuessedAgain) reads
    // again what it counted unreadable without a read of its own, and what of the scanned area
    // reads is looked at again (RescanRead). What that leaves to the disk's pass once more (a
    // stretch it named readable that did not read whole) is read by a further round, as long as
    // each round finds sectors that read. A disk that stops meanwhile, or a pause, pauses the
    // scan after its last block: the resumed run makes the pass again, and what it finds within
    // the stretches kept from before is shown, and counted, once.
    void ReturnPass(uint64_t startBlock, uint64_t deviceSectors);
    // Shows the controllers the sectors of m_Rescan, read afresh, and counts those of the
    // stretches as read; what a stop leaves is kept for the resumed run, and a block a
    // controller's own read met the disk stopped in is shown again to those left undecided.
    void RescanRead(uint64_t lastBlock);
    // The sectors of m_Rescan that the pass read and the controllers have not been shown.
    uint64_t RescanLeft() const;
    // The pass's share of the progress range as the disk now tells it (during the scan).
    void FollowPass();
    // Gives the pass `blocks` of the panel's range.
    void SetPassShare(uint64_t blocks);
    // Reports how far the pass went, within its share after the last block.
    void ReportPass(uint64_t lastBlock);
    // Once the blocks are done: a run that left a controller undecided pauses at its block (a
    // pause asked meanwhile moves back to it).
    void PauseForUndecided(uint64_t startBlock);

    ScanRange m_Range;
    CRawFileInfoList* m_pRawFileList = nullptr;
    CRootNode* m_pLastPartitionTree = nullptr;  // not owned
    std::vector<IFileSystemSearchController*> m_Controllers;  // not owned
    IDevice* m_pDevice = nullptr;
    CRootNode* m_pLastCarvedTree = nullptr;  // not owned
    bool m_bOpenStopped = false;
    SearchSnapshotInfo m_Snapshot;
    iSearch* m_pPanel = nullptr;
    std::atomic<int> m_bDone{1};
    uint64_t m_nProgressStep = 0;
    // Two, so that the first stage reads a block that is not cached while the other is examined.
    std::unique_ptr<unsigned char[]> m_pBlockBuffers[2];
    size_t m_nBlockBufferBytes[2] = {0, 0};
    // Carving looks at a block through its own cache, which takes the window the first stage
    // filled; both read the device through the serial device. Alive during a run only.
    size_t m_nCarvingFrom = 0;  // the carving controllers at the end of the list start here
    unsigned m_nProcessors = 0;
    bool m_bReadAhead = false;
    std::unique_ptr<CSerialDevice> m_pSerialDevice;
    std::unique_ptr<CStorageDeviceWithCache> m_pCache;
    std::unique_ptr<CStorageDeviceWithCache> m_pCarvingCache;
    StagedBlock m_FirstStageBlock;
    std::atomic<uint64_t> m_nUnreadableSectors{0};
    // Per controller, the first sector it has not examined; touched only by the thread that
    // shows it blocks, and by the scan thread while no stage runs.
    std::vector<uint64_t> m_NextSector;
    // The first undecided sector of this run over all controllers (kNothingUndecided: none).
    std::atomic<uint64_t> m_nUndecidedFrom{IFileSystemSearchController::kNothingUndecided};
    // Blocks before this one (of the device) had their unreadable sectors counted.
    uint64_t m_nCountedBlocks = 0;
    std::atomic<bool> m_bStoppedResponding{false};
    std::atomic<bool> m_bDiskNotFound{false};
    // What the return pass found readable in the scanned area and the controllers have not
    // been shown yet; before each stretch, the sectors a carved file that runs into it may
    // begin in, shown to the carving controllers only.
    struct RescanRange {
        uint64_t first = 0;
        uint64_t count = 0;
        uint32_t kinds = 0;  // the controllers' kinds that look at it, a bit each (1 << kind)
        bool read = true;    // read again by the disk's pass: counted read once looked at
    };
    std::vector<RescanRange> m_Rescan;
    // The panel's range without the pass's share, and that share (PassBlocks); as the pass
    // runs, its sectors in all and those it is done with (settled, or shown again).
    uint64_t m_nRangeBeforePass = 0;
    uint64_t m_nPassBlocks = 0;
    uint64_t m_nPassSectors = 0;
    uint64_t m_nPassDone = 0;
};
