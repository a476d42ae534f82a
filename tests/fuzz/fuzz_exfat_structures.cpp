// Feeds arbitrary bytes to the exFAT readers: the first sectors as a boot region, every 32
// bytes as the start of an entry set and of a label entry, every sector as the scan's test for
// a directory cluster, and the input as a disk scanned by the exFAT controller whose first
// candidates are opened into trees (FAT chains, the bitmap and lost folders included). Besides
// memory safety it checks that a set read whole lies inside the bytes it was read from, and
// that a sector the scan takes for a directory cluster begins with a set that reads whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/exfat/CExFATBootSector.h"
#include "engine/exfat/CExFATSearchController.h"
#include "engine/exfat/CExFATTreeBuilder.h"
#include "engine/exfat/ExFatEntrySet.h"
#include "engine/exfat/ExFatTable.h"
#include "engine/exfat/ExFatVolumeLabel.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "support/MemoryImageDevice.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void ScanAndOpen(IDevice& device, const std::vector<uint8_t>& bytes) {
    CDataBase* db = CDataBase::GetInstance();
    db->m_bScanSuspended = 0;
    db->m_nListingMode = 1;
    CExFATSearchController controller;
    controller.SetDevice(&device);
    controller.ResetSearch();
    controller.ExamineSectors(bytes.data(), 0, bytes.size() / 512, nullptr);
    PartitionList found;
    controller.GetFoundPartitions(found, &device);
    for (size_t i = 0; i < found.size() && i < 3; ++i) {
        auto* candidate = static_cast<CExFATSearchedPartitionInfo*>(found[i].get());
        ResultTreePtr root(BuildExFatTree(nullptr, controller.DirectorySectors(), *candidate, &device, 10));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > 512 * 300) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((size + 511) / 512 * 512, 0);
    MemoryImageDevice device(bytes, 512);
    const ByteView all(bytes.data(), bytes.size());

    const CExFATBootSector boot(all.Sub(0, 512));
    IsValidExFatBootRegion(all);
    std::string label;
    FindExFatVolumeLabel(&device, 0, boot, label);

    for (size_t off = 0; off + 32 <= bytes.size() && off < 64 * 512; off += 32) {
        ExFatEntrySet set;
        if (ReadEntrySet(all, off, set) == ExFatSetCheck::kSet) Require(all.Has(off, set.entryCount * 32));
        ExFatLabelText(all.Sub(off, 32));
        if (off % 512 == 0 && BeginsDirectoryCluster(all.From(off)) && StartsWithEntrySet(all.From(off))) {
            ExFatEntrySet first;
            Require(ReadEntrySet(all, off, first) == ExFatSetCheck::kSet);
        }
    }
    CExFATTable table(&device, 1, uint32_t(bytes.size() / 512) - 1, uint32_t(bytes.size() / 4));
    CExFATAllocationBitmap bitmap(&device, {{0, bytes.size() / 512}}, uint32_t(bytes.size() * 8));
    for (uint32_t c = 0; c < 64; ++c) {
        table.GetNextCluster(c * 37);
        bitmap.IsInUse(c * 53);
    }
    ScanAndOpen(device, bytes);
    return 0;
}
