/*
 * Rebuilds an exFAT volume's folder tree from a candidate the scan found. BuildTree makes the root
 * and walks the live tree breadth-first from the root cluster, following the FAT. The root's
 * bitmap entry gives the allocation bitmap. In listing mode 0 it only records whether anything was
 * found. Otherwise it reads the directory clusters the scan saw that no live folder visited and
 * the bitmap does not mark in use. It groups these into lost folders, lays out their files around
 * clusters already claimed, and hangs each folder under its parent or the extra node. Last,
 * deleted files whose clusters are in use are marked overwritten. m_Visited keeps any cluster from
 * being read as a directory twice across both phases.
 */
#include "engine/exfat/CExFATTreeBuilder.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_map>
#include <utility>

#include "disk/CDataBase.h"
#include "disk/FileSystemKind.h"
#include "disk/IDevice.h"
#include "engine/exfat/CExFATFileAttribute.h"
#include "engine/exfat/CExFATSearchedPartitionInfo.h"
#include "engine/exfat/ExFatTable.h"
#include "engine/fat/CFATTreeBuilder.h"
#include "engine/model/CRootNode.h"
#include "engine/model/FolderForest.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/NodeTree.h"
#include "engine/search/iSearch.h"
#include "platform/MessagePump.h"

using namespace exfatdir;

namespace {

// Every device read here passes this sector size, and all positions are counted in 512-byte
// sectors.
constexpr int kSectorBytes = 512;
// A deleted file's clusters are looked up in the bitmap at most this many times, spread over
// the file: a damaged entry may claim the whole volume.
constexpr uint64_t kMaxBitmapLookups = 4096;
// The bitmap's clusters are taken in at most this many extents.
constexpr size_t kMaxBitmapExtents = 1024;

// The cast holds because each node this builder makes gets its record from
// CreateExFATFileAttribute or CreateFileFromEntrySet.
CExFATFileAttribute* ExFatRecord(CNode* node) { return static_cast<CExFATFileAttribute*>(node->GetRecord()); }

bool IsDeletedNode(CNode* node) {
    return (node->GetRecord()->GetStatusFlags() & iFileInformation::kStatusDeleted) != 0;
}

// Rounds up to whole clusters, and a zero length needs none. With 4096-byte clusters: 4096 gives
// 4095/4096+1 = 1, and 4097 gives 4096/4096+1 = 2.
uint64_t ClustersFor(uint64_t length, uint64_t clusterBytes) {
    return length == 0 ? 0 : (length - 1) / clusterBytes + 1;
}

}  // namespace

// Copies the candidate's geometry. A cluster shift above 16 is taken as 0, one sector per cluster.
CExFATTreeBuilder::CExFATTreeBuilder(iSearch* panel, IDevice* device, const CExFATSearchedPartitionInfo& c)
    : m_pPanel(panel),
      m_pDevice(device),
      m_nVolumeStart(c.m_nVolumeStart),
      m_nHeapStart(c.m_nFirstSector),
      m_nVolumeSectors(c.m_nSize),
      m_nClusterCount(c.m_nClusterCount),
      m_nRootCluster(c.m_nRootCluster),
      m_nClusterShift(c.m_nClusterShift <= 16 ? c.m_nClusterShift : 0) {
    // A candidate loaded from a damaged scan-state file may put clusters past its volume: only
    // those inside it are read.
    const uint64_t heapOffset = m_nHeapStart >= m_nVolumeStart ? m_nHeapStart - m_nVolumeStart : m_nVolumeSectors;
    // Worked example: a volume of 1,000,000 sectors, a heap 2048 sectors in and shift 3 give a
    // room of 997,952 >> 3 = 124,744 clusters. If the heap lies before the volume start, the
    // offset equals the volume size and the room is 0.
    const uint64_t room = m_nVolumeSectors > heapOffset ? (m_nVolumeSectors - heapOffset) >> m_nClusterShift : 0;
    if (m_nClusterCount > room) m_nClusterCount = uint32_t(room);
    // The FAT begins at the candidate's FAT offset from the volume start. It is given the capped
    // cluster count, not the one the candidate recorded.
    m_pTable = std::make_unique<CExFATTable>(device, m_nVolumeStart + c.m_nFatOffset, c.m_nFatLength, m_nClusterCount);
}

