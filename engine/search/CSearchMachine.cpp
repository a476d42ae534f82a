#include "engine/search/CSearchMachine.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "disk/ReadInterruption.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/CRawTreeBuilder.h"
#include "disk/CBlockStage.h"
#include "engine/model/NodeTree.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "platform/MessagePump.h"
#include "platform/Processors.h"

namespace {

uint64_t BlocksFor(uint64_t sectors) {
    return sectors / CSearchMachine::kBlockSectors + (sectors % CSearchMachine::kBlockSectors != 0);
}

// Sets the machine's done flag however the scan thread leaves.
class DoneGuard {
public:
    explicit DoneGuard(std::atomic<int>& done) : done_(done) {}
    ~DoneGuard() { done_.store(1); }

private:
    std::atomic<int>& done_;
};

// From the start of a run until every thread that reads for it has stopped (the read-ahead
// included), a pause or a cancel asked of the panel stops the disk's reads: each thread ends
// the read it is in and asks the drive nothing more, the read reports the disk as stopped, and
// the scan pauses (or ends) at the block it belongs to.
class PanelInterruptsReads {
public:
    PanelInterruptsReads(IDevice* device, iSearch* panel) : device_(panel != nullptr ? device : nullptr) {
        if (device_ != nullptr)
            device_->SetReadInterruption(
                std::make_shared<ReadInterruption>([panel] { return panel->IsPaused() || panel->IsCancelled(); }));
    }
    ~PanelInterruptsReads() {
        if (device_ != nullptr) device_->SetReadInterruption(nullptr);
    }
    PanelInterruptsReads(const PanelInterruptsReads&) = delete;
    PanelInterruptsReads& operator=(const PanelInterruptsReads&) = delete;

private:
    IDevice* device_;
};

// The parts of `spans` ([first, end), sorted and apart) that lie outside every span of `taken`.
std::vector<std::pair<uint64_t, uint64_t>> Outside(const std::vector<std::pair<uint64_t, uint64_t>>& spans,
                                                   std::vector<std::pair<uint64_t, uint64_t>> taken) {
    std::sort(taken.begin(), taken.end());
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (auto [first, end] : spans) {
        for (const auto& [takenFirst, takenEnd] : taken) {
            if (takenFirst >= end) break;
            if (takenEnd <= first) continue;
            if (takenFirst > first) out.emplace_back(first, takenFirst);
            first = takenEnd;
            if (first >= end) break;
        }
        if (first < end) out.emplace_back(first, end);
    }
    return out;
}

}  // namespace

CSearchMachine::CSearchMachine() = default;

CSearchMachine::~CSearchMachine() = default;

void CSearchMachine::AddController(IFileSystemSearchController* controller) {
    m_Controllers.push_back(controller);
}

int CSearchMachine::StartSearch(iSearch* panel, const ScanRange& range) {
    CDataBase* db = CDataBase::GetInstance();
    m_pPanel = panel;
    m_Range = range;
    m_bDone.store(0);
    db->m_FoundPartitions.clear();
    // A scan, or its resumption, asks a disk that stopped responding again.
    if (db->m_bScanSuspended == 0) m_nUnreadableSectors.store(0);
    // A new scan reads what the reader holds now: only a resumption checks it is the disk paused on.
    if (db->m_bScanSuspended == 0 && m_pDevice != nullptr) m_pDevice->SetPaused(false);
    m_bStoppedResponding.store(false);

    const bool ran = platform::RunWhilePumping([this] {
        DoneGuard done(m_bDone);
        // A disk that came back as a new device is found again here, off the calling thread;
        // one that is not there leaves the device stopped, and the scan pauses again at once.
        m_bDiskNotFound.store(m_pDevice != nullptr && !m_pDevice->Reconnect());
        if (m_pDevice != nullptr) m_pDevice->SetPaused(false);
        PanelInterruptsReads interruptible(m_pDevice, m_pPanel);
        try {
            RunScan();
        } catch (...) {
            // A failure outside a controller's block ends the run; the waiting side is released.
        }
        // The caches go with the scan: the controllers keep the scanned device instead. Their
        // threads stop here, the read-ahead's within the read it is in once a stop is asked.
        ReleaseCaches();
    });
    if (!ran) {
        m_bDone.store(1);
        return 0;
    }
    // While the scan is paused, for the user or for the disk, another card may be put in the
    // reader: its Resume, and any recovery or preview meanwhile, checks the disk first.
    if (m_pDevice != nullptr) m_pDevice->SetPaused(db->m_bScanSuspended != 0);

    if (db->m_bSearchCancelled.load()) return 1;
    for (IFileSystemSearchController* controller : m_Controllers)
        controller->GetFoundPartitions(db->m_FoundPartitions, m_pDevice);
    RankPartitions(db->m_FoundPartitions);
    SortPartitionsByScore(db->m_FoundPartitions);
    return 1;
}

