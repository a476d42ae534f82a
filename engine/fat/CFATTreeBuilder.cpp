/*
 * Rebuilds a tree of found files for one FAT candidate from its boot-sector geometry, its FAT
 * copies and the set of directory sectors the scan saw. BuildTree fixes the order: load the FAT
 * table, parse the root directory, walk every sector holding a "." entry as a folder chain, attach
 * orphan folders by their ".." cluster, read unclaimed directory clusters under "Extra Found
 * Files", rename lost folders, then pair deleted folder entries with lost folders. State shared by
 * these steps lives on the builder: m_FolderMap gives each folder cluster one node, m_Visited
 * stops a cluster being parsed twice, and m_nCurrentHighWord carries a FAT32 high word from entry
 * to entry. A file's clusters come from the FAT chain, from a forward scan for deleted files, or
 * from one contiguous run when no table loaded.
 */
#include "engine/fat/CFATTreeBuilder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/fat/CFATFileAttribute.h"
#include "engine/fat/CFATSearchedPartitionInfo.h"
#include "engine/fat/FatDirectoryEntry.h"
#include "engine/fat/FatTable.h"
#include "engine/model/CRootNode.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/FolderForest.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/NodeTree.h"
#include "engine/search/iSearch.h"
#include "platform/MessagePump.h"

using namespace fatdir;

namespace {

constexpr int kSectorBytes = 512;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
constexpr uint32_t kLastChainValue = 0x0FFFFFF8;  // chains run while clusters are below it

// The name counter of lost folders made from "." sectors lives as long as the process.
std::atomic<int> g_nLostFolderCounter{0};

CFATFileAttribute* FatRecord(CNode* node) { return static_cast<CFATFileAttribute*>(node->GetRecord()); }

bool IsLost(CFATFileAttribute& r) { return (r.GetStatusFlags() & iFileInformation::kStatusLostFolder) != 0; }
bool IsDeletedRecord(CFATFileAttribute& r) { return (r.GetStatusFlags() & iFileInformation::kStatusDeleted) != 0; }

// True only when the buffer holds at least two entries and opens with a "." folder entry followed
// by a ".." folder entry, the way a subdirectory's first cluster begins.
bool StartsWithDotDotEntries(const uint8_t* buffer, size_t length) {
    return length >= 2 * kEntryBytes && IsDotEntry(ByteView(buffer, kEntryBytes)) &&
           IsDotDotEntry(ByteView(buffer + kEntryBytes, kEntryBytes));
}

}  // namespace

// Ranks records that claim the same folder cluster: lost folders lowest, then deleted ones, then
// live ones. Two deleted records are ordered by last write time, so a newer one outranks an older
// one; equal ranks give 0, and AddFolderEntry keeps the existing node on 0.
int CompareDirEntries(CFATFileAttribute& a, CFATFileAttribute& b) {
    if (IsLost(a)) return IsLost(b) ? 0 : -1;
    if (IsDeletedRecord(a)) {
        if (IsLost(b)) return 1;
        if (!IsDeletedRecord(b)) return -1;
        uint64_t ta = 0, tb = 0;
        a.GetLastWriteTime(&ta);
        b.GetLastWriteTime(&tb);
        return ta > tb ? 1 : ta < tb ? -1 : 0;
    }
    return IsLost(b) || IsDeletedRecord(b) ? 1 : 0;
}

// A zero cluster size becomes 1 and a zero cluster count is derived from the size, so the
// divisions and range tests below never work with zero.
CFATTreeBuilder::CFATTreeBuilder(iSearch* panel, IDevice* device, const CFATSearchedPartitionInfo& c)
    : m_pPanel(panel),
      m_pDevice(device),
      m_nType(int(c.m_nFileSystemType)),
      m_nVolumeStart(c.m_nVolumeStart),
      m_nSectorsPerCluster(c.m_nSectorsPerCluster != 0 ? c.m_nSectorsPerCluster : 1),
      m_nDataStart(c.m_nFirstSector),
      m_nSize(c.m_nSize),
      m_nClusterCount(c.m_nClusterCount != 0 ? c.m_nClusterCount : c.m_nSize / m_nSectorsPerCluster),
      m_nFlags(c.m_nFlags),
      m_nReservedSectors(c.m_nReservedSectors),
      m_nSectorsPerFat(c.m_nSectorsPerFat) {
    // The root's place is used only when a boot sector is among the evidence; a candidate made
    // from directories alone gets no root directory parse.
    if ((m_nFlags & CFATSearchedPartitionInfo::kAnyBootSector) != 0) {
        m_bRootKnown = true;
        if (m_nType == 3) {
            m_nRootCluster = c.m_nRoot;
        } else {
            // The FAT12/16 root region follows the reserved sectors and two FATs: 1 reserved
            // sector and 9 sectors per FAT put it at volume start + 19; m_nRoot then counts its
            // sectors.
            m_nRootSector = m_nVolumeStart + m_nReservedSectors + 2ull * m_nSectorsPerFat;
            m_nRootSectors = c.m_nRoot;
        }
    }
}