CExFATTreeBuilder::~CExFATTreeBuilder() = default;

bool CExFATTreeBuilder::ReadCluster(uint32_t cluster, uint8_t* buffer) {
    // Cluster 2 is the heap's first. With the heap at sector 10,000 and shift 3, cluster 5 starts
    // at 10,000 + (3 << 3) = 10,024. The buffer must hold ClusterBytes().
    const uint64_t sector = m_nHeapStart + (uint64_t(cluster - 2) << m_nClusterShift);
    return m_pDevice->ReadSectors(buffer, sector, uint64_t(1) << m_nClusterShift, kSectorBytes);
}

CRootNode* CExFATTreeBuilder::CreateRoot() {
    CRootNode* root = AllocateRootNode();
    if (root == nullptr) return nullptr;
    std::unique_ptr<CExFATFileAttribute> record(CreateExFATFileAttribute());
    if (!record) {
        // Nobody else holds the root yet, so it is freed here rather than leaked.
        DeleteRootNode(root);
        return nullptr;
    }
    record->SetName("exFAT");
    record->SetAttributes(iFileInformation::kAttrFolder);
    record->SetFirstCluster(m_nRootCluster);
    record->SetParentCluster(0xFFFFFFFF);
    record->SetPosition(m_nHeapStart, 1);
    root->SetRecord(std::move(record));
    root->SetPosition(m_nHeapStart, 1);
    root->SetFileSystemType(kFsExFat);
    return root;
}

// Makes the node for a lost folder or the extra node, and returns null when either the record or
// the node can't be made. Like every node here, its position is the heap's first sector with a
// count of 1.
CNode* CExFATTreeBuilder::CreateFolderNode(const char* name, uint16_t status, uint32_t firstCluster) {
    std::unique_ptr<CExFATFileAttribute> record(CreateExFATFileAttribute());
    if (!record) return nullptr;
    record->SetName(name);
    record->SetAttributes(iFileInformation::kAttrFolder);
    record->SetStatusFlags(uint8_t(status));
    record->SetFirstCluster(firstCluster);
    record->SetPosition(m_nHeapStart, 1);
    CNode* node = CreateNode();
    // On this early return, the record still owned by its unique_ptr is released.
    if (node == nullptr) return nullptr;
    node->SetRecord(std::move(record));
    node->SetOwnPosition(m_nHeapStart, 1);
    return node;
}

// The extra node is made on first need and added to the root once, and later calls return the same
// node. If making it fails, m_pExtra stays null and the next call tries again. Its first cluster
// of 1 lies below the heap's cluster 2.
CNode* CExFATTreeBuilder::GetExtraNode() {
    if (m_pExtra == nullptr) {
        m_pExtra = CreateFolderNode(kExtraFoundFilesName,
                                    iFileInformation::kStatusDeleted | iFileInformation::kStatusLostFolder, 1);
        if (m_pExtra != nullptr) m_pRoot->AddChild(m_pExtra);
    }
    return m_pExtra;
}

void CExFATTreeBuilder::ReportProgress(uint64_t k) {
    if (m_pPanel == nullptr) return;
    m_pPanel->PumpMessages();
    CDataBase* db = CDataBase::GetInstance();
    // Progress is the blocks scanned plus k items at the per-item share BuildTree set. For
    // example, 1000 blocks scanned and a step of 500 over 250 directory sectors give 2 per item,
    // so item 10 reports 1020.
    m_pPanel->UpdateProgress(uint64_t(float(db->m_nScanBlocks.load()) + float(k) * db->m_fProgressPerItem.load()), 0);
}