CRootNode* CSearchMachine::OpenSearchedPartition(CSearchedPartitionInfo* candidate, iSearch* panel, uint64_t step) {
    m_pPanel = panel;
    m_nProgressStep = step;
    m_bOpenStopped = false;
    if (candidate == nullptr) return nullptr;
    if (candidate->m_nFileSystemType == kRawFileSystem) {
        CDataBase::GetInstance()->m_fProgressBase = float(step);
        // A loaded scan state without carved hits opens to an empty carved-files tree.
        const std::vector<CRawFileInfo*> noHits;
        ListIterator<CRawFileInfo*> empty(noHits);
        IIterator<CRawFileInfo*>& hits = m_pRawFileList != nullptr ? m_pRawFileList->GetIterator() : empty;
        CRawTreeBuilder builder;
        m_pLastCarvedTree = builder.BuildRawTree(hits, panel);
        return m_pLastCarvedTree;
    }
    for (IFileSystemSearchController* c : m_Controllers) {
        if (!c->SupportsFileSystem(int(candidate->m_nFileSystemType))) continue;
        c->SetProgressStep(step);
        // A disk that stopped responding before the tree was begun (a scan paused for it) is
        // not asked again here.
        const bool stoppedBefore = m_pDevice != nullptr && m_pDevice->HasStoppedResponding();
        m_pLastPartitionTree = c->OpenPartition(candidate, m_pDevice, panel);
        if (!stoppedBefore && m_pDevice != nullptr && m_pDevice->HasStoppedResponding()) {
            ReleaseResultTree(m_pLastPartitionTree);
            m_pLastPartitionTree = nullptr;
            m_bOpenStopped = true;
        }
        return m_pLastPartitionTree;
    }
    return nullptr;
}

