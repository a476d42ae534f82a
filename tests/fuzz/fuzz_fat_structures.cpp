// Feeds arbitrary bytes to the FAT readers: the first sector as a boot sector (with the
// volume-label search over the whole input as a disk), every sector as a directory sector
// (classified, and analysed with the input as the disk), the input as a FAT copy of each
// type, and the input as a disk scanned by the FAT controller whose first candidates are
// opened into trees. Besides memory safety it checks that the analysis of a sector that
// classifies as no directory also finds none there.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/fat/CFATBootSector.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/CFATTreeBuilder.h"
#include "engine/fat/FatDirectoryEntry.h"
#include "engine/fat/FatTable.h"
#include "engine/fat/FatVolumeLabel.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "support/MemoryImageDevice.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void ReadTable(IDevice& device, int type, uint32_t sectors) {
    auto table = CreateDoubleFatTable(&device, type, 0, sectors, true, true);
    for (uint32_t c = 0; c < 64; ++c) table->GetNextCluster(c);
}

void ScanAndOpen(IDevice& device) {
    CDataBase* db = CDataBase::GetInstance();
    db->m_bScanSuspended = 0;
    db->m_nListingMode = 1;
    CFATSearchController controller;
    controller.SetDevice(&device);
    controller.ResetSearch();
    const uint64_t sectors = device.GetSectorCount();
    std::vector<uint8_t> block(size_t(sectors) * 512);
    if (!device.ReadSectors(block.data(), 0, sectors, 512)) return;
    controller.ExamineSectors(block.data(), 0, sectors, nullptr);
    PartitionList found;
    controller.GetFoundPartitions(found, &device);
    for (size_t i = 0; i < found.size() && i < 3; ++i) {
        auto* candidate = static_cast<CFATSearchedPartitionInfo*>(found[i].get());
        ResultTreePtr root(BuildFatTree(nullptr, controller.DirectorySectors(), *candidate, &device, 10));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > 512 * 300) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    MemoryImageDevice device(bytes, 512);
    const uint32_t sectors = uint32_t(device.GetSectorCount());

    const CFATBootSector boot(ByteView(bytes.data(), 512));
    std::string label;
    FindVolumeLabel(&device, 0, boot, label);

    for (uint32_t s = 0; s < sectors && s < 32; ++s) {
        const ByteView sector(device.Bytes().data() + size_t(s) * 512, 512);
        DirectorySectorInfo classified;
        ClassifyDirectorySector(sector, classified);
        std::vector<uint8_t> copy(sector.Data(), sector.Data() + 512);
        DirectorySectorInfo analysed;
        AnalyseDirectorySector(copy.data(), bytes[0] % 8, uint32_t(1) << (bytes[1] % 8), &device, analysed);
        // Without a "." entry nothing is written, so the first step sees what Classify saw.
        if (classified.kind == DirectorySectorInfo::kNone && !fatdir::IsDotEntry(sector.Sub(0, 32)))
            Require(analysed.kind == DirectorySectorInfo::kNone);
        std::string name;
        for (size_t e = 0; e < 512; e += 32) {
            LongNameSlotToAnsi(sector.Sub(e, 32), name);
            name = FormatShortName(sector.Sub(e, 32), false);
            IsValidLongName(name);
        }
    }
    ReadTable(device, 1, sectors < 12 ? sectors : 12);
    ReadTable(device, 2, sectors / 2 < 12 ? 12 : sectors / 2);
    ReadTable(device, 3, 256);
    ScanAndOpen(device);
    return 0;
}