CRootNode* CExFATTreeBuilder::BuildTree(const FatDirectorySectorSet& directories, uint64_t step) {
    CDataBase* db = CDataBase::GetInstance();
    if (m_pPanel != nullptr) m_pPanel->NotifyTreeBuild();
    m_pRoot = CreateRoot();
    if (m_pRoot == nullptr) return nullptr;
    // In listing mode 0 the live walk stops after the root. The tree is then discarded, and the
    // result goes only into m_bProbeFatFileFound.
    const bool probe = db->m_nListingMode == 0;
    WalkLiveTree();
    if (probe) {
        // A quick-formatted volume has an empty root: the old folders the scan saw count too.
        const uint64_t heapEnd = m_nHeapStart + (uint64_t(m_nClusterCount) << m_nClusterShift);
        const auto lost = directories.lower_bound(m_nHeapStart);
        // The volume counts as holding files if the root has any child, or if any sector the scan
        // took as a directory lies inside the heap.
        if (m_pRoot->GetFirstChild() != nullptr || (lost != directories.end() && lost->first < heapEnd))
            db->m_bProbeFatFileFound = 1;
        ReleaseResultTree(m_pRoot);
        return nullptr;
    }
    // Taking at least 1 keeps the division finite when the scan saw no directory sectors.
    const uint64_t items = std::max<uint64_t>(1, directories.size());
    db->m_fProgressPerItem = float(step) / float(items);
    // The order matters. Lost clusters are gathered after the live walk, so m_Visited and the
    // bitmap already exclude live folders. MarkOverwritten runs last, so it sees the deleted files
    // that lost folders added too.
    CollectLostClusters(directories);
    PlaceLostFolders();
    MarkOverwritten();
    return m_pRoot;
}

// Reads the directory a cluster at a time, following the FAT or taking the next cluster in order.
// A length of 0 means unknown, and then kMaxDirectoryBytes is the cap. It stops at a non-cluster,
// a cluster already visited anywhere in the build, or a failed read; a failed read drops that
// cluster's bytes but leaves it marked visited. With 4096-byte clusters, a length of 6000 reads
// two clusters, trimmed to 6000 bytes.
std::vector<uint8_t> CExFATTreeBuilder::ReadDirectory(uint32_t firstCluster, uint64_t length, bool followFat) {
    std::vector<uint8_t> out;
    const uint64_t limit = length != 0 ? std::min(length, kMaxDirectoryBytes) : kMaxDirectoryBytes;
    uint64_t cluster = firstCluster;
    while (out.size() < limit && IsCluster(cluster) && m_Visited.insert(uint32_t(cluster)).second) {
        const size_t at = out.size();
        out.resize(at + ClusterBytes());
        if (!ReadCluster(uint32_t(cluster), out.data() + at)) {
            out.resize(at);
            break;
        }
        cluster = followFat ? m_pTable->GetNextCluster(uint32_t(cluster)) : cluster + 1;
    }
    if (out.size() > limit) out.resize(size_t(limit));
    return out;
}

void CExFATTreeBuilder::WalkLiveTree() {
    struct Pending {
        CNode* folder;
        uint32_t cluster;
        uint64_t length;
        bool followFat;
    };
    const bool probe = CDataBase::GetInstance()->m_nListingMode == 0;
    // The root's length is unknown (0) and its chain is followed.
    std::deque<Pending> queue{{m_pRoot, m_nRootCluster, 0, true}};
    std::vector<std::pair<CNode*, ExFatEntrySet>> subfolders;
    bool isRoot = true;
    while (!queue.empty()) {
        const Pending p = queue.front();
        queue.pop_front();
        if (m_pPanel != nullptr) m_pPanel->PumpMessages();
        subfolders.clear();
        ParseDirectory(p.folder, ReadDirectory(p.cluster, p.length, p.followFat), isRoot, subfolders);
        if (isRoot) {
            isRoot = false;
            uint16_t ignored = 0;
            // The bitmap's chain is followed like a live file's, and the status it would report is
            // not used.
            std::unique_ptr<CFATDataRun> runs = BuildDataRun(m_nBitmapCluster, m_nBitmapLength, true, ignored);
            std::vector<DataRunExtent> extents;
            if (runs)
                for (const DataRunExtent& x : runs->Extents())
                    if (extents.size() < kMaxBitmapExtents) extents.push_back({int64_t(m_nHeapStart) + x.start, x.length});
            // The bitmap must exist before CollectLostClusters, which skips every cluster it marks
            // in use.
            m_pBitmap = std::make_unique<CExFATAllocationBitmap>(m_pDevice, std::move(extents), m_nClusterCount);
            if (probe) return;
        }
        // A deleted folder's clusters are taken as contiguous, as its files' are.
        for (const auto& [node, set] : subfolders)
            queue.push_back({node, set.firstCluster, set.dataLength, !set.noFatChain && !IsDeletedNode(node)});
    }
}