void CSearchMachine::RunScan() {
    CDataBase* db = CDataBase::GetInstance();
    const bool resumed = db->m_bScanSuspended != 0;
    PrepareCaches();
    for (size_t k = 0; k < m_Controllers.size(); ++k)
        m_Controllers[k]->SetDevice(k < m_nCarvingFrom ? m_pCache.get() : m_pCarvingCache.get());
    for (IFileSystemSearchController* c : m_Controllers) c->SetBlockSectors(int(kBlockSectors));
    for (IFileSystemSearchController* c : m_Controllers) c->ResetSearch();

    const uint64_t deviceSectors = m_pCache->GetSectorCount();
    uint64_t startBlock = 0;
    if (m_Range.rangeMode) {
        // The area's first sector is counted from 1 less than where its blocks begin.
        const uint64_t first = m_Range.firstSector + 1;
        startBlock = first / kBlockSectors;
        // Blocks run from startBlock x 1000 up to the area's last sector, which an unaligned
        // area would otherwise leave unscanned, and no further than the device's last block:
        // an area worked out from a damaged table may claim more than the disk holds.
        const uint64_t blockStart = startBlock * kBlockSectors;
        const uint64_t end = m_Range.sectorCount > ~uint64_t(0) - m_Range.firstSector
                                 ? ~uint64_t(0)
                                 : m_Range.firstSector + m_Range.sectorCount;
        const uint64_t wanted =
            std::max(BlocksFor(m_Range.sectorCount), end > blockStart ? BlocksFor(end - blockStart) : 0);
        const uint64_t onDevice = first != 0 && blockStart < deviceSectors ? BlocksFor(deviceSectors - blockStart) : 0;
        db->m_nScanBlocks = std::min(wanted, onDevice);
    } else {
        db->m_nScanBlocks = BlocksFor(deviceSectors);
    }
    m_nPassBlocks = 0;
    if (m_pPanel != nullptr) {
        const uint64_t blocks = db->m_nScanBlocks;
        m_nRangeBeforePass = db->m_nScanSource == 1 ? blocks : blocks + blocks / 5;
        db->m_nProgressRange = m_nRangeBeforePass;
        m_pPanel->SetRange(0, db->m_nProgressRange);
        m_pPanel->SetPaused(false);
    }
    PlaceControllers(resumed, startBlock);
    m_nUndecidedFrom.store(IFileSystemSearchController::kNothingUndecided);
    db->m_bScanSuspended = 0;
    if (m_bReadAhead) m_pCache->StartReadAhead(startBlock + db->m_nScanBlocks);

    try {
        if (m_pCarvingCache)
            ScanBlocksInStages(startBlock, deviceSectors);
        else
            ScanBlocks(startBlock, deviceSectors);
        ReturnPass(startBlock, deviceSectors);
        PauseForUndecided(startBlock);
    } catch (...) {
        for (IFileSystemSearchController* c : m_Controllers) c->FinishSearch(m_pPanel);
        throw;
    }
    for (IFileSystemSearchController* c : m_Controllers) c->FinishSearch(m_pPanel);
    if (db->m_bScanSuspended == 0) db->m_nResumeBlock = 0;
}

void CSearchMachine::PlaceControllers(bool resumed, uint64_t startBlock) {
    if (resumed && m_NextSector.size() == m_Controllers.size()) return;
    const uint64_t block = startBlock + (resumed ? CDataBase::GetInstance()->m_nResumeBlock.load() : 0);
    m_NextSector.assign(m_Controllers.size(), block * kBlockSectors);
    m_nCountedBlocks = block;
}

void CSearchMachine::ReturnPass(uint64_t startBlock, uint64_t deviceSectors) {
    CDataBase* db = CDataBase::GetInstance();
    const int bps = db->m_nBytesPerSector;
    if (m_pDevice == nullptr || bps <= 0 || db->m_bScanSuspended != 0 || db->m_bSearchCancelled.load() ||
        m_nUndecidedFrom.load() != IFileSystemSearchController::kNothingUndecided)
        return;
    const uint64_t lastBlock = db->m_nScanBlocks;
    if (StopBefore(lastBlock)) return;
    // Its share of the progress is fixed as it begins: what it reads again, and what it found
    // before a pause and has still to show; a further round adds what that round reads again.
    m_nPassSectors = m_pDevice->GuessedSectors(bps) + RescanLeft();
    m_nPassDone = 0;
    SetPassShare(BlocksFor(m_nPassSectors));
    for (;;) {
        std::vector<SectorRange> read;
        const SectorReadReport report = m_pDevice->ReadGuessedAgain(bps, read, [this, lastBlock](uint64_t sectors) {
            m_nPassDone += sectors;
            ReportPass(lastBlock);
        });
        // Only what lies in the scanned area is looked at again.
        const uint64_t first = startBlock * kBlockSectors;
        const uint64_t end = std::min(deviceSectors, (startBlock + lastBlock) * kBlockSectors);
        std::vector<std::pair<uint64_t, uint64_t>> stretches;
        for (const SectorRange& r : read) {
            const uint64_t from = std::max(first, r.first), to = std::min(end, r.first + r.count);
            if (from < to) stretches.emplace_back(from, to);
        }
        std::sort(stretches.begin(), stretches.end());
        // What a run stopped during the pass found and kept to show is shown, and counted read,
        // from where it was kept: a stretch found again that overlaps it keeps only the rest.
        std::vector<std::pair<uint64_t, uint64_t>> kept;
        for (const RescanRange& range : m_Rescan)
            if (range.read) kept.emplace_back(range.first, range.first + range.count);
        stretches = Outside(stretches, std::move(kept));
        // A carved file whose walk ran into a stretch while it could not be read starts before it:
        // the carving controllers look again at what lies up to 64 MiB before, back to the stretch
        // before at most, so that no sector is looked at twice.
        const uint64_t lookBack = (uint64_t(64) << 20) / uint64_t(bps);
        constexpr uint32_t kAll = (1u << IFileSystemSearchController::kNtfs) |
                                  (1u << IFileSystemSearchController::kFat) |
                                  (1u << IFileSystemSearchController::kRaw) |
                                  (1u << IFileSystemSearchController::kExFat);
        uint64_t shownTo = first;
        for (const auto& [from, to] : stretches) {
            const uint64_t before = std::max(shownTo, from - first > lookBack ? from - lookBack : first);
            if (before < from)
                m_Rescan.push_back({before, from - before, 1u << IFileSystemSearchController::kRaw, false});
            m_Rescan.push_back({from, to - from, kAll, true});
            shownTo = to;
        }
        if (report.stopped) return StopForUnreadBlock(lastBlock);
        const uint64_t counted = m_nUnreadableSectors.load();
        RescanRead(lastBlock);
        if (!m_Rescan.empty()) return;
        // A stretch the disk named readable may not read whole when it is looked at again: the
        // disk leaves what failed there to its pass once more. The pass reads that now, as the
        // pass of a resumed run or of a new scan would, so that what the scan counts does not
        // depend on whether it was stopped after its pass. A round goes on to another only when
        // it found sectors that read, so the pass ends.
        const bool stopped = db->m_bScanSuspended != 0 || db->m_bSearchCancelled.load();
        const uint64_t left = stopped ? 0 : m_pDevice->GuessedSectors(bps);
        if (left == 0 || m_nUnreadableSectors.load() >= counted) break;
        m_nPassSectors += left;
        SetPassShare(BlocksFor(m_nPassSectors));
    }
    if (m_nPassBlocks != 0) {
        m_nPassDone = m_nPassSectors;
        ReportPass(lastBlock);
    }
}

