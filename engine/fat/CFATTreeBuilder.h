#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/fat/FatDirectorySectorSet.h"

class CDoubleFATTable;
class CFATFileAttribute;
class CFATSearchedPartitionInfo;
class CFATDataRun;
class CNode;
class CRootNode;
class IDevice;
class iSearch;

// The folder that holds what could not be put back where it was: folders whose parent is
// gone, and files of folders no name is known for. Each tree of found files has at most one.
constexpr const char* kExtraFoundFilesName = "Extra Found Files";

// Opens one FAT candidate into a tree of found files: its root directory when a boot sector
// told where it is, every folder whose first sector the scan saw, live and deleted entries
// with their long names, folders that cannot be connected under "Extra Found Files", and each
// file's clusters as a data-run list. Lives for one build.
class CFATTreeBuilder {
public:
    // A directory is read in runs of consecutive clusters of at most this many sectors.
    static constexpr uint32_t kMaxRunSectors = 128;
    // Bytes of an unfinished long-name run carried into the next read (at most 32 slots).
    static constexpr size_t kMaxCarriedBytes = 1024;

    CFATTreeBuilder(iSearch* panel, IDevice* device, const CFATSearchedPartitionInfo& candidate);
    ~CFATTreeBuilder();
    CFATTreeBuilder(const CFATTreeBuilder&) = delete;
    CFATTreeBuilder& operator=(const CFATTreeBuilder&) = delete;

    // The tree, or null (probe mode, or no memory). The FAT table is read first.
    CRootNode* BuildTree(const FatDirectorySectorSet& directories, uint64_t step);

    // Exposed for tests: the clusters of a file of `size` bytes from `firstCluster` (extents
    // counted from cluster 2), or null.
    std::unique_ptr<CFATDataRun> BuildDataRun(uint32_t firstCluster, uint64_t size, bool deleted);

private:
    struct HighWordState {
        uint16_t current = 0;
        uint16_t previousLow = 0;
        int mode = 0;
    };

    CRootNode* CreateFatRootNode();
    CNode* CreateFolderNode(const char* name, uint8_t status, uint32_t firstCluster, uint32_t parentCluster);
    CNode* CreateLostFolderNode(uint32_t cluster, uint32_t parentCluster);
    void ParseRootDirectory();
    void ParseDirectoryChain(CNode* folder, uint32_t firstCluster, bool asRoot);
    int64_t ParseDirectoryCluster(uint8_t* buffer, size_t length, CNode* folder, bool lostScan);
    void AddEntry(uint8_t* buffer, size_t runStart, size_t offset, uint32_t cluster, CNode* folder, bool lostScan);
    void AddFolderEntry(CNode* folder, CNode* node, uint32_t cluster, bool lostScan);
    uint32_t InferHighWord(const uint8_t* entry, HighWordState& state);
    void LinkLostFolders();
    void ScanLostDirectories(const FatDirectorySectorSet& directories, CNode* extra);
    void NameLostFolders(CNode* extra);
    void MatchDeletedFolders(CNode* folder);
    CNode* GetExtraNode();
    void ReportProgress(uint64_t k);
    bool InsideVolume(uint64_t cluster) const;
    bool ReadClusters(uint8_t* buffer, uint32_t firstCluster, uint32_t clusters);
    bool IsAncestor(CNode* candidate, CNode* node) const;
    std::unique_ptr<CFATDataRun> FollowChain(uint32_t firstCluster, uint64_t needed);
    std::unique_ptr<CFATDataRun> GuessDeletedClusters(uint32_t firstCluster, uint64_t needed);

    iSearch* m_pPanel;
    IDevice* m_pDevice;
    int m_nType;
    uint64_t m_nVolumeStart;
    uint8_t m_nSectorsPerCluster;
    uint64_t m_nRootSector = ~uint64_t(0);
    uint32_t m_nRootSectors = 0;
    uint32_t m_nRootCluster = 0;
    bool m_bRootKnown = false;
    uint64_t m_nDataStart;
    uint64_t m_nSize;
    uint64_t m_nClusterCount;
    uint32_t m_nFlags;
    uint16_t m_nReservedSectors;
    uint32_t m_nSectorsPerFat;
    std::unique_ptr<CDoubleFATTable> m_pTable;
    bool m_bHasTable = false;
    CRootNode* m_pRoot = nullptr;
    CNode* m_pExtra = nullptr;
    std::map<uint32_t, CNode*> m_FolderMap;
    std::set<uint32_t> m_Visited;
    uint16_t m_nCurrentHighWord = 0;
    std::vector<uint8_t> m_Buffer;
};

// Builds the tree of a FAT candidate (see CFATTreeBuilder) and removes the folders left
// empty; null in probe mode or when nothing could be built.
CRootNode* BuildFatTree(iSearch* panel, const FatDirectorySectorSet& directories,
                        const CFATSearchedPartitionInfo& candidate, IDevice* device, uint64_t step);

// Runs BuildFatTree on a worker thread while the calling thread keeps its windows alive;
// null when the thread cannot be started.
CRootNode* StartFatTreeWorker(iSearch* panel, const FatDirectorySectorSet& directories,
                              const CFATSearchedPartitionInfo& candidate, IDevice* device, uint64_t step);

// Orders two records of one folder cluster: negative when `b` should replace `a`.
int CompareDirEntries(CFATFileAttribute& a, CFATFileAttribute& b);