void CExFATTreeBuilder::ParseDirectory(CNode* folder, const std::vector<uint8_t>& bytes, bool isRoot,
                                       std::vector<std::pair<CNode*, ExFatEntrySet>>& subfolders) {
    const ByteView view(bytes.data(), bytes.size());
    // Entries are kEntryBytes each, and a type byte of 0 ends the listing.
    for (size_t off = 0; view.Has(off, kEntryBytes);) {
        const uint8_t type = view.U8(off);
        if (type == 0) break;  // the end of the directory
        // Only the root's label and bitmap entries are read for the volume. This happens before
        // the set check, whatever that check decides.
        if (isRoot && (type == kLabelEntry || type == kBitmapEntry)) ReadRootEntry(bytes.data() + off);
        ExFatEntrySet set;
        // An entry that doesn't begin a valid set moves on by a single entry, so a set behind
        // damaged entries is still found.
        if (ReadEntrySet(view, off, set) != ExFatSetCheck::kSet) {
            off += kEntryBytes;
            continue;
        }
        off += set.entryCount * kEntryBytes;
        CNode* node = AddEntrySet(folder, set);
        // A folder is queued for reading only if its node was made.
        if (node != nullptr && set.IsFolder()) subfolders.emplace_back(node, std::move(set));
    }
}

void CExFATTreeBuilder::ReadRootEntry(const uint8_t* raw) {
    const ByteView entry(raw, kEntryBytes);
    // An empty label leaves the volume name unchanged.
    if (entry.U8(0) == kLabelEntry) {
        const std::string label = ExFatLabelText(entry);
        if (!label.empty()) m_pRoot->SetVolumeName(label.c_str());
    } else if (m_nBitmapCluster == 0) {
        // Bit 0 of the flags names the FAT the bitmap belongs to; the first one is read.
        if ((entry.U8(1) & 1) != 0) return;
        // At offset 20 is the bitmap's first cluster and at 24 its length in bytes. Only the first
        // qualifying entry is kept, because m_nBitmapCluster is then non-zero.
        m_nBitmapCluster = entry.U32(20);
        m_nBitmapLength = entry.U64(24);
    }
}

CNode* CExFATTreeBuilder::AddEntrySet(CNode* folder, const ExFatEntrySet& set) {
    std::unique_ptr<CExFATFileAttribute> record = CreateFileFromEntrySet(set, m_nHeapStart);
    if (!record) return nullptr;
    CFATFileAttribute& parent = *ExFatRecord(folder);
    uint16_t status = record->GetStatusFlags();
    // Anything inside a deleted folder is deleted too, and children added later inherit this.
    if ((parent.GetStatusFlags() & iFileInformation::kStatusDeleted) != 0) status |= iFileInformation::kStatusDeleted;
    record->SetParentCluster(parent.GetFirstCluster());
    const bool deleted = (status & iFileInformation::kStatusDeleted) != 0;
    if (!set.IsFolder() && set.dataLength != 0) {
        // A deleted set's chain is gone: its data is taken as contiguous, as a deleted FAT
        // file's is. A live set's chain is followed unless the set says it has none.
        std::unique_ptr<CFATDataRun> runs = BuildDataRun(set.firstCluster, set.dataLength, !set.noFatChain && !set.deleted, status);
        // Folders get no data runs here, since their clusters are read through ReadDirectory. A
        // file with a length whose run can't be built is left out of the tree.
        if (!runs) return nullptr;  // its data lies nowhere in the volume
        record->SetDataRuns(runs.get());
    }
    record->SetStatusFlags(uint8_t(status));
    CNode* node = CreateNode();
    if (node == nullptr) return nullptr;
    node->SetRecord(std::move(record));
    node->SetOwnPosition(m_nHeapStart, 1);
    folder->AddChild(node);
    // Only deleted files are kept for MarkOverwritten's check.
    if (deleted && !set.IsFolder()) m_DeletedFiles.push_back(node);
    return node;
}