uint64_t CSearchMachine::RescanLeft() const {
    uint64_t sectors = 0;
    for (const RescanRange& range : m_Rescan)
        if (range.read) sectors += range.count;
    return sectors;
}

void CSearchMachine::FollowPass() {
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    if (m_pDevice == nullptr || bps <= 0) return;
    SetPassShare(BlocksFor(m_pDevice->GuessedSectors(bps) + RescanLeft()));
}

void CSearchMachine::SetPassShare(uint64_t blocks) {
    if (m_pPanel == nullptr || blocks == m_nPassBlocks) return;
    m_nPassBlocks = blocks;
    CDataBase* db = CDataBase::GetInstance();
    db->m_nProgressRange = m_nRangeBeforePass + blocks;
    m_pPanel->ResizeRange(db->m_nProgressRange);
}

void CSearchMachine::ReportPass(uint64_t lastBlock) {
    if (lastBlock == 0) return;
    ReportBlock(lastBlock - 1 + std::min(m_nPassBlocks, BlocksFor(m_nPassDone)), &m_Snapshot);
}

void CSearchMachine::RescanRead(uint64_t lastBlock) {
    if (m_Rescan.empty()) return;
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    // Every controller looks at them through the one cache, which holds nothing read before.
    m_pCache->AllocateCache(m_pCache->m_pSource);
    for (IFileSystemSearchController* controller : m_Controllers) controller->SetDevice(m_pCache.get());
    const std::vector<uint64_t> next = m_NextSector;
    size_t done = 0;
    for (bool stopped = false; done < m_Rescan.size() && !stopped;) {
        RescanRange& range = m_Rescan[done];
        // A block at a time, as the scan reads.
        const uint64_t n = std::min(range.count, kBlockSectors - range.first % kBlockSectors);
        SectorReadReport report;
        const unsigned char* bytes = BlockBytes(range.first, n, bps, 0, report);
        if (report.stopped) {
            StopForUnreadBlock(lastBlock);
            break;
        }
        std::fill(m_NextSector.begin(), m_NextSector.end(), range.first);
        uint32_t undecided = 0;
        for (size_t k = 0; k < m_Controllers.size(); ++k) {
            IFileSystemSearchController* controller = m_Controllers[k];
            const uint32_t kind = 1u << uint32_t(controller->GetKind());
            if ((range.kinds & kind) == 0) continue;
            // What lies before one stretch may be another's: carving finds nothing twice.
            controller->SetLookingAgain(true);
            Dispatch(bytes, range.first, n, k, k + 1, &m_Snapshot);
            controller->SetLookingAgain(false);
            if (controller->UndecidedFrom() != IFileSystemSearchController::kNothingUndecided) undecided |= kind;
        }
        if (undecided != 0) {
            // A controller's own read met the disk stopped: once it answers, those controllers
            // look at the block again.
            const RescanRange again{range.first, n, undecided, range.read};
            range.first += n;
            range.count -= n;
            if (range.count == 0)
                m_Rescan[done] = again;
            else
                m_Rescan.insert(m_Rescan.begin() + std::ptrdiff_t(done), again);
            m_nUndecidedFrom.store(IFileSystemSearchController::kNothingUndecided);
            StopForUnreadBlock(lastBlock);
            break;
        }
        if (range.read) {
            m_nPassDone += n;
            const uint64_t read = n - std::min(n, report.unreadable);
            uint64_t counted = m_nUnreadableSectors.load();
            while (!m_nUnreadableSectors.compare_exchange_weak(counted, counted - std::min(counted, read))) {
            }
        }
        range.first += n;
        range.count -= n;
        if (range.count == 0) ++done;
        ReportPass(lastBlock);
        stopped = StopBefore(lastBlock);
    }
    m_Rescan.erase(m_Rescan.begin(), m_Rescan.begin() + std::ptrdiff_t(done));
    m_NextSector = next;
    for (size_t k = 0; k < m_Controllers.size(); ++k)
        m_Controllers[k]->SetDevice(k < m_nCarvingFrom ? m_pCache.get() : m_pCarvingCache.get());
}

