// Scans a disk-image file with the search machine and reports how fast it went.
//
//   scan_image [--sector-size 512|4096] [--controllers none|LIST] [--list-hits] [--recover DIR] IMAGE
//
// LIST is a comma-separated choice out of fat,ntfs,raw; by default every controller that
// exists runs, in the order the device-list page adds them. --list-hits prints one line per
// carved hit, in the order found:
//   hit first_sector=N size=B type=T
// --recover DIR builds the result as the device-list page does (the carved-files tree under
// a result root), ticks everything and recovers it into a new "Recovered Files" folder in
// DIR (refused when DIR lies on the disk scanned), then prints
//   recovered_bytes=B recover_seconds=S recover_mb_per_s=X
//   unreadable_files=N
// N counting the files written with zeros where their sectors could not be read.
// The last line of the output is
//   scanned_bytes=B seconds=S mb_per_s=X carved_hits=H candidates=C recovered_files=R peak_rss_kb=K
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "engine/model/CRootNode.h"
#include "engine/model/root_node_info.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/CRawTreeBuilder.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/IFileRecoverCallback.h"
#include "engine/search/CSearchMachine.h"
#include "platform/DiskCatalog.h"

namespace {

struct Options {
    int sectorSize = 512;
    std::vector<std::string> controllers;
    bool controllersGiven = false;
    bool listHits = false;
    std::string recoverDir;
    std::string image;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: scan_image [--sector-size 512|4096] [--controllers none|fat,ntfs,raw] [--list-hits] "
                 "[--recover DIR] IMAGE\n");
    return 2;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--sector-size" && i + 1 < argc) {
            o.sectorSize = std::atoi(argv[++i]);
            if (o.sectorSize != 512 && o.sectorSize != 4096) return false;
        } else if (arg == "--controllers" && i + 1 < argc) {
            o.controllersGiven = true;
            std::string list = argv[++i];
            if (list != "none") o.controllers = SplitList(list);
        } else if (arg == "--list-hits") {
            o.listHits = true;
        } else if (arg == "--recover" && i + 1 < argc) {
            o.recoverDir = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && o.image.empty()) {
            o.image = arg;
        } else {
            return false;
        }
    }
    return !o.image.empty();
}

long PeakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The controllers that exist, in the order the device-list page adds them.
const char* const kBuiltControllers[] = {"raw"};

bool IsBuilt(const std::string& name) {
    for (const char* built : kBuiltControllers)
        if (name == built) return true;
    return false;
}

std::unique_ptr<IFileSystemSearchController> MakeController(const std::string& name) {
    if (name == "raw") return std::make_unique<CRAWSearchController>();
    return nullptr;
}

// Counts what the recovery writes.
class CountingCallback : public IFileRecoverCallback {
public:
    int Begin(int, uint64_t) override { return 0; }
    int FilesDone(int files) override {
        this->files += files;
        return 0;
    }
    int BytesDone(uint64_t bytes) override {
        this->bytes += bytes;
        return 0;
    }
    int SubtractBytes(int) override { return 0; }
    int SetCurrentFile(const char*) override { return 0; }
    int Poll() override { return 0; }
    int UnreadableSectors(uint64_t) override {
        ++unreadableFiles;
        return 0;
    }

    int files = 0;
    uint64_t bytes = 0;
    int unreadableFiles = 0;  // files written with zeros where their sectors could not be read
};

// The result of the scan as the device-list page builds it: a root holding the carved-files
// tree (the file-system trees join it once their controllers exist).
std::unique_ptr<CRootNode> BuildResult(CRawFileInfoList& hits) {
    std::unique_ptr<CRootNode> result(AllocateRootNode());
    result->SetRecord(std::make_unique<root_node_info>("Raw Files Folder"));
    CRawTreeBuilder builder;
    if (CRootNode* carved = builder.BuildRawTree(hits.GetIterator(), nullptr)) result->AddChild(carved);
    return result;
}

void TickAll(CNode* top) {
    std::vector<CNode*> stack{top};
    while (!stack.empty()) {
        CNode* node = stack.back();
        stack.pop_back();
        if (node->GetRecord() != nullptr) node->GetRecord()->SetCheckState(iFileInformation::kChecked);
        for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            stack.push_back(child);
    }
}

// The recovery target as an absolute path: the engine writes only into folders named that way.
std::string AbsoluteFolder(const std::string& dir) {
    return std::filesystem::absolute(dir).lexically_normal().string();
}

