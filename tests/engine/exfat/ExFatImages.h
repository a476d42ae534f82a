#pragma once
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/exfat/CExFATSearchController.h"
#include "engine/exfat/CExFATSearchedPartitionInfo.h"
#include "engine/model/CNode.h"
#include "engine/model/IDataRunList.h"
#include "engine/search/CSearchMachine.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"

// The exFAT images of fixtures/ (made by make_exfat_images.sh) and what the Sleuth Kit said
// about them when they were made (NAME.oracle/; see fixtures/README.md).
namespace exfattest {

inline std::string FixturePath(const std::string& name) {
    return std::string(OPR_TEST_DATA_DIR) + "/engine/exfat/fixtures/" + name;
}

inline std::vector<uint8_t> LoadImage(const std::string& name) {
    std::vector<uint8_t> out;
    gzFile in = gzopen(FixturePath(name + ".img.gz").c_str(), "rb");
    if (in == nullptr) return out;
    uint8_t buffer[1 << 16];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(in);
    return out;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(FixturePath(path));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The rows of a tab-separated oracle file, each split into its cells; `header` rows skipped.
inline std::vector<std::vector<std::string>> ReadRows(const std::string& path, int header) {
    std::istringstream in(ReadText(path));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (header-- > 0) continue;
        std::vector<std::string> cells;
        std::istringstream row(line);
        std::string cell;
        while (std::getline(row, cell, '\t')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// The first number after `label` in the image's fsstat output, or -1.
inline int64_t FsstatNumber(const std::string& image, const std::string& label) {
    const std::string text = ReadText(image + ".oracle/fsstat.txt");
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    size_t i = at + label.size();
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    int64_t v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) v = v * 10 + (text[i] - '0');
    return any ? v : -1;
}

// One scan of an image held in memory with the exFAT controller alone.
struct ExFatScan {
    explicit ExFatScan(std::vector<uint8_t> bytes) : device(std::move(bytes), 512) {
        ResetScanState(512);
        machine.SetDevice(&device);
        machine.AddController(&controller);
        machine.StartSearch(nullptr, ScanRange{});
        for (const auto& c : CDataBase::GetInstance()->m_FoundPartitions)
            if (c->GetKind() == CSearchedPartitionInfo::kExFat)
                candidates.push_back(static_cast<CExFATSearchedPartitionInfo*>(c.get()));
    }
    ~ExFatScan() { CDataBase::GetInstance()->m_FoundPartitions.clear(); }

    CExFATSearchedPartitionInfo* At(uint64_t volumeStart) const {
        for (auto* c : candidates)
            if (c->m_nVolumeStart == volumeStart) return c;
        return nullptr;
    }

    MemoryImageDevice device;
    CExFATSearchController controller;
    CSearchMachine machine;
    std::vector<CExFATSearchedPartitionInfo*> candidates;
};

// Every node below `node` by its path from there ("DCIM/100CANON/IMG_0001.JPG"); where two
// nodes share a path, the live one.
inline void CollectPaths(CNode* node, const std::string& prefix, std::multimap<std::string, CNode*>& out) {
    std::vector<std::pair<CNode*, std::string>> stack{{node, prefix}};
    while (!stack.empty()) {
        auto [n, p] = stack.back();
        stack.pop_back();
        for (CNode* child = n->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
            const char* name = child->GetRecord()->GetName();
            const std::string path = p + (name != nullptr ? name : "");
            out.emplace(path, child);
            stack.emplace_back(child, path + "/");
        }
    }
}

// The bytes of a file read through its runs (sectors from its volume start when its sectors
// per cluster is 1, as exFAT records keep them).
inline std::vector<uint8_t> ReadThroughRuns(IDevice& device, iFileInformation& r) {
    std::vector<uint8_t> out;
    auto runs = r.GetDataRuns();
    if (!runs) return out;
    const uint64_t spc = r.GetSectorsPerCluster();
    for (const DataRunExtent& x : runs->Extents()) {
        std::vector<uint8_t> bytes(size_t(x.length * spc * 512));
        if (!device.ReadSectors(bytes.data(), r.GetVolumeStart() + uint64_t(x.start) * spc, x.length * spc, 512))
            return {};
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    if (out.size() > r.GetSize()) out.resize(size_t(r.GetSize()));
    return out;
}

}  // namespace exfattest