std::unique_ptr<CFATDataRun> CExFATTreeBuilder::BuildDataRun(uint32_t firstCluster, uint64_t length, bool followFat,
                                                             uint16_t& status) {
    if (length == 0 || !IsCluster(firstCluster)) return nullptr;
    const uint64_t needed = ClustersFor(length, ClusterBytes());
    auto runs = std::make_unique<CFATDataRun>();
    auto append = [&](uint64_t cluster, uint64_t count) {
        // Extents are in sectors from cluster 2. With shift 3, cluster 7 for 2 clusters becomes
        // start 40, length 16.
        runs->AppendExtent({int64_t((cluster - 2) << m_nClusterShift), count << m_nClusterShift});
    };
    uint64_t covered = 0;
    uint64_t cluster = firstCluster;
    if (followFat) {
        // The spans the chain has taken so far (first cluster -> end), to tell a loop.
        std::map<uint64_t, uint64_t> spans;
        // Spans map the first cluster of each consecutive stretch to one past its end. If the next
        // cluster falls inside any span, the chain loops. Chain 5→6→7→5 gives the span {5:8}, and
        // 5 < 8 stops it. Chain 5→6→9 gives {5:7, 9:10}.
        uint64_t spanStart = cluster;
        while (true) {
            append(cluster, 1);
            ++covered;
            spans[spanStart] = cluster + 1;
            if (covered >= needed) break;
            const uint64_t next = m_pTable->GetNextCluster(uint32_t(cluster));
            if (next == CExFATTable::kNoNext) break;
            auto up = spans.upper_bound(next);
            if (up != spans.begin() && next < std::prev(up)->second) break;  // the chain loops
            if (next != cluster + 1) spanStart = next;
            cluster = next;
        }
        if (covered < needed) status |= iFileInformation::kStatusChainCut;
        // When the chain ends short, the remainder is looked for from the cluster after the last
        // one it gave.
        ++cluster;  // the rest follows on from the last cluster the chain gave
        // Lost chained files claim their chain's clusters, then take the rest from stretches no
        // earlier file or directory claimed. The run is returned whether or not that covers the
        // length.
        if (m_bUseClaims) {
            for (const DataRunExtent& x : runs->Extents())
                ClaimClusters((uint64_t(x.start) >> m_nClusterShift) + 2, x.length >> m_nClusterShift);
            covered += TakeUnclaimed(cluster, needed - covered, *runs);
            if (covered < needed) status |= iFileInformation::kStatusChainCut;
            return runs;
        }
    }
    // Contiguous from `cluster`, never past the volume's last cluster.
    const uint64_t rest = needed - covered;
    // The last cluster is m_nClusterCount + 1. With a count of 100 and cluster 95, the room is 7,
    // so a rest of 10 appends 7 clusters and marks the chain cut.
    const uint64_t room = uint64_t(m_nClusterCount) + 2 > cluster ? uint64_t(m_nClusterCount) + 2 - cluster : 0;
    if (rest > room) status |= iFileInformation::kStatusChainCut;
    if (std::min(rest, room) != 0) append(cluster, std::min(rest, room));
    // This is reached empty only when nothing was covered and there is no room.
    if (runs->Extents().empty()) return nullptr;
    return runs;
}

// m_Claimed holds disjoint half-open stretches, start to end. A new stretch merges with any it
// overlaps or touches. For example, {10:20, 25:30} claiming 18..26 merges into {10:30}, and
// claiming 20..22 against {10:20} gives {10:22}.
void CExFATTreeBuilder::ClaimClusters(uint64_t first, uint64_t count) {
    uint64_t start = first, end = first + count;
    auto it = m_Claimed.upper_bound(start);
    if (it != m_Claimed.begin() && std::prev(it)->second >= start) {
        --it;
        start = it->first;
        end = std::max(end, it->second);
        it = m_Claimed.erase(it);
    }
    while (it != m_Claimed.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = m_Claimed.erase(it);
    }
    m_Claimed.emplace(start, end);
}

