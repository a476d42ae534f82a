#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "disk/DiskPartitionRecord.h"
#include "disk/IDevice.h"
#include "engine/model/ByteView.h"

// Reads one disk's partitions: a GPT, or a file system that starts at the disk's first sector
// together with an MBR and its chain of extended partitions. Each partition is named by the
// volume analysers and given a window of its sectors on the disk. A damaged table only
// yields fewer partitions: nothing read from the disk can make the walk loop or run long.
class CPartitionTableReader {
public:
    // At most this many extended-partition tables are read from one disk.
    static constexpr int kMaxExtendedTables = 256;

    CPartitionTableReader(IDevice* disk, uint64_t diskSectors, int bytesPerSector);

    // Everything the disk holds, in table order.
    DiskPartitionList Load();

    bool IsGptDisk();
    bool ParseGptEntries();
    void ProbeWholeDiskVolume();
    void ParseMbr();

    const DiskPartitionList& Records() const { return m_Records; }

private:
    void AddGptPartition(ByteView entry);
    void ParseExtendedPartitions(uint64_t extendedBase, uint64_t chainSector);
    void AddMbrPartition(ByteView entry, uint64_t base);
    void AddPartition(DiskPartitionRecord record);
    // The first 512 bytes of a table sector, read with the disk's own sector size; empty when
    // unreadable.
    std::vector<uint8_t> ReadTableSector(uint64_t sector);
    bool StartsAt(uint64_t sector) const;

    IDevice* m_pDisk;
    uint64_t m_nDiskSectors;
    int m_nBytesPerSector;
    DiskPartitionList m_Records;
    std::set<uint64_t> m_ExtendedTablesRead;
};

// True when a 512-byte table sector has the 0x55 0xAA signature and each of its four entries
// a boot flag of 0x00 or 0x80.
bool IsValidPartitionSector(ByteView sector);