CFATTreeBuilder::~CFATTreeBuilder() = default;

// Cluster numbers below 2 count as inside. Otherwise the offset from cluster 2 must not pass the
// volume size: with 8 sectors per cluster and 800 sectors, cluster 102 (offset 800) is inside and
// 103 is not.
bool CFATTreeBuilder::InsideVolume(uint64_t cluster) const {
    return cluster < 2 || (cluster - 2) * m_nSectorsPerCluster <= m_nSize;
}

// Cluster 2 is the first data sector: with data start 1000 and 4 sectors per cluster, cluster 5 is
// read from sector 1012.
bool CFATTreeBuilder::ReadClusters(uint8_t* buffer, uint32_t firstCluster, uint32_t clusters) {
    const uint64_t sector = m_nDataStart + uint64_t(firstCluster - 2) * m_nSectorsPerCluster;
    return m_pDevice->ReadSectors(buffer, sector, uint64_t(clusters) * m_nSectorsPerCluster, kSectorBytes);
}

// The record is built before the node; if CreateNode fails, null is returned and the unique_ptr
// frees the record.
CNode* CFATTreeBuilder::CreateFolderNode(const char* name, uint8_t status, uint32_t firstCluster,
                                         uint32_t parentCluster) {
    auto record = std::make_unique<CFATFileAttribute>();
    record->SetName(name);
    record->SetAttributes(iFileInformation::kAttrFolder);
    record->SetStatusFlags(status);
    record->SetFirstCluster(firstCluster);
    record->SetParentCluster(parentCluster);
    record->SetPosition(m_nDataStart, m_nSectorsPerCluster);
    CNode* node = CreateNode();
    if (node == nullptr) return nullptr;
    node->SetRecord(std::move(record));
    node->SetOwnPosition(m_nDataStart, m_nSectorsPerCluster);
    return node;
}

CRootNode* CFATTreeBuilder::CreateFatRootNode() {
    static const char* const kNames[] = {"UNKNOWN", "FAT12", "FAT16", "FAT32"};
    CRootNode* root = AllocateRootNode();
    if (root == nullptr) return nullptr;
    auto record = std::make_unique<CFATFileAttribute>();
    // A file-system type outside 1 to 3 gets the name "UNKNOWN".
    record->SetName(kNames[m_nType >= 1 && m_nType <= 3 ? m_nType : 0]);
    record->SetAttributes(iFileInformation::kAttrFolder);
    // A parent cluster of all ones is what LinkLostFolders skips, so the root is never attached
    // anywhere.
    record->SetParentCluster(kAllOnes);
    record->SetPosition(m_nDataStart, m_nSectorsPerCluster);
    root->SetRecord(std::move(record));
    root->SetPosition(m_nDataStart, m_nSectorsPerCluster);
    root->SetFileSystemType(m_nType);
    return root;
}

// Names come from a counter shared by every build in the process, so they are unique but not
// numbered from 1; NameLostFolders renames those that end up in "Extra Found Files" or directly in
// the root. Marked deleted and lost, the node has the lowest rank in CompareDirEntries, so any
// real entry for the same cluster replaces it.
CNode* CFATTreeBuilder::CreateLostFolderNode(uint32_t cluster, uint32_t parentCluster) {
    char name[32];
    std::snprintf(name, sizeof name, "Folder%d", ++g_nLostFolderCounter);
    return CreateFolderNode(name, iFileInformation::kStatusDeleted | iFileInformation::kStatusLostFolder, cluster,
                            parentCluster);
}

// Made on first use and attached under the root, so m_pRoot must exist. It uses cluster 1 for
// itself and its parent, below any data cluster, and is never put in m_FolderMap.
CNode* CFATTreeBuilder::GetExtraNode() {
    if (m_pExtra == nullptr) {
        m_pExtra = CreateFolderNode(kExtraFoundFilesName, iFileInformation::kStatusDeleted | iFileInformation::kStatusLostFolder,
                                    1, 1);
        if (m_pExtra != nullptr) m_pRoot->AddChild(m_pExtra);
    }
    return m_pExtra;
}