// This runs before lost chained files are laid out, so they go around every cluster read as a
// directory. They also go around the clusters of each live lost file that has no chain, which are
// capped at the volume's last cluster.
void CExFATTreeBuilder::ClaimKnownClusters() {
    for (uint32_t cluster : m_Visited) ClaimClusters(cluster, 1);
    for (const auto& [cluster, lost] : m_Lost)
        for (const ExFatEntrySet& set : lost.sets)
            if (!set.IsFolder() && !set.deleted && set.noFatChain && IsCluster(set.firstCluster) && set.dataLength != 0)
                ClaimClusters(set.firstCluster, std::min<uint64_t>(ClustersFor(set.dataLength, ClusterBytes()),
                                                                   uint64_t(m_nClusterCount) + 2 - set.firstCluster));
}

// Appends free stretches from `cluster` until count clusters are taken or the volume ends, and
// claims each so later files go around it. Example: with {10:15} claimed, cluster 8 and count 5
// give 8..10 and then 15..18, and 5 is returned.
uint64_t CExFATTreeBuilder::TakeUnclaimed(uint64_t cluster, uint64_t count, CFATDataRun& runs) {
    const uint64_t limit = uint64_t(m_nClusterCount) + 2;
    uint64_t taken = 0;
    // Each step either takes a free stretch or steps over a claimed one: at most twice the
    // claimed stretches plus one.
    while (taken < count && cluster < limit) {
        auto next = m_Claimed.upper_bound(cluster);
        if (next != m_Claimed.begin() && std::prev(next)->second > cluster) {
            cluster = std::prev(next)->second;  // inside a claimed stretch: past it
            continue;
        }
        const uint64_t end = std::min({limit, cluster + (count - taken),
                                       next != m_Claimed.end() ? next->first : limit});
        runs.AppendExtent({int64_t((cluster - 2) << m_nClusterShift), (end - cluster) << m_nClusterShift});
        ClaimClusters(cluster, end - cluster);
        taken += end - cluster;
        cluster = end;
    }
    return taken;
}

void CExFATTreeBuilder::MarkOverwritten() {
    // If the bitmap couldn't be read, no file is marked.
    if (!m_pBitmap || !m_pBitmap->IsKnown()) return;
    const uint64_t clusterSectors = uint64_t(1) << m_nClusterShift;
    for (CNode* node : m_DeletedFiles) {
        std::unique_ptr<IDataRunList> runs = node->GetRecord()->GetDataRuns();
        if (!runs) continue;
        uint64_t clusters = 0;
        for (const DataRunExtent& x : runs->Extents()) clusters += x.length / clusterSectors;
        // A file of 10,000 clusters gives a stride of 2, so every second cluster is looked up.
        const uint64_t stride = std::max<uint64_t>(1, clusters / kMaxBitmapLookups);
        bool inUse = false;
        uint64_t index = 0;
        for (const DataRunExtent& x : runs->Extents()) {
            const uint64_t first = uint64_t(x.start) / clusterSectors + 2, count = x.length / clusterSectors;
            // The index counts clusters across extents, so sampling keeps the stride over extent
            // boundaries. With stride 3 and a first extent of 4 clusters, samples fall at 0 and 3,
            // and the next extent starts at offset (3−1)%3 = 2, that is, overall cluster 6.
            for (uint64_t i = (stride - index % stride) % stride; i < count && !inUse; i += stride)
                inUse = m_pBitmap->IsInUse(uint32_t(first + i));
            index += count;
            if (inUse) break;
        }
        // A single sampled cluster in use is enough to mark the file overwritten.
        if (!inUse) continue;
        CExFATFileAttribute* record = ExFatRecord(node);
        record->SetStatusFlags(uint8_t(record->GetStatusFlags() | iFileInformation::kStatusOverwritten));
    }
}

