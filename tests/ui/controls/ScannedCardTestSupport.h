#pragma once
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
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
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CThumbnailsCtrl.h"
#include "PaneTestSupport.h"

// The memory card of fixtures/ (make_photo_card.sh) scanned as the program scans a disk:
// its FAT partition opened into a tree of folders (deleted photos included) and its photos
// carved by their signatures, both under one result root.
namespace panetest {

inline std::string CardFixture(const std::string& name) { return std::string(OPR_TEST_DATA_DIR) + "/ui/fixtures/" + name; }

inline std::vector<uint8_t> LoadCardImage(const std::string& name = "photo_card.img.gz") {
    std::vector<uint8_t> out;
    gzFile in = gzopen(CardFixture(name).c_str(), "rb");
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
    // The card of fixtures/ named `image` (a gzipped card image).
    explicit ScannedCard(const std::string& image = "photo_card.img.gz") : device(LoadCardImage(image), 512) {}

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

// A carved file of `size` bytes from `firstSector` of the card.
inline CNode* AddCarvedRun(CNode* folder, const char* name, uint64_t firstSector, uint64_t size) {
    auto record = std::unique_ptr<CRawFileInformation>(CreateRawFileInformation());
    record->AssignName(name);
    CRawFileInfo hit;
    hit.m_nFirstSector = firstSector;
    hit.m_nSize = size;
    record->SetFoundFile(hit);
    CNode* node = CreateNode();
    node->SetRecord(std::move(record));
    folder->AddChild(node);
    return node;
}

// A result of one folder of photos, each the bytes of the card's first photo
// (photos/baseline.jpg, stored whole in one run) found where the card holds them, named by
// `names`. The caller frees the root; null members when the card does not hold the photo.
struct PhotoFolderOfTheCard {
    CRootNode* root = nullptr;
    CNode* folder = nullptr;
};

inline PhotoFolderOfTheCard MakePhotoFolderOfTheCard(const std::string& folderName,
                                                     const std::vector<std::string>& names) {
    const std::vector<uint8_t> image = LoadCardImage();
    std::ifstream in(CardFixture("photos/baseline.jpg"), std::ios::binary);
    const std::vector<uint8_t> photo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = std::search(image.begin(), image.end(), photo.begin(), photo.end());
    PhotoFolderOfTheCard made;
    if (photo.empty() || at == image.end() || (at - image.begin()) % 512 != 0) return made;
    made.root = MakeResultRoot();
    made.root->SetPosition(0, 1);
    made.folder = AddFatFolder(made.root, folderName);
    const uint64_t sector = uint64_t(at - image.begin()) / 512;
    for (const std::string& name : names) AddCarvedRun(made.folder, name.c_str(), sector, photo.size());
    made.root->RecountStatistics();
    return made;
}

// The rows of the thumbnail view whose cells show in its viewport now.
inline std::vector<int> RowsOnScreen(CFileNodeList& pane) {
    CThumbnailsCtrl* view = pane.ThumbnailView();
    std::vector<int> rows;
    for (int row = 0; row < pane.RowCount(); ++row) {
        if (view->CellRect(row).intersects(view->viewport()->rect())) rows.push_back(row);
    }
    return rows;
}

// Those of `rows` whose thumbnail the pane has not shown yet.
inline std::vector<int> WithoutThumbnail(CFileNodeList& pane, const std::vector<int>& rows) {
    std::vector<int> missing;
    for (int row : rows) {
        if (pane.ThumbnailFor(pane.NodeAt(row)) == nullptr) missing.push_back(row);
    }
    return missing;
}

}  // namespace panetest
