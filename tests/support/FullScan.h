#pragma once
// A scan with the FAT, exFAT, NTFS and carving controllers, as the device-list page runs one, and
// what it found in a form tests compare: the carved hits, the candidate partitions and the
// tree each candidate opens to.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/exfat/CExFATSearchController.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/model/CRootNode.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/NodeTree.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/ScanStateReset.h"

// One carving hit: first sector, size in bytes, carving type.
using FoundHit = std::tuple<uint64_t, uint64_t, uint32_t>;

// One candidate partition as the ranked list holds it.
struct FoundCandidate {
    uint32_t fileSystem = 0;
    uint64_t volumeStart = 0, firstSector = 0, sectors = 0, score = 0;
    uint32_t evidence = 0;
    bool operator==(const FoundCandidate& o) const {
        return std::tie(fileSystem, volumeStart, firstSector, sectors, score, evidence) ==
               std::tie(o.fileSystem, o.volumeStart, o.firstSector, o.sectors, o.score, o.evidence);
    }
};

inline std::ostream& operator<<(std::ostream& out, const FoundCandidate& c) {
    return out << "fs " << c.fileSystem << " volume " << c.volumeStart << " first " << c.firstSector << " sectors "
               << c.sectors << " score " << c.score << " evidence " << c.evidence;
}

// One line per file and folder of a tree, depth first: its path, size, deleted mark and extents.
inline std::vector<std::string> ListTree(CRootNode* tree) {
    std::vector<std::string> lines;
    std::vector<std::pair<CNode*, std::string>> stack;
    for (CNode* child = tree != nullptr ? tree->GetFirstChild() : nullptr; child; child = child->GetNextSibling())
        stack.emplace_back(child, "");
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        iFileInformation* record = node->GetRecord();
        const std::string path = parent + "/" + (record && record->GetName() ? record->GetName() : "");
        std::string line = path;
        if (record != nullptr) {
            line += " size=" + std::to_string(record->GetSize());
            line += (record->GetStatusFlags() & iFileInformation::kStatusDeleted) != 0 ? " deleted" : "";
            if (std::unique_ptr<IDataRunList> runs = record->GetDataRuns())
                for (const DataRunExtent& e : runs->Extents())
                    line += " " + std::to_string(e.start) + "+" + std::to_string(e.length);
        }
        lines.push_back(line);
        for (CNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
            stack.emplace_back(child, path);
    }
    return lines;
}

// The scan of a disk of 512-byte sectors; the candidates it found are kept with it.
class FullScan {
public:
    // `processors` as CSearchMachine::SetProcessors takes it (0: the process's own).
    explicit FullScan(IDevice& device, unsigned processors = 0) {
        ResetScanState(512);
        machine_.SetProcessors(processors);
        for (IFileSystemSearchController* c : {static_cast<IFileSystemSearchController*>(&fat_),
                                               static_cast<IFileSystemSearchController*>(&exfat_),
                                               static_cast<IFileSystemSearchController*>(&ntfs_),
                                               static_cast<IFileSystemSearchController*>(&raw_)}) {
            c->SetRawFileInfoList(&hits_);
            machine_.AddController(c);
        }
        machine_.SetDevice(&device);
        machine_.SetRawFileInfoList(&hits_);
    }
    ~FullScan() { CDataBase::GetInstance()->m_FoundPartitions.clear(); }
    FullScan(const FullScan&) = delete;
    FullScan& operator=(const FullScan&) = delete;

    // Runs the scan, or resumes a paused one, with `panel` if given; the candidates are kept
    // from the application state.
    int Run(iSearch* panel = nullptr) {
        const int started = machine_.StartSearch(panel, ScanRange{});
        candidates_ = CDataBase::GetInstance()->m_FoundPartitions;
        return started;
    }

    std::vector<FoundHit> Hits() const {
        std::vector<FoundHit> out;
        for (const CRawFileInfo* hit : hits_.GetHits())
            out.emplace_back(hit->m_nFirstSector, hit->m_nSize, hit->m_nTypeId);
        return out;
    }
    std::vector<FoundCandidate> Candidates() const {
        std::vector<FoundCandidate> out;
        for (const auto& c : candidates_)
            out.push_back({c->m_nFileSystemType, c->m_nVolumeStart, c->m_nFirstSector, c->m_nSize, c->m_nScore,
                           c->GetEvidenceFlags()});
        return out;
    }
    // The tree candidate `index` opens to, as the select-partition page opens it, listed.
    std::vector<std::string> OpenedTree(size_t index) { return ListTree(OpenTree(index).get()); }
    // The tree candidate `index` opens to; the caller disposes of it.
    ResultTreePtr OpenTree(size_t index) {
        CDataBase* db = CDataBase::GetInstance();
        db->m_nListingMode = 1;
        db->m_nScanBlocks = 0;
        ResultTreePtr tree(machine_.OpenSearchedPartition(candidates_[index].get(), nullptr, 0));
        db->m_nListingMode = 2;
        return tree;
    }

    CSearchMachine& Machine() { return machine_; }
    const PartitionList& CandidateList() const { return candidates_; }

private:
    CRawFileInfoList hits_;
    CFATSearchController fat_;
    CExFATSearchController exfat_;
    CNTFSSearchController ntfs_;
    CRAWSearchController raw_;
    CSearchMachine machine_;
    PartitionList candidates_;
};