void CSearchMachine::PauseForUndecided(uint64_t startBlock) {
    CDataBase* db = CDataBase::GetInstance();
    const uint64_t undecided = m_nUndecidedFrom.load();
    if (undecided == IFileSystemSearchController::kNothingUndecided || db->m_bSearchCancelled.load()) return;
    const uint64_t block = undecided / kBlockSectors > startBlock ? undecided / kBlockSectors - startBlock : 0;
    if (db->m_bScanSuspended != 0) {
        if (db->m_nResumeBlock.load() <= block) return;
        // Paused by the user or for the disk: the pause moves back to the block.
        return m_bStoppedResponding.load() ? PauseForStoppedDisk(block) : Suspend(block);
    }
    StopForUnreadBlock(block);
}

void CSearchMachine::PrepareCaches() {
    // With three processors, carving (the last controllers in the list) looks at a block on
    // this thread while the controllers before it look at the next block on a thread of their
    // own, and the cache reads the block after that on a third; with two, the cache reads
    // ahead while this thread shows the block to every controller; with one, this thread does
    // it all. A scan never has more threads than processors: its threads wait for each other
    // by looking, which would take a processor from the thread waited for.
    const unsigned processors = m_nProcessors != 0 ? m_nProcessors : platform::AvailableProcessors();
    m_nCarvingFrom = m_Controllers.size();
    while (processors >= 3 && m_nCarvingFrom > 0 &&
           m_Controllers[m_nCarvingFrom - 1]->GetKind() == IFileSystemSearchController::kRaw)
        --m_nCarvingFrom;
    const bool staged = m_pDevice != nullptr && m_nCarvingFrom < m_Controllers.size();
    if (!staged) m_nCarvingFrom = m_Controllers.size();
    m_bReadAhead = processors >= 2;
    m_pSerialDevice = staged ? std::make_unique<CSerialDevice>(*m_pDevice) : nullptr;
    IDevice* source = staged ? m_pSerialDevice.get() : m_pDevice;
    if (!m_pCache) m_pCache = std::make_unique<CStorageDeviceWithCache>();
    m_pCache->m_pSource = source;
    m_pCache->AllocateCache(source);
    m_pCarvingCache = staged ? std::make_unique<CStorageDeviceWithCache>() : nullptr;
    if (staged) {
        m_pCarvingCache->m_pSource = source;
        m_pCarvingCache->AllocateCache(source);
    }
}