// Recovering onto the disk being scanned would overwrite the free space that still holds the
// lost files: refused before the scan starts, with the reason.
bool RefuseScannedDiskTarget(CDevice& device, const std::string& dir) {
    if (!TargetOnScannedDisk(&device, dir)) return false;
    std::fprintf(stderr,
                 "scan_image: refusing to recover into %s: it lies on the disk being scanned, and writing there "
                 "would overwrite the lost files; choose a folder on another disk\n",
                 dir.c_str());
    return true;
}

// How many recovered files hold zeros where their sectors could not be read.
void PrintUnreadableFiles(const CountingCallback& recovered) {
    std::printf("unreadable_files=%d\n", recovered.unreadableFiles);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return Usage();
    for (const std::string& name : options.controllers) {
        if (name != "fat" && name != "ntfs" && name != "raw") return Usage();
        if (!IsBuilt(name)) {
            std::fprintf(stderr, "scan_image: the %s controller is not built yet\n", name.c_str());
            return 2;
        }
    }
    if (!options.controllersGiven)
        for (const char* name : kBuiltControllers) options.controllers.push_back(name);

    platform::DiskCatalog::RegisterImage(options.image, uint32_t(options.sectorSize));
    CDevice device(0);
    if (!device.Open()) {
        std::fprintf(stderr, "scan_image: cannot open %s\n", options.image.c_str());
        return 1;
    }
    if (!options.recoverDir.empty()) options.recoverDir = AbsoluteFolder(options.recoverDir);
    if (!options.recoverDir.empty() && RefuseScannedDiskTarget(device, options.recoverDir)) return 1;
    CDataBase* db = CDataBase::GetInstance();
    const uint64_t sectors = device.GetSectorCount();
    db->m_nBytesPerSector = device.GetBytesPerSector();
    db->m_pCurrentDevice = &device;

    // FAT metadata exists only on disks of 512-byte sectors.
    CRawFileInfoList hits;
    std::vector<std::unique_ptr<IFileSystemSearchController>> controllers;
    for (const std::string& name : options.controllers) {
        if (name == "fat" && db->m_nBytesPerSector != 512) continue;
        controllers.push_back(MakeController(name));
        controllers.back()->SetRawFileInfoList(&hits);
    }
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.SetRawFileInfoList(&hits);
    for (const auto& controller : controllers) machine.AddController(controller.get());
    const auto start = std::chrono::steady_clock::now();
    if (machine.StartSearch(nullptr, ScanRange{}) == 0) {
        std::fprintf(stderr, "scan_image: the scan thread could not be started\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t bytes = sectors * uint64_t(db->m_nBytesPerSector);
    if (options.listHits)
        for (const CRawFileInfo* hit : hits.GetHits())
            std::printf("hit first_sector=%llu size=%llu type=%u\n", static_cast<unsigned long long>(hit->m_nFirstSector),
                        static_cast<unsigned long long>(hit->m_nSize), hit->m_nTypeId);
    CountingCallback recovered;
    if (!options.recoverDir.empty()) {
        std::unique_ptr<CRootNode> result = BuildResult(hits);
        TickAll(result.get());
        std::string folder;
        const auto recoverStart = std::chrono::steady_clock::now();
        if (RecoverFolderToFolder(&recovered, &device, result.get(), options.recoverDir, folder) != 1) {
            std::fprintf(stderr, "scan_image: cannot recover into %s\n", options.recoverDir.c_str());
            return 1;
        }
        const double recoverSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - recoverStart).count();
        std::printf("recovered_bytes=%llu recover_seconds=%.3f recover_mb_per_s=%.1f\n",
                    static_cast<unsigned long long>(recovered.bytes), recoverSeconds,
                    recoverSeconds > 0 ? recovered.bytes / 1e6 / recoverSeconds : 0.0);
    }
    if (!options.recoverDir.empty()) PrintUnreadableFiles(recovered);
    std::printf("scanned_bytes=%llu seconds=%.3f mb_per_s=%.1f carved_hits=%zu candidates=%zu recovered_files=%d peak_rss_kb=%ld\n",
                static_cast<unsigned long long>(bytes), seconds, seconds > 0 ? bytes / 1e6 / seconds : 0.0,
                hits.GetCount(), db->m_FoundPartitions.size(), recovered.files, PeakRssKb());
    return 0;
}
