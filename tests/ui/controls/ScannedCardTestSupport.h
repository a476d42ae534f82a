#pragma once
#include <zlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/CFATSearchedPartitionInfo.h"
#include "engine/model/CRootNode.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/CarvingScan.h"
#include "support/FindNamed.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"
#include "PaneTestSupport.h"

// The memory card of fixtures/ (make_photo_card.sh) scanned as the program scans a disk:
// its FAT partition opened into a tree of folders (deleted photos included) and its photos
// carved by their signatures, both under one result root.
namespace panetest {

inline std::string CardFixture(const std::string& name) { return std::string(OPR_TEST_DATA_DIR) + "/ui/fixtures/" + name; }

inline std::vector<uint8_t> LoadCardImage() {
    std::vector<uint8_t> out;
    gzFile in = gzopen(CardFixture("photo_card.img.gz").c_str(), "rb");
    if (in == nullptr) return out;
    uint8_t buffer[1 << 16];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(in);
    return out;
}

// A device that answers slowly, as a damaged card in a slow reader does.
class SlowDevice : public IDevice {
public:
    SlowDevice(IDevice& inner, std::chrono::milliseconds delay) : inner_(inner), delay_(delay) {}
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count, int bytesPerSector) override {
        std::this_thread::sleep_for(delay_);
        return inner_.ReadSectors(buffer, first, count, bytesPerSector);
    }
    uint64_t GetSectorCount() override { return inner_.GetSectorCount(); }
    bool Open() override { return true; }
    bool Close() override { return true; }

private:
    IDevice& inner_;
    std::chrono::milliseconds delay_;
};

class ScannedCard {
public:
    ScannedCard() : device(LoadCardImage(), 512) {}

    // Scans the card and builds a new result tree; the caller frees it.
    CRootNode* BuildResult() {
        ResetScanState(512);
        CRootNode* root = MakeResultRoot();
        {
            CFATSearchController fat;
            CSearchMachine machine;
            machine.SetDevice(&device);
            machine.AddController(&fat);
            machine.StartSearch(nullptr, ScanRange{});
            CSearchedPartitionInfo* best = nullptr;
            for (const auto& c : CDataBase::GetInstance()->m_FoundPartitions) {
                if (c->GetKind() == CSearchedPartitionInfo::kFat && (best == nullptr || c->m_nScore > best->m_nScore))
                    best = c.get();
            }
            if (best != nullptr) {
                CRootNode* tree = machine.OpenSearchedPartition(best, nullptr, 100);
                if (tree != nullptr) root->AddChild(tree);
            }
            CDataBase::GetInstance()->m_FoundPartitions.clear();
        }
        CRawFileInfoList hits;
        CarvingScan carving(device, hits);
        carving.Run();
        CSearchedPartitionInfo carved;
        carved.m_nFileSystemType = 8;
        CRootNode* tree = carving.Machine().OpenSearchedPartition(&carved, nullptr, 0);
        if (tree != nullptr) root->AddChild(tree);
        return root;
    }

    MemoryImageDevice device;
};

}  // namespace panetest
