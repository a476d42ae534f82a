// Feeds arbitrary bytes to the partition-table reader as a disk of 512- or 4096-byte sectors
// (the first byte chooses): MBR with its extended chain, GPT entries, whole-disk volumes. Besides
// memory safety it checks that every partition lies inside the disk and that the number of
// chain tables read stays under the cap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "disk/CBasicDevice.h"
#include "disk/CDataBase.h"
#include "disk/PartitionTable.h"
#include "support/MemoryImageDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int bps = (data[0] & 1) != 0 ? 4096 : 512;
    CDataBase::GetInstance()->m_nBytesPerSector = bps;
    MemoryImageDevice disk(std::vector<uint8_t>(data + 1, data + size), bps);
    const DiskPartitionList records = CPartitionTableReader(&disk, disk.GetSectorCount(), bps).Load();
    for (const DiskPartitionRecord& r : records) {
        if (r.sectorCount == 0 || r.firstSector >= disk.GetSectorCount() ||
            r.sectorCount > disk.GetSectorCount() - r.firstSector || !r.window)
            std::abort();
    }
    if (disk.readCalls > 1000) std::abort();
    return 0;
}