void CExFATTreeBuilder::CollectLostClusters(const FatDirectorySectorSet& directories) {
    const uint64_t clusterSectors = uint64_t(1) << m_nClusterShift;
    const uint64_t heapEnd = m_nHeapStart + (uint64_t(m_nClusterCount) << m_nClusterShift);
    std::vector<uint8_t> buffer(static_cast<size_t>(ClusterBytes()));
    uint64_t k = 0;
    // Directory sectors are taken in order, limited to those inside the heap.
    for (auto it = directories.lower_bound(m_nHeapStart); it != directories.end() && it->first < heapEnd; ++it) {
        ReportProgress(++k);
        const uint64_t offset = it->first - m_nHeapStart;
        // Only sectors that start a cluster count. With shift 3, offset 12 gives 12 % 8 = 4, so it
        // is skipped.
        if (offset % clusterSectors != 0) continue;
        const uint32_t cluster = uint32_t(offset >> m_nClusterShift) + 2;
        // A cluster in use that no folder holds is some live file's data.
        if (m_Visited.count(cluster) != 0 || (m_pBitmap && m_pBitmap->IsInUse(cluster))) continue;
        // The cluster is marked visited before the read, so it isn't tried again even if the read
        // fails.
        m_Visited.insert(cluster);
        if (!ReadCluster(cluster, buffer.data())) continue;
        const ByteView view(buffer.data(), buffer.size());
        LostCluster lost;
        for (size_t off = 0; view.Has(off, kEntryBytes) && view.U8(off) != 0;) {
            ExFatEntrySet set;
            if (ReadEntrySet(view, off, set) != ExFatSetCheck::kSet) {
                off += kEntryBytes;
                continue;
            }
            off += set.entryCount * kEntryBytes;
            lost.sets.push_back(std::move(set));
        }
        // A cluster with no valid entry set is not kept as lost.
        if (!lost.sets.empty()) m_Lost.emplace(cluster, std::move(lost));
    }
}

