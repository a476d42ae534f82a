#pragma once
// Scans of NTFS disk images with the NTFS search controller alone, block by block as the
// search machine hands them over, and the trees it opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/ntfs/NtfsFixtures.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"

// An NTFS boot sector of a volume of `t` sectors, 8 sectors per cluster, $MFT at cluster 4.
inline std::vector<uint8_t> BootSector(uint64_t t, uint64_t serial = 0x1234) {
    std::vector<uint8_t> b(512, 0);
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    PutU16(b, 11, 512);
    b[13] = 8;
    PutU64(b, 40, t);
    PutU64(b, 48, 4);
    PutU64(b, 72, serial);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

struct TreeEntry {
    uint64_t size = 0;
    bool deleted = false;
    bool dir = false;
    CNode* node = nullptr;
    bool operator==(const TreeEntry& o) const { return size == o.size && deleted == o.deleted && dir == o.dir; }
};
using TreeListing = std::map<std::string, TreeEntry>;

inline std::ostream& operator<<(std::ostream& os, const TreeEntry& e) {
    return os << "{size " << e.size << " deleted " << e.deleted << " dir " << e.dir << "}";
}

// Every node below `top` by its '/'-joined path.
inline TreeListing ListTree(CNode* top) {
    TreeListing out;
    std::vector<std::pair<CNode*, std::string>> stack{{top, ""}};
    while (!stack.empty()) {
        auto [node, path] = stack.back();
        stack.pop_back();
        for (CNode* c = node->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
            iFileInformation* r = c->GetRecord();
            const std::string p = path + (path.empty() ? "" : "/") + (r && r->GetName() ? r->GetName() : "");
            EXPECT_EQ(out.count(p), 0u) << "listed twice: " << p;
            out[p] = {r ? r->GetSize() : 0, r && (r->GetStatusFlags() & 1) != 0, r && (r->GetAttributes() & 0x10) != 0, c};
            stack.emplace_back(c, p);
        }
    }
    return out;
}

class NtfsScan {
public:
    NtfsScan(std::vector<uint8_t> disk, int bps) : device(std::move(disk), bps), bytesPerSector(bps) {
        ResetScanState(bps);
        controller.SetDevice(&device);
    }
    ~NtfsScan() { CDataBase::GetInstance()->m_FoundPartitions.clear(); }

    // One pass in blocks of 1000 sectors; a sector in `cuts` starts a new block as well.
    void Run(std::vector<uint64_t> cuts = {}) {
        controller.ResetSearch();
        const uint64_t n = device.GetSectorCount();
        for (uint64_t b = 1000; b < n; b += 1000) cuts.push_back(b);
        cuts.push_back(n);
        std::sort(cuts.begin(), cuts.end());
        uint64_t first = 0;
        SearchSnapshotInfo snapshot;
        for (uint64_t cut : cuts) {
            if (cut <= first || cut > n) continue;
            const uint8_t* block = device.Bytes().data() + first * uint64_t(bytesPerSector);
            controller.ExamineSectors(block, first, cut - first, &snapshot);
            first = cut;
        }
        controller.FinishSearch(nullptr);
        found.clear();
        controller.GetFoundPartitions(found, &device);
    }

    // The candidate at `start` with the highest score; null when none.
    CSearchedNTFSPartitionInfo* At(uint64_t start) const {
        CSearchedNTFSPartitionInfo* best = nullptr;
        for (const auto& c : found) {
            auto* n = dynamic_cast<CSearchedNTFSPartitionInfo*>(c.get());
            if (n && n->m_nFirstSector == start && (!best || n->m_nScore > best->m_nScore)) best = n;
        }
        return best;
    }

    // Scans, opens the best candidate at `start` into `tree` and lists it; empty (with a
    // test failure) when there is no such candidate or it opens to nothing.
    TreeListing RunAndList(ResultTreePtr& tree, uint64_t start = 0) {
        Run();
        CSearchedNTFSPartitionInfo* c = At(start);
        EXPECT_NE(c, nullptr);
        if (c == nullptr) return {};
        tree = Open(c);
        EXPECT_NE(tree, nullptr);
        return tree ? ListTree(tree.get()) : TreeListing();
    }

    ResultTreePtr Open(CSearchedPartitionInfo* c, int mode = 1) {
        CDataBase::GetInstance()->m_nListingMode = mode;
        ResultTreePtr root(controller.OpenPartition(c, &device, nullptr));
        CDataBase::GetInstance()->m_nListingMode = 2;
        return root;
    }

    MemoryImageDevice device;
    int bytesPerSector;
    CNTFSSearchController controller;
    PartitionList found;
};
