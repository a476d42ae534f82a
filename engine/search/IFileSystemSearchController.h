#pragma once
#include <cstdint>

#include "disk/CDataBase.h"
#include "engine/search/iSearch.h"

class CRawFileInfoList;
class CRootNode;
class IDevice;
class IRSData;

// A search controller: looks at every block of a scan for evidence of its kind and, when the
// scan ends, hands over candidate partitions and opens them into trees of found files.
class IFileSystemSearchController {
public:
    enum Kind { kNtfs = 0, kFat = 1, kRaw = 2, kExFat = 3 };
    static constexpr uint64_t kNothingUndecided = ~uint64_t(0);

    virtual ~IFileSystemSearchController() = default;
    virtual void SetDevice(IDevice* device) = 0;
    virtual void SetBlockSectors(int sectorsPerBlock) = 0;
    // Called at the start of every run; on a resumed run m_bScanSuspended is still 1 and the
    // controller keeps its evidence.
    virtual void ResetSearch() = 0;
    virtual void FinishSearch(iSearch* panel) = 0;
    virtual int ExamineSectors(const unsigned char* buffer, uint64_t firstSector, uint64_t sectorCount,
                               SearchSnapshotInfo* snapshot) = 0;
    virtual int GetKind() = 0;
    virtual void GetFoundPartitions(PartitionList& list, IDevice* device) = 0;
    virtual void SetRawFileInfoList(CRawFileInfoList* list) = 0;
    virtual void SetProgressStep(uint64_t step) = 0;
    virtual void SaveState(IRSData& archive) = 0;
    virtual void LoadState(IRSData& archive) = 0;
    virtual CRootNode* OpenPartition(CSearchedPartitionInfo* candidate, IDevice* device, iSearch* panel) = 0;
    virtual bool SupportsFileSystem(int /*fileSystemKind*/) { return false; }
    // The first sector of this run whose examination needed a read that met a disk that
    // stopped responding: what it would have found there is not taken in, nor anything from
    // there on, and a resumed run shows the controller its blocks again from that sector.
    // kNothingUndecided when every sector shown was examined; set back by ResetSearch.
    virtual uint64_t UndecidedFrom() { return kNothingUndecided; }
    // While set, the sectors shown were shown before, and were read again since: what was found
    // in them then is not found twice (the default finds nothing there twice anyway).
    virtual void SetLookingAgain(bool /*again*/) {}
};

class IContainerofFileSystemSearchController {
public:
    virtual ~IContainerofFileSystemSearchController() = default;
    virtual void AddController(IFileSystemSearchController* controller) = 0;
};