void CSearchMachine::ReleaseCaches() {
    for (IFileSystemSearchController* controller : m_Controllers) controller->SetDevice(m_pDevice);
    m_pCarvingCache.reset();
    m_pCache.reset();
    m_pSerialDevice.reset();
}

bool CSearchMachine::StopBefore(uint64_t i) {
    if (m_pPanel == nullptr) return false;
    CDataBase* db = CDataBase::GetInstance();
    if (m_pPanel->IsPaused()) {
        Suspend(i);
        return true;
    }
    if (m_pPanel->IsCancelled()) {
        db->m_bSearchCancelled = 1;
        return true;
    }
    return false;
}

void CSearchMachine::Suspend(uint64_t i) {
    CDataBase* db = CDataBase::GetInstance();
    db->m_bScanSuspended = 1;
    db->m_nResumeBlock = i;
    db->m_nScannedSectors = i * kBlockSectors;
}

void CSearchMachine::PauseForStoppedDisk(uint64_t i) {
    m_bStoppedResponding.store(true);
    Suspend(i);
}

void CSearchMachine::StopForUnreadBlock(uint64_t i) {
    // A read that a pause or cancel interrupted left the block unread as a stopped disk does.
    if (!StopBefore(i)) PauseForStoppedDisk(i);
}

void CSearchMachine::ReportBlock(uint64_t i, const SearchSnapshotInfo* snapshot) {
    if (m_pPanel == nullptr) return;
    m_pPanel->UpdateProgress(i, 0);
    if (!m_Range.rangeMode) m_pPanel->SetSnapshot(snapshot);
}

void CSearchMachine::ScanBlocks(uint64_t startBlock, uint64_t deviceSectors) {
    CDataBase* db = CDataBase::GetInstance();
    for (uint64_t i = db->m_nResumeBlock; i < db->m_nScanBlocks; ++i) {
        if (StopBefore(i)) return;
        ExamineFirstStage(startBlock + i, deviceSectors, 0);
        if (m_FirstStageBlock.stopped) return StopForUnreadBlock(i);
        if (m_nUndecidedFrom.load() != IFileSystemSearchController::kNothingUndecided) return;
        FollowPass();
        ReportBlock(i, &m_Snapshot);
    }
}

void CSearchMachine::ScanBlocksInStages(uint64_t startBlock, uint64_t deviceSectors) {
    CDataBase* db = CDataBase::GetInstance();
    std::unique_ptr<CBlockStage> stage;
    try {
        stage = std::make_unique<CBlockStage>(
            [this, startBlock, deviceSectors](uint64_t k) { ExamineFirstStage(startBlock + k, deviceSectors, k % 2); });
    } catch (const std::system_error&) {
        // No thread to be had: this thread shows every block to every controller, through
        // the one cache that loads them.
        for (size_t k = m_nCarvingFrom; k < m_Controllers.size(); ++k) m_Controllers[k]->SetDevice(m_pCache.get());
        m_nCarvingFrom = m_Controllers.size();
        ScanBlocks(startBlock, deviceSectors);
        return;
    }
    CBlockStage& firstStage = *stage;
    uint64_t i = db->m_nResumeBlock;
    if (i >= db->m_nScanBlocks || StopBefore(i)) return;
    firstStage.Begin(i);
    for (;; ++i) {
        firstStage.Wait();
        const StagedBlock block = m_FirstStageBlock;
        if (block.stopped) return StopForUnreadBlock(i);
        // A controller's read met the stopped disk: the run pauses at its block.
        if (m_nUndecidedFrom.load() != IFileSystemSearchController::kNothingUndecided) return;
        m_pCarvingCache->TradeWindows(*m_pCache);
        // The first stage goes on with its counters; the panel and carving see them as they
        // stood after this block.
        SearchSnapshotInfo snapshot = m_Snapshot;
        const bool more = i + 1 < db->m_nScanBlocks && !StopBefore(i + 1);
        if (more) firstStage.Begin(i + 1);
        if (block.examined)
            Dispatch(block.bytes, block.first, block.count, m_nCarvingFrom, m_Controllers.size(), &snapshot);
        else
            PassOver(block.first, block.count, m_nCarvingFrom, m_Controllers.size());
        FollowPass();
        ReportBlock(i, &snapshot);
        if (!more) return;
    }
}