// Progress is the blocks already scanned plus k items at the per-item weight BuildTree set for the
// current phase.
void CFATTreeBuilder::ReportProgress(uint64_t k) {
    if (m_pPanel == nullptr) return;
    CDataBase* db = CDataBase::GetInstance();
    m_pPanel->UpdateProgress(uint64_t(float(db->m_nScanBlocks.load()) + float(k) * db->m_fProgressPerItem.load()), 0);
}

CRootNode* CFATTreeBuilder::BuildTree(const FatDirectorySectorSet& directories, uint64_t step) {
    CDataBase* db = CDataBase::GetInstance();
    // FAT copies are loaded only where the load flags are set; m_bHasTable then decides how
    // BuildDataRun finds a file's clusters.
    m_pTable = CreateDoubleFatTable(m_pDevice, m_nType, m_nVolumeStart + m_nReservedSectors, m_nSectorsPerFat,
                                    (m_nFlags & CFATSearchedPartitionInfo::kLoadFirstFat) != 0,
                                    (m_nFlags & CFATSearchedPartitionInfo::kLoadSecondFat) != 0);
    m_bHasTable = m_pTable->HasFirst() || m_pTable->HasSecond();
    if (m_pPanel != nullptr) m_pPanel->NotifyTreeBuild();

    m_pRoot = CreateFatRootNode();
    if (m_pRoot == nullptr) return nullptr;
    if (m_bRootKnown) ParseRootDirectory();
    // Listing mode 0 is a probe: only whether the root directory gave any entry is recorded, and
    // the tree and table are released before returning null.
    if (db->m_nListingMode == 0) {
        if (m_pRoot->GetFirstChild() != nullptr) db->m_bProbeFatFileFound = 1;
        ReleaseResultTree(m_pRoot);
        m_pTable.reset();
        return nullptr;
    }
    // Slot 0 maps to the root, so a folder whose ".." entry holds cluster 0 is linked under the
    // root by LinkLostFolders.
    m_FolderMap[0] = m_pRoot;

    const uint64_t end = m_nVolumeStart + m_nSize;
    // Directory sectors from the data start up to the volume end are walked, and the first third
    // of the progress step is spread over them.
    const auto first = directories.lower_bound(m_nDataStart);
    const auto last = directories.lower_bound(end);
    const uint64_t inRange = uint64_t(std::distance(first, last));
    db->m_fProgressPerItem = inRange != 0 ? float(step / 3) / float(inRange) : 0.0f;
    uint64_t k = 0;
    for (auto it = first; it != last; ++it) {
        ReportProgress(++k);
        const auto& [sector, clusters] = *it;
        // Sectors without a "." entry are left for ScanLostDirectories.
        if (clusters.dotCluster == FatDirectoryClusters::kNone) continue;
        const uint64_t offset = sector - m_nDataStart;
        const uint64_t c = offset / m_nSectorsPerCluster + 2;
        // Only a folder's first sector is taken: its "." must name the cluster it sits in and it
        // must open that cluster. With data start 1000 and 4 sectors per cluster, sector 1012 is
        // cluster 5 and needs a "." of 5; sector 1013 is skipped.
        if (c != clusters.dotCluster || offset % m_nSectorsPerCluster != 0) continue;
        // A node a parent's entry already made for this cluster is reused; otherwise a lost folder
        // is made with the ".." cluster as its parent.
        CNode*& node = m_FolderMap[uint32_t(c)];
        if (node == nullptr) node = CreateLostFolderNode(uint32_t(c), clusters.dotDotCluster);
        // operator[] already inserted an empty slot, so a failed allocation must erase it.
        if (node == nullptr) {
            m_FolderMap.erase(uint32_t(c));
            continue;
        }
        // A chain already parsed from a parent's entry stops at once on m_Visited.
        ParseDirectoryChain(node, uint32_t(c), false);
    }
    // The second third of the step is spread over the folders found; the map always holds the
    // root, so the divisor is never zero.
    db->m_fProgressPerItem = float(step / 3) / float(m_FolderMap.size());

    // Order matters: NameLostFolders runs after both LinkLostFolders and ScanLostDirectories have
    // filled "Extra Found Files", and MatchDeletedFolders after every move, since it pairs
    // children of their final parents.
    LinkLostFolders();
    CNode* extra = GetExtraNode();
    if (extra != nullptr) {
        ScanLostDirectories(directories, extra);
        NameLostFolders(extra);
    }
    // Breadth-first over every folder reachable from the root, "Extra Found Files" and its
    // children included.
    std::deque<CNode*> queue{m_pRoot};
    while (!queue.empty()) {
        CNode* folder = queue.front();
        queue.pop_front();
        MatchDeletedFolders(folder);
        for (CNode* child = folder->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            if (IsFolderNode(child)) queue.push_back(child);
    }
    // The table is needed only while data runs are built, so it is freed before the tree is handed
    // back.
    m_pTable.reset();
    return m_pRoot;
}

// FAT32 roots are a cluster chain; FAT12/16 roots are a fixed region read at once, refused when
// empty or over 4096 sectors (a 2 MiB buffer).
void CFATTreeBuilder::ParseRootDirectory() {
    if (m_nType == 3) {
        ParseDirectoryChain(m_pRoot, m_nRootCluster, true);
        return;
    }
    if (m_nRootSectors == 0 || m_nRootSectors > 4096) return;
    std::vector<uint8_t> buffer(size_t(m_nRootSectors) * kSectorBytes);
    if (!m_pDevice->ReadSectors(buffer.data(), m_nRootSector, m_nRootSectors, kSectorBytes)) return;
    ParseDirectoryCluster(buffer.data(), buffer.size(), m_pRoot, false);
}

// Walks a folder's cluster chain and parses each run into `folder`. It stops at an end or
// out-of-volume cluster, after more clusters than the volume has (so a looping chain ends), at a
// cluster already parsed, on a read error, or while the folder still has no child after a run.
void CFATTreeBuilder::ParseDirectoryChain(CNode* folder, uint32_t firstCluster, bool asRoot) {
    // A run is at most 128 sectors, or one cluster where a cluster is larger (a cluster size
    // loaded from a damaged scan-state file can be anything).
    const size_t runSectors = std::max<size_t>(kMaxRunSectors, m_nSectorsPerCluster);
    m_Buffer.resize(kMaxCarriedBytes + runSectors * kSectorBytes);
    size_t carried = 0;
    uint64_t walked = 0;
    uint32_t cluster = firstCluster;
    while (cluster >= 2 && cluster < kLastChainValue && InsideVolume(cluster) && walked <= m_nClusterCount) {
        // A run of consecutive clusters read at once, at most 128 sectors.
        uint32_t count = 1;
        uint32_t next = m_pTable->GetNextCluster(cluster);
        // Extends the run while the FAT links each cluster to the next and the run stays within
        // 128 sectors: with 8 sectors per cluster at most 16 clusters, with more than 64 just one.
        while (next == cluster + count && uint64_t(count + 1) * m_nSectorsPerCluster <= kMaxRunSectors &&
               InsideVolume(next)) {
            ++count;
            next = m_pTable->GetNextCluster(next);
        }
        walked += count;
        if (m_pPanel != nullptr) m_pPanel->PumpMessages();
        // Only the run's first cluster is checked: a chain that joins one already parsed, or loops
        // back, lands on a visited first cluster and stops.
        if (m_Visited.count(cluster) != 0) return;
        uint8_t* at = m_Buffer.data() + carried;
        if (!ReadClusters(at, cluster, count)) return;
        m_Visited.insert(cluster);
        for (uint32_t i = 1; i < count; ++i) m_Visited.insert(cluster + i);
        const size_t length = carried + size_t(count) * m_nSectorsPerCluster * kSectorBytes;
        // The first cluster must fit the kind of folder: a subdirectory's must open with "." and
        // "..", a root's must not, or the chain is not taken at all.
        if (cluster == firstCluster && StartsWithDotDotEntries(at, length - carried) == asRoot) return;
        const int64_t result = ParseDirectoryCluster(m_Buffer.data(), length, folder, false);
        // A negative result means a third "." name appeared, so the buffer has run into another
        // folder's start.
        if (folder->GetFirstChild() == nullptr || result < 0) return;
        carried = 0;
        // A long-name run cut off at the buffer's end is moved to its front and the next run is
        // read after it, so the slots still join their short entry; a tail of 1024 bytes or more
        // is dropped.
        if (size_t(result) < length && length - size_t(result) < kMaxCarriedBytes) {
            carried = length - size_t(result);
            std::memmove(m_Buffer.data(), m_Buffer.data() + result, carried);
        }
        cluster = next;
    }
}

// Guesses the upper 16 bits of a file entry's cluster when the entry stores zero there. A drop in
// the low word from the previous entry is read as crossing a 64K-cluster boundary; the first drop
// in a parse fixes whether the high word steps up (mode 2) or down (mode 1), by testing whether
// the stepped value fits the volume.
uint32_t CFATTreeBuilder::InferHighWord(const uint8_t* raw, HighWordState& state) {
    const ByteView e(raw, kEntryBytes);
    const uint16_t low = LowWord(e);
    uint16_t high = HighWord(e);
    const bool deleted = IsDeleted(e);
    auto cluster = [&](uint16_t h) { return uint64_t(h) << 16 | low; };
    if (low < state.previousLow && high == 0) {
        if (state.mode == 0) {
            const uint16_t trial = deleted ? uint16_t(m_nCurrentHighWord + 1) : high;
            state.mode = cluster(trial) < 3 || InsideVolume(cluster(trial)) ? 2 : 1;
        }
        uint16_t value;
        if (state.mode == 2) {
            value = uint16_t(m_nCurrentHighWord + 1);
        } else if (m_nCurrentHighWord < 2) {
            m_nCurrentHighWord = 0;
            value = 1;
        } else {
            value = uint16_t(m_nCurrentHighWord - 1);
        }
        // Only deleted entries take the guess, and only when it stays inside the volume, which
        // also makes it the new current word: current 3, previous low 0xF000, a deleted entry with
        // low 0x0010 in mode 2 becomes cluster 0x40010 and current becomes 4.
        if (deleted) {
            high = value;
            if (!InsideVolume(cluster(high)))
                high = 0;
            else
                m_nCurrentHighWord = value;
        }
    } else if (low >= state.previousLow && deleted && high == 0 && InsideVolume(cluster(m_nCurrentHighWord))) {
        high = m_nCurrentHighWord;
    }
    state.previousLow = low;
    return uint32_t(cluster(high));
}

// Parses 32-byte entries into children of `folder`; long-name slots are collected from runStart
// and handed with their short entry to AddEntry, and any other entry breaks the run. Returns the
// offset of a run still open at the end (for ParseDirectoryChain to carry), -1 on a third "."
// name, or `length`. With lostScan set, the first implausible or out-of-volume entry ends the
// whole buffer.
int64_t CFATTreeBuilder::ParseDirectoryCluster(uint8_t* buffer, size_t length, CNode* folder, bool lostScan) {
    const uint32_t folderCluster = FatRecord(folder)->GetFirstCluster();
    HighWordState state;
    size_t runStart = SIZE_MAX;
    int dotNames = 0;
    for (size_t off = 0; off + kEntryBytes <= length; off += kEntryBytes) {
        const ByteView e(buffer + off, kEntryBytes);
        if (!IsPlausibleDirEntry(e, false)) {
            runStart = SIZE_MAX;
            if (lostScan) return int64_t(length);
            continue;
        }
        // A "." entry carries the folder's own high word, the starting point for InferHighWord.
        if (IsDotEntry(e)) m_nCurrentHighWord = HighWord(e);
        uint32_t cluster = Cluster(e);
        // Folder entries and long-name slots keep their stored cluster; only file entries go
        // through InferHighWord.
        if (!IsFolder(e) && !IsLongNameSlot(e)) cluster = InferHighWord(buffer + off, state);
        if (IsLongNameSlot(e)) {
            if (runStart == SIZE_MAX) runStart = off;
            continue;
        }
        if (Attributes(e) == kAttrLabel) {
            // Only a live label found outside a lost scan names the root volume.
            if (!lostScan && !IsDeleted(e)) m_pRoot->SetVolumeName(FormatShortName(e, true).c_str());
            runStart = SIZE_MAX;
            continue;
        }
        // Names starting with '.' are never added; a folder holds two, so a third means more than
        // one folder start in the buffer.
        if (e.U8(0) == '.') {
            runStart = SIZE_MAX;
            if (++dotNames == 3) return -1;
            continue;
        }
        if (cluster > 2 && !InsideVolume(cluster)) {
            runStart = SIZE_MAX;
            if (lostScan) return int64_t(length);
            continue;
        }
        // An entry pointing at the folder's own cluster is skipped, so a folder is never added
        // into itself.
        if (cluster != folderCluster) AddEntry(buffer, runStart == SIZE_MAX ? off : runStart, off, cluster, folder, lostScan);
        runStart = SIZE_MAX;
    }
    return runStart == SIZE_MAX ? int64_t(length) : int64_t(runStart);
}

// Builds a record from the long-name run plus the short entry at `offset`. Children of a deleted
// folder are marked deleted, and the passed cluster, possibly with an inferred high word, replaces
// the stored one. Empty files, in a lost scan unnamed or other-category files, and files whose
// clusters BuildDataRun refuses are dropped; folders go to AddFolderEntry so each cluster keeps
// one node.
void CFATTreeBuilder::AddEntry(uint8_t* buffer, size_t runStart, size_t offset, uint32_t cluster, CNode* folder,
                               bool lostScan) {
    std::unique_ptr<CFATFileAttribute> record = CreateFileFromDirEntries(
        ByteView(buffer + runStart, offset + kEntryBytes - runStart), m_nDataStart, m_nSectorsPerCluster);
    if (!record) return;
    CFATFileAttribute& parent = *FatRecord(folder);
    if (IsDeletedRecord(parent)) record->SetStatusFlags(record->GetStatusFlags() | iFileInformation::kStatusDeleted);
    record->SetParentCluster(parent.GetFirstCluster());
    record->SetFirstCluster(cluster);
    const bool isFolder = (record->GetAttributes() & iFileInformation::kAttrFolder) != 0;
    if (!isFolder) {
        if (record->GetSize() == 0) return;
        if (lostScan && (record->GetCategoryCode() == kCategoryUnnamed || record->GetCategoryCode() == kCategoryOther))
            return;
        std::unique_ptr<CFATDataRun> runs =
            BuildDataRun(cluster, record->GetSize(), (record->GetStatusFlags() & iFileInformation::kStatusDeleted) != 0);
        if (!runs) return;
        record->SetDataRuns(runs.get());
    }
    CNode* node = CreateNode();
    if (node == nullptr) return;
    node->SetRecord(std::move(record));
    node->SetOwnPosition(m_nDataStart, m_nSectorsPerCluster);
    if (isFolder)
        AddFolderEntry(folder, node, cluster, lostScan);
    else
        folder->AddChild(node);
}

// True when `candidate` is `node` itself or one of its parents.
bool CFATTreeBuilder::IsAncestor(CNode* candidate, CNode* node) const {
    for (CNode* n = node; n != nullptr; n = n->GetParent())
        if (n == candidate) return true;
    return false;
}

// Gives each folder cluster one node. The existing node stays when it is the root, contains
// `folder` (moving it below would make a cycle), or is not outranked by CompareDirEntries.
// Otherwise a lost scan moves only the record into the existing node, which keeps its place and
// parent cluster; a normal parse hands the existing node's children and map slot to the new node
// and deletes the old one. A lost "Folder7" is replaced this way when a live entry for its cluster
// turns up.
void CFATTreeBuilder::AddFolderEntry(CNode* folder, CNode* node, uint32_t cluster, bool lostScan) {
    auto found = m_FolderMap.find(cluster);
    if (found == m_FolderMap.end()) {
        m_FolderMap[cluster] = node;
        folder->AddChild(node);
        return;
    }
    CNode* existing = found->second;
    // A folder the current one lies in cannot move below it.
    if (existing == m_pRoot || IsAncestor(existing, folder) ||
        CompareDirEntries(*FatRecord(existing), *FatRecord(node)) >= 0) {
        delete node;
        return;
    }
    if (lostScan) {
        const uint32_t parentCluster = FatRecord(existing)->GetParentCluster();
        existing->SetRecord(node->ReleaseRecord());
        FatRecord(existing)->SetParentCluster(parentCluster);
        delete node;
        return;
    }
    if (existing->GetParent() != nullptr) existing->GetParent()->RemoveChild(existing);
    while (CNode* child = existing->GetFirstChild()) {
        existing->RemoveChild(child);
        node->AddChild(child);
    }
    delete existing;
    found->second = node;
    folder->AddChild(node);
}

// Attaches every parentless folder in the map, in cluster order, under the folder its ".." cluster
// names, or under "Extra Found Files" when that parent is not in the map or its top in the forest
// is the folder itself. The forest is seeded with every link already in the tree and joined after
// each attachment.
void CFATTreeBuilder::LinkLostFolders() {
    FolderForest forest;
    for (const auto& [cluster, node] : m_FolderMap)
        if (node->GetParent() != nullptr) forest.Join(node, node->GetParent());
    for (const auto& [cluster, node] : m_FolderMap) {
        if (node == m_pRoot || node->GetParent() != nullptr) continue;
        const uint32_t parentCluster = FatRecord(node)->GetParentCluster();
        if (parentCluster == kAllOnes) continue;
        auto parent = m_FolderMap.find(parentCluster);
        // A folder never becomes its own ancestor: one whose ".." leads back into itself
        // goes under "Extra Found Files".
        CNode* target = parent != m_FolderMap.end() && forest.Top(parent->second) != node ? parent->second
                                                                                          : GetExtraNode();
        if (target == nullptr) continue;
        target->AddChild(node);
        forest.Join(node, target);
    }
}

// Reads each directory sector with no "." entry that opens a cluster no chain parsed, as one
// cluster, into a new folder under `extra`. The folder is added even when the parse yields
// nothing, and the cluster is marked visited; its per-scan name is replaced by NameLostFolders.
void CFATTreeBuilder::ScanLostDirectories(const FatDirectorySectorSet& directories, CNode* extra) {
    const uint64_t end = m_nVolumeStart + m_nSize;
    std::vector<uint8_t> buffer(size_t(m_nSectorsPerCluster) * kSectorBytes);
    int counter = 0;
    uint64_t k = 0;
    for (auto it = directories.lower_bound(m_nDataStart); it != directories.end() && it->first < end; ++it) {
        ReportProgress(++k);
        if (it->second.dotCluster != FatDirectoryClusters::kNone) continue;
        const uint64_t offset = it->first - m_nDataStart;
        if (offset % m_nSectorsPerCluster != 0) continue;
        const uint64_t cluster = offset / m_nSectorsPerCluster + 2;
        // Cluster numbers that do not fit 32 bits are skipped before the narrowing casts.
        if (cluster >= kAllOnes || m_Visited.count(uint32_t(cluster)) != 0) continue;
        if (!ReadClusters(buffer.data(), uint32_t(cluster), 1)) continue;
        char name[32];
        std::snprintf(name, sizeof name, "Folder%d", ++counter);
        CNode* folder = CreateFolderNode(name, 0, 0, 0);
        if (folder == nullptr) continue;
        ParseDirectoryCluster(buffer.data(), buffer.size(), folder, true);
        m_Visited.insert(uint32_t(cluster));
        extra->AddChild(folder);
    }
}

// Numbers the children of "Extra Found Files" 1, 2, 3 in sibling order, replacing both counters'
// names. Lost folders left directly under the root with a "Folder" name become NoName plus their
// 1-based position among all the root's children, so the third child becomes NoName3.
void CFATTreeBuilder::NameLostFolders(CNode* extra) {
    char name[32];
    int n = 0;
    for (CNode* child = extra->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        std::snprintf(name, sizeof name, "Folder%d", ++n);
        child->GetRecord()->SetName(name);
    }
    // Lost folders that turned out to sit in the root have no name of their own.
    int position = 0;
    for (CNode* child = m_pRoot->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        ++position;
        if (child == extra || !IsFolderNode(child) || !IsLost(*FatRecord(child))) continue;
        const char* current = child->GetRecord()->GetName();
        if (current == nullptr || std::strncmp(current, "Folder", 6) != 0) continue;
        std::snprintf(name, sizeof name, "NoName%d", position);
        child->GetRecord()->SetName(name);
    }
}

// Pairs each empty deleted subfolder with a lost sibling whose cluster has the same low 16 bits as
// the deleted entry's cluster (folder entries skip InferHighWord). Records are swapped, so the
// node holding the found contents shows the deleted name with the full cluster and the empty node
// takes the lost record. A deleted 0x0010 matches a lost 0x30010; each lost folder is used once.
void CFATTreeBuilder::MatchDeletedFolders(CNode* folder) {
    std::vector<CNode*> lost, deleted;
    for (CNode* child = folder->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (!IsFolderNode(child) || child == m_pExtra) continue;
        CFATFileAttribute& r = *FatRecord(child);
        if (IsLost(r))
            lost.push_back(child);
        else if (IsDeletedRecord(r) && child->GetFirstChild() == nullptr)
            deleted.push_back(child);
    }
    for (CNode* d : deleted) {
        for (auto it = lost.begin(); it != lost.end(); ++it) {
            CFATFileAttribute& x = *FatRecord(*it);
            if ((x.GetFirstCluster() & 0xFFFF) != FatRecord(d)->GetFirstCluster()) continue;
            FatRecord(d)->SetFirstCluster(x.GetFirstCluster());
            std::unique_ptr<iFileInformation> record = d->ReleaseRecord();
            d->SetRecord((*it)->ReleaseRecord());
            (*it)->SetRecord(std::move(record));
            lost.erase(it);
            break;
        }
    }
}

// Clusters needed round up: 10000 bytes at 8 sectors per cluster (4096 bytes) need 3. Live files
// follow the FAT chain, deleted files with a table use GuessDeletedClusters, and without a table
// the file is taken as contiguous. Extents start at cluster - 2.
std::unique_ptr<CFATDataRun> CFATTreeBuilder::BuildDataRun(uint32_t firstCluster, uint64_t size, bool deleted) {
    const uint64_t clusterBytes = uint64_t(m_nSectorsPerCluster) * kSectorBytes;
    const uint64_t needed = (size + clusterBytes - 1) / clusterBytes;
    if (needed == 0 || firstCluster < 2 || needed > m_nClusterCount) return nullptr;
    std::unique_ptr<CFATDataRun> runs;
    if (m_bHasTable && !deleted) {
        runs = FollowChain(firstCluster, needed);
    } else if (m_bHasTable) {
        runs = GuessDeletedClusters(firstCluster, needed);
    } else {
        runs = std::make_unique<CFATDataRun>();
        runs->AppendExtent({int64_t(firstCluster) - 2, needed});
    }
    if (!runs || runs->Extents().empty()) return nullptr;
    // A run that would reach past the volume is refused.
    for (const DataRunExtent& x : runs->Extents())
        if ((uint64_t(x.start) + x.length) * m_nSectorsPerCluster > m_nSize) return nullptr;
    return runs;
}

// One extent per cluster until `needed` are covered. A next value of 0, 1 or from 0x0FFFFFF8 up
// lands above 0x0FFFFFF5 after subtracting 2 and ends the chain; the rest is taken as following
// the last cluster. Needed 5 with chain 10, 11, end gives {8,1}, {9,1}, {10,3}.
std::unique_ptr<CFATDataRun> CFATTreeBuilder::FollowChain(uint32_t firstCluster, uint64_t needed) {
    auto runs = std::make_unique<CFATDataRun>();
    uint32_t cluster = firstCluster;
    for (uint64_t covered = 1;; ++covered) {
        runs->AppendExtent({int64_t(cluster) - 2, 1});
        if (covered >= needed) break;
        const uint32_t next = m_pTable->GetNextCluster(cluster);
        if (uint32_t(next - 2) > 0x0FFFFFF5u) {
            // The chain ends early: the rest follows on consecutively.
            runs->AppendExtent({int64_t(cluster) - 1, needed - covered});
            break;
        }
        cluster = next;
    }
    return runs;
}

// Takes clusters forward from the first one, skipping only those whose table entry is
// IFATTable::kEndOfChain, until `needed`, the volume end or 32-bit overflow. The result may hold
// fewer clusters than needed; BuildDataRun refuses it only when empty.
std::unique_ptr<CFATDataRun> CFATTreeBuilder::GuessDeletedClusters(uint32_t firstCluster, uint64_t needed) {
    auto runs = std::make_unique<CFATDataRun>();
    uint64_t taken = 0;
    for (uint64_t c = firstCluster; taken < needed && (c - 2) * m_nSectorsPerCluster < m_nSize && c < kAllOnes; ++c) {
        if (m_pTable->GetNextCluster(uint32_t(c)) == IFATTable::kEndOfChain) continue;
        runs->AppendExtent({int64_t(c) - 2, 1});
        ++taken;
    }
    return runs;
}

// A missing device or probe mode gives null; empty folders are removed only from a tree that was
// built.
CRootNode* BuildFatTree(iSearch* panel, const FatDirectorySectorSet& directories,
                        const CFATSearchedPartitionInfo& candidate, IDevice* device, uint64_t step) {
    if (device == nullptr) return nullptr;
    CFATTreeBuilder builder(panel, device, candidate);
    CRootNode* root = builder.BuildTree(directories, step);
    if (root != nullptr) RemoveEmptyFolders(0, root);
    return root;
}

// The lambda writes `root` by reference, so it is read only after RunWhilePumping returns. An
// exception from the build, such as a failed allocation, is caught inside the lambda and becomes a
// null result.
CRootNode* StartFatTreeWorker(iSearch* panel, const FatDirectorySectorSet& directories,
                              const CFATSearchedPartitionInfo& candidate, IDevice* device, uint64_t step) {
    CRootNode* root = nullptr;
    platform::RunWhilePumping([&] {
        try {
            root = BuildFatTree(panel, directories, candidate, device, step);
        } catch (...) {
            root = nullptr;
        }
    });
    return root;
}
