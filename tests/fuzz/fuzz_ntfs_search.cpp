// Feeds arbitrary bytes to the NTFS search as a small disk: the first byte picks the sector
// size and where the disk is cut into two blocks, the rest are the disk's sectors. The
// controller examines both blocks (boot sectors, restart pages, index and FILE records,
// table content, records stitched across the cut), scores its candidates, and the first few
// are opened into trees as the select-partition page does. The tree builder's record
// description also runs on the bytes directly. Besides memory safety it checks that the
// block handed over is never written and that every listed file lies inside its volume.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/ntfs/CNTFSTreeBuilder.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "support/MemoryImageDevice.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckTree(CNode* top, const CSearchedPartitionInfo& c) {
    std::vector<CNode*> nodes;
    CollectTreeNodes(top, nodes);
    for (CNode* node : nodes) {
        iFileInformation* r = node->GetRecord();
        if (r == nullptr || node->IsRoot()) continue;
        Require(r->GetName() != nullptr);
        uint64_t start = 0;
        int32_t spc = 0;
        if (node->GetPosition(&start, &spc)) Require(start == c.m_nFirstSector);
    }
}

void DescribeDirectly(const uint8_t* data, size_t size, int bps, IDevice& device) {
    if (size < 1024) return;
    std::vector<uint8_t> record(data, data + std::min<size_t>(size, 4096));
    const std::vector<uint8_t> before = record;
    CNTFSTreeBuilder builder;
    builder.SetVolume(0, uint8_t(bps == 512 ? 8 : 1), device.GetSectorCount(), &device);
    MftEvidence mft;
    mft.sectorsPerRecord = uint8_t(bps == 512 ? 2 : 8);
    mft.sectorsPerCluster = uint8_t(bps == 512 ? 8 : 1);
    mft.runs.runs = {{0, 0, 64}};
    builder.DescribeRecord(record.data(), record.size(), 0, 0, &mft);
    builder.DescribeRecord(record.data(), record.size(), 0, 0, nullptr);
    if (bps == 4096) {
        // 1,024-byte records, four to a sector: the record as one at any of the four offsets.
        mft.sectorsPerRecord = 2;
        builder.DescribeRecord(record.data(), record.size(), 1, 1024 * (size % 4), &mft);
    }
    Require(record == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int bps = (data[0] & 1) != 0 ? 4096 : 512;
    std::vector<uint8_t> disk(data + 1, data + size);
    const size_t sectors = (disk.size() + size_t(bps) - 1) / size_t(bps);
    if (sectors == 0) return 0;
    disk.resize(sectors * size_t(bps), 0);
    CDataBase* db = CDataBase::GetInstance();
    db->m_nBytesPerSector = bps;
    db->m_bScanSuspended = 0;
    MemoryImageDevice device(disk, bps);

    CNTFSSearchController controller;
    controller.SetDevice(&device);
    controller.ResetSearch();
    const std::vector<uint8_t> block = disk;
    const uint64_t cut = std::min<uint64_t>(sectors, uint64_t(data[0] >> 1));
    SearchSnapshotInfo snapshot;
    if (cut > 0) controller.ExamineSectors(block.data(), 0, cut, &snapshot);
    if (cut < sectors) controller.ExamineSectors(block.data() + cut * size_t(bps), cut, sectors - cut, &snapshot);
    Require(block == disk);
    controller.FinishSearch(nullptr);
    PartitionList found;
    controller.GetFoundPartitions(found, &device);
    for (size_t i = 0; i < found.size() && i < 3; ++i) {
        for (int mode : {0, 1}) {
            db->m_nListingMode = mode;
            ResultTreePtr root(controller.OpenPartition(found[i].get(), &device, nullptr));
            if (root) CheckTree(root.get(), *found[i]);
        }
    }
    db->m_nListingMode = 2;
    DescribeDirectly(data + 1, size - 1, bps, device);
    return 0;
}
