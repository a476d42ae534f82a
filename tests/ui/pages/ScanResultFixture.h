#pragma once
// A disk of real volumes and photos, scanned once by the three controllers as the device-list
// page sets them up, and results built from it as that page builds them: a root holding the
// carved-files tree ("All RAW Files") and each opened partition as "Found Files(n)".
//
// The disk: the FAT16 fixture volume (mkfs.fat + mtools) from sector 2048, the NTFS fixture
// volume (mkntfs + ntfs-3g) after it, then carving fixtures at sector starts in zeros.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/ntfs/NtfsImages.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/RawTestFiles.h"
#include "engine/recover/Sha256.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"
#include "ui/pages/CFileFoundPage.h"

namespace scanresult {

// A file the result must give back, by its path below the "Found Files(n)" folder of its
// volume (FAT and NTFS) or by content alone (carved photos), with its SHA-256.
struct ExpectedFile {
    std::string path;
    std::string sha256;
};

// Reads `sha256` and `path` from an oracle table of live files.
inline std::vector<ExpectedFile> FatOracle() {
    std::vector<ExpectedFile> out;
    for (const auto& row : ReadTsv(std::string(OPR_TEST_DATA_DIR) + "/engine/fat/fixtures/fat16.oracle/files.tsv"))
        if (row.size() >= 4 && row[3] == "0" && row[0].find("Volume Label") == std::string::npos)
            out.push_back({row[0], row[2]});
    return out;
}

inline std::vector<ExpectedFile> NtfsOracle() {
    std::vector<ExpectedFile> out;
    for (const auto& row : ReadTsv(kFixtures + "ntfs512.oracle/files.tsv"))
        if (row.size() >= 7 && row[2] == "r" && row[3] == "0" && row[6].find(':') == std::string::npos &&
            row[6].rfind("$", 0) != 0)
            out.push_back({row[6], row[5]});
    return out;
}

class ScannedDisk {
public:
    static constexpr uint64_t kFatStart = 2048;

    ScannedDisk() {
        std::vector<uint8_t> disk(kFatStart * 512, 0);
        Append(disk, Gunzip(std::string(OPR_TEST_DATA_DIR) + "/engine/fat/fixtures/fat16.img.gz"));
        ntfsStart = disk.size() / 512;
        Append(disk, Gunzip(kFixtures + "ntfs512.img.gz"));
        disk.resize(disk.size() + 64 * 512, 0);
        for (const rawtest::Fixture& f : rawtest::Manifest()) {
            if (f.format != "jpg" || f.hitSize != f.size || photos.size() == 4) continue;
            const std::vector<uint8_t> bytes = rawtest::ReadFixture(f.name);
            photos.push_back({f.name, testsha::HexOf(bytes)});
            photoPlaces.push_back({disk.size() / 512, bytes.size()});
            Append(disk, bytes);
            disk.resize(disk.size() + 8 * 512, 0);
        }
        // A text file no scan finds, for previews through a record made by hand.
        textSector = disk.size() / 512;
        Append(disk, std::vector<uint8_t>(kText, kText + sizeof kText - 1));
        disk.resize(disk.size() + 2000 * 512, 0);
        device = std::make_unique<MemoryImageDevice>(std::move(disk), 512);

        ResetScanState(512);
        for (IFileSystemSearchController* c : Controllers()) {
            c->SetRawFileInfoList(&hits);
            machine.AddController(c);
        }
        machine.SetDevice(device.get());
        machine.SetRawFileInfoList(&hits);
        machine.StartSearch(nullptr, ScanRange{});
        candidates = CDataBase::GetInstance()->m_FoundPartitions;
    }

    // A new result over the scan, as the device-list page builds one (the Found Files are
    // numbered from the last opened, so they end Found Files(n) ... Found Files(1), carved).
    CRootNode* BuildResult() {
        CDataBase* db = CDataBase::GetInstance();
        db->m_FoundPartitions = candidates;
        db->m_nBytesPerSector = 512;
        CRootNode* top = CFileFoundPage::CreateRootNode("Raw Files Folder");
        CSearchedPartitionInfo raw;
        raw.m_nFileSystemType = CSearchMachine::kRawFileSystem;
        if (CRootNode* carved = machine.OpenSearchedPartition(&raw, nullptr, 0)) top->AddChild(carved);
        int n = 0;
        db->m_nListingMode = 1;
        for (size_t i = 0; i < candidates.size() && n < 10; ++i) {
            CSearchedPartitionInfo* c = candidates[i].get();
            if (c == nullptr || c->m_nScore == 0 || c->m_nFileSystemType == CSearchMachine::kRawFileSystem) continue;
            CRootNode* tree = machine.OpenSearchedPartition(c, nullptr, 0);
            if (tree == nullptr) continue;
            if (tree->GetFirstChild() == nullptr) {
                DeleteRootNode(tree);
                continue;
            }
            char name[50];
            std::snprintf(name, sizeof name, "Found Files(%d)", ++n);
            tree->GetRecord()->SetName(name);
            tree->SetVolumeName(name);
            top->AddChild(tree);
        }
        db->m_nListingMode = 2;
        top->Statistics() = RootStatistics();
        top->CountSubtreeFiles(top);
        return top;
    }

    std::unique_ptr<MemoryImageDevice> device;
    uint64_t ntfsStart = 0;
    static constexpr char kText[] = "Holiday notes\nDay 1: the beach\nDay 2: the old town\n";
    std::vector<ExpectedFile> photos;  // by fixture name
    std::vector<std::pair<uint64_t, uint64_t>> photoPlaces;  // first sector and size of each
    uint64_t textSector = 0;
    CRawFileInfoList hits;
    CFATSearchController fat;
    CNTFSSearchController ntfs;
    CRAWSearchController raw;
    CSearchMachine machine;
    PartitionList candidates;

private:
    std::vector<IFileSystemSearchController*> Controllers() { return {&fat, &ntfs, &raw}; }
    static void Append(std::vector<uint8_t>& disk, const std::vector<uint8_t>& bytes) {
        disk.insert(disk.end(), bytes.begin(), bytes.end());
        disk.resize((disk.size() + 511) / 512 * 512, 0);
    }
};

}  // namespace scanresult
