#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/model/IDataRunList.h"

class IDevice;

// Reads bytes of an area of the disk (extents in sectors, in order) a page at a time, keeping
// a bounded number of pages: an exFAT volume's FAT or allocation bitmap can be far larger than
// what a tree needs of it. A page that cannot be read answers false for every byte in it.
class CExFATPagedArea {
public:
    static constexpr uint32_t kPageSectors = 64;
    static constexpr size_t kMaxPages = 256;  // 8 MiB

    CExFATPagedArea(IDevice* device, std::vector<DataRunExtent> extents);

    uint64_t Bytes() const { return m_nBytes; }
    bool ReadU8(uint64_t offset, uint8_t& value);
    bool ReadU32(uint64_t offset, uint32_t& value);

private:
    const std::vector<uint8_t>* Page(uint64_t page);
    bool SectorOf(uint64_t index, uint64_t& sector) const;

    IDevice* m_pDevice;
    std::vector<DataRunExtent> m_Extents;
    uint64_t m_nBytes = 0;
    std::unordered_map<uint64_t, std::vector<uint8_t>> m_Pages;  // an empty page could not be read
};

// The FAT of an exFAT volume: the cluster that follows a cluster in its chain.
class CExFATTable {
public:
    static constexpr uint32_t kNoNext = 0;  // the chain ends, or nothing could be read

    CExFATTable(IDevice* device, uint64_t firstSector, uint32_t sectors, uint32_t clusterCount);

    // The next cluster when it is one of the volume's (2 to clusterCount + 1), else kNoNext.
    uint32_t GetNextCluster(uint32_t cluster);

private:
    CExFATPagedArea m_Area;
    uint32_t m_nClusterCount;
};

// The allocation bitmap: one bit per cluster from cluster 2, set while the cluster is in use.
class CExFATAllocationBitmap {
public:
    CExFATAllocationBitmap(IDevice* device, std::vector<DataRunExtent> extents, uint32_t clusterCount);

    // False for a cluster outside the volume or a bit that cannot be read.
    bool IsInUse(uint32_t cluster);
    bool IsKnown() const { return m_Area.Bytes() != 0; }

private:
    CExFATPagedArea m_Area;
    uint32_t m_nClusterCount;
};