void CExFATTreeBuilder::PlaceLostFolders() {
    if (m_Lost.empty()) return;
    // The folder entry set that points at each lost cluster, and the lost cluster it lies in: a
    // live one before a deleted one, else the first. A set pointing at its own cluster names
    // nothing.
    struct Naming {
        const ExFatEntrySet* set = nullptr;
        uint32_t holder = 0;
    };
    std::unordered_map<uint32_t, Naming> naming;
    for (const auto& [cluster, lost] : m_Lost)
        for (const ExFatEntrySet& set : lost.sets) {
            // Only folder sets pointing at another lost cluster name it. A live set replaces a
            // deleted one, and otherwise the first in m_Lost's order wins.
            if (!set.IsFolder() || set.firstCluster == cluster || m_Lost.count(set.firstCluster) == 0) continue;
            Naming& n = naming[set.firstCluster];
            if (n.set == nullptr || (n.set->deleted && !set.deleted)) n = {&set, cluster};
        }
    // A named folder's later clusters, as far as its length goes, belong to it; every other
    // lost cluster begins a folder of its own.
    uint32_t current = 0;
    uint64_t currentEnd = 0;
    // Worked example: with 4096-byte clusters, a folder named at cluster 100 with length 12288
    // gets currentEnd 103. Lost clusters 101 and 102 join it unless named themselves, and 103
    // starts a new one.
    for (auto& [cluster, lost] : m_Lost) {
        const auto named = naming.find(cluster);
        if (current != 0 && cluster < currentEnd && named == naming.end()) {
            lost.start = current;
            continue;
        }
        current = lost.start = cluster;
        const uint64_t length = named != naming.end() ? named->second.set->dataLength : 0;
        currentEnd = cluster + std::max<uint64_t>(1, ClustersFor(length, ClusterBytes()));
        const char* name = named != naming.end() ? named->second.set->name.c_str() : "";
        // Every lost folder is deleted, and only the unnamed ones are also lost folders.
        const uint16_t status = iFileInformation::kStatusDeleted |
                                (named != naming.end() ? 0 : iFileInformation::kStatusLostFolder);
        lost.folder = CreateFolderNode(name, status, cluster);
    }
    // The files: those whose clusters their entry tells first, then those in a chain, by first
    // cluster, each going on where the ones before it left room.
    ClaimKnownClusters();
    std::vector<std::pair<CNode*, const ExFatEntrySet*>> chained;
    for (auto& [cluster, lost] : m_Lost) {
        // If the group's folder couldn't be made, its files are dropped.
        CNode* folder = m_Lost.at(lost.start).folder;
        if (folder == nullptr) continue;
        for (const ExFatEntrySet& set : lost.sets) {
            if (set.IsFolder()) continue;
            // Live chained files are deferred. Deleted ones are laid out now as contiguous from
            // their first cluster, and no-chain ones on the stretch ClaimKnownClusters already
            // took.
            if (!set.noFatChain && !set.deleted && set.dataLength != 0)
                chained.emplace_back(folder, &set);
            else
                AddEntrySet(folder, set);
        }
    }
    // Lower first clusters claim first, and the stable sort keeps entry order when first clusters
    // are equal.
    std::stable_sort(chained.begin(), chained.end(),
                     [](const auto& a, const auto& b) { return a.second->firstCluster < b.second->firstCluster; });
    // Claims apply only to these files, so BuildDataRun leaves earlier callers unchanged.
    m_bUseClaims = true;
    for (const auto& [folder, set] : chained) AddEntrySet(folder, *set);
    m_bUseClaims = false;
    // Each folder goes under the folder holding its entry set unless that would make it its
    // own ancestor; else under "Extra Found Files", numbered when it has no name.
    FolderForest forest;
    int counter = 0;
    for (auto& [cluster, lost] : m_Lost) {
        if (lost.start != cluster || lost.folder == nullptr) continue;
        const auto named = naming.find(cluster);
        // The parent is the folder of the group that holds the naming set, which may differ from
        // the group's first cluster.
        CNode* parent = named != naming.end() ? m_Lost.at(m_Lost.at(named->second.holder).start).folder : nullptr;
        // The forest refuses a link that would place a folder under itself. If A holds B's set and
        // B holds A's, the second link fails and that folder goes under the extra node.
        if (parent != nullptr && parent != lost.folder && forest.Top(parent) != lost.folder) {
            parent->AddChild(lost.folder);
            forest.Join(lost.folder, parent);
            ExFatRecord(lost.folder)->SetParentCluster(ExFatRecord(parent)->GetFirstCluster());
            continue;
        }
        CNode* extra = GetExtraNode();
        (extra != nullptr ? extra : m_pRoot)->AddChild(lost.folder);
        if (named == naming.end()) {
            char text[32];
            // Unnamed folders are numbered Folder1, Folder2 and so on in m_Lost's order, while
            // named ones keep their names.
            std::snprintf(text, sizeof text, "Folder%d", ++counter);
            lost.folder->GetRecord()->SetName(text);
        }
    }
}

CRootNode* BuildExFatTree(iSearch* panel, const FatDirectorySectorSet& directories,
                          const CExFATSearchedPartitionInfo& candidate, IDevice* device, uint64_t step) {
    if (device == nullptr) return nullptr;
    CExFATTreeBuilder builder(panel, device, candidate);
    CRootNode* root = builder.BuildTree(directories, step);
    // Empty folders are pruned from any tree built here.
    if (root != nullptr) RemoveEmptyFolders(0, root);
    return root;
}

CRootNode* StartExFatTreeWorker(iSearch* panel, const FatDirectorySectorSet& directories,
                                const CExFATSearchedPartitionInfo& candidate, IDevice* device, uint64_t step) {
    CRootNode* root = nullptr;
    // The build runs while messages are pumped, and any exception from it yields null, the same
    // result as a failed build.
    platform::RunWhilePumping([&] {
        try {
            root = BuildExFatTree(panel, directories, candidate, device, step);
        } catch (...) {
            root = nullptr;
        }
    });
    return root;
}