void CSearchMachine::ExamineFirstStage(uint64_t block, uint64_t deviceSectors, size_t buffer) {
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    const uint64_t first = block * kBlockSectors;
    const uint64_t left = first < deviceSectors ? deviceSectors - first : 0;
    const uint64_t n = left < kBlockSectors ? left : kBlockSectors;
    SectorReadReport report;
    if (m_pCache->LoadCacheBlock(block)) report = m_pCache->LoadedBlockReport();
    m_FirstStageBlock = StagedBlock{};
    if (n == 0 || bps <= 0) return;
    const unsigned char* bytes = BlockBytes(first, n, bps, buffer, report);
    if (report.stopped) {
        m_FirstStageBlock.stopped = true;
        return;
    }
    // A block read again for a controller that did not examine it all is counted once.
    if (block >= m_nCountedBlocks) {
        m_nUnreadableSectors += report.unreadable;
        m_nCountedBlocks = block + 1;
    }
    m_FirstStageBlock = StagedBlock{bytes, first, n, Dispatch(bytes, first, n, 0, m_nCarvingFrom, &m_Snapshot)};
}

const unsigned char* CSearchMachine::BlockBytes(uint64_t first, uint64_t n, int bps, size_t buffer,
                                                SectorReadReport& report) {
    // The cache holds every block but the last: the controllers examine its bytes in place.
    uint64_t held = 0;
    const unsigned char* cached = m_pCache->HeldSectors(first, bps, held);
    if (cached != nullptr && held >= n) return cached;
    const size_t bytes = size_t(kBlockSectors) * size_t(bps);
    std::unique_ptr<unsigned char[]>& target = m_pBlockBuffers[buffer];
    if (!target || m_nBlockBufferBytes[buffer] != bytes) {
        target.reset(new unsigned char[bytes]);
        std::memset(target.get(), 0, bytes);
        m_nBlockBufferBytes[buffer] = bytes;
    }
    // Sectors that cannot be read are examined as zeros, never as the previous block's bytes.
    report = m_pCache->ReadSectorsReporting(target.get(), first, n, bps);
    return target.get();
}

bool CSearchMachine::Dispatch(const unsigned char* bytes, uint64_t first, uint64_t n, size_t from, size_t to,
                              SearchSnapshotInfo* snapshot) {
    const uint64_t end = first + n;
    const uint64_t bps = uint64_t(CDataBase::GetInstance()->m_nBytesPerSector);
    for (size_t k = from; k < to; ++k) {
        uint64_t& next = m_NextSector[k];
        // Sectors examined before a pause are not shown again; a controller left undecided
        // waits for the resumed run.
        if (next < first || next >= end) continue;
        IFileSystemSearchController* controller = m_Controllers[k];
        try {
            controller->ExamineSectors(bytes + (next - first) * bps, next, end - next, snapshot);
        } catch (...) {
            // The controllers after it do not see this block; the scan goes on.
            PassOver(first, n, k, to);
            return false;
        }
        const uint64_t undecided = controller->UndecidedFrom();
        if (undecided == IFileSystemSearchController::kNothingUndecided) {
            next = end;
            continue;
        }
        next = std::min(std::max(undecided, next), end);
        uint64_t earliest = m_nUndecidedFrom.load();
        while (next < earliest && !m_nUndecidedFrom.compare_exchange_weak(earliest, next)) {
        }
    }
    return true;
}

void CSearchMachine::PassOver(uint64_t first, uint64_t n, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
        if (m_NextSector[k] >= first && m_NextSector[k] < first + n) m_NextSector[k] = first + n;
}
