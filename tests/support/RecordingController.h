#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/search/IFileSystemSearchController.h"

// A search controller that records what the search machine asks of it.
class RecordingController : public IFileSystemSearchController {
public:
    struct Block {
        uint64_t first;
        uint64_t count;
        uint8_t firstByte;  // the block buffer's first byte
        uint8_t lastByte;   // the byte that ends the block's last sector
    };

    explicit RecordingController(std::vector<std::string>* sharedLog = nullptr, std::string name = "c")
        : log_(sharedLog), name_(std::move(name)) {}

    void SetDevice(IDevice* device) override { device_ = device; Note("SetDevice"); }
    void SetBlockSectors(int sectors) override { blockSectors = sectors; Note("SetBlockSectors"); }
    void ResetSearch() override {
        suspendedAtReset.push_back(CDataBase::GetInstance()->m_bScanSuspended.load());
        Note("ResetSearch");
    }
    void FinishSearch(iSearch*) override { ++finishCalls; Note("FinishSearch"); }
    int ExamineSectors(const unsigned char* buffer, uint64_t first, uint64_t count, SearchSnapshotInfo*) override;
    int GetKind() override { return kind; }
    void GetFoundPartitions(PartitionList& list, IDevice*) override {
        for (auto& c : candidates) list.push_back(c);
        Note("GetFoundPartitions");
    }
    void SetRawFileInfoList(CRawFileInfoList*) override {}
    void SetProgressStep(uint64_t) override {}
    void SaveState(IRSData&) override {}
    void LoadState(IRSData&) override {}
    CRootNode* OpenPartition(CSearchedPartitionInfo*, IDevice*, iSearch*) override { return nullptr; }

    std::vector<Block> blocks;
    std::vector<int> suspendedAtReset;
    std::vector<std::shared_ptr<CSearchedPartitionInfo>> candidates;
    int blockSectors = 0;
    int finishCalls = 0;
    int64_t throwAtBlock = -1;  // throws when asked to examine the block starting at this sector
    int kind = kRaw;
    // Per block: counters[1] as the controller found it (then raised by one, when `count` is set),
    // and whether its device held the block's bytes, the very bytes it was given.
    std::vector<uint64_t> counterSeen;
    std::vector<bool> deviceHeldBlock;
    bool count = false;
    IDevice* device_ = nullptr;

private:
    void Note(const std::string& what) {
        if (log_) log_->push_back(name_ + ":" + what);
    }
    std::vector<std::string>* log_;
    std::string name_;
};
