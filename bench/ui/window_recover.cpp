// Recovers the ticked photos of a scanned disk-image file two ways, turn about: as
// scan_image --recover does (the folder job with a counting callback and no window), and
// from the window's code path (the found-files page's Recover: the folder picker, the
// recovery panel and its callback, which moves the bar through the window thread while that
// thread keeps pumping). Both recover the same result tree: the FAT and NTFS partitions the
// scan found, opened as the device-list page opens them, every file ticked.
//
//   window_recover [--runs N] [--keep-carved] IMAGE
//
// The carved files are left out unless --keep-carved is given, so that a card of 10,000
// photos recovers 10,000 files. One line per recovery:
//   run=I path=bare|window files=F bytes=B seconds=S mb_per_s=X
// and last:
//   bare_best_s=S window_best_s=S share_best=P% bare_median_s=S window_median_s=S share_median=P%
// Every recovery goes into a new folder under TMPDIR (/tmp by default), which should not lie
// on the image's own file system if the figures are to mean anything; it is removed again
// after the run, outside the timing.
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ui/BenchSummary.h"
#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "engine/exfat/CExFATSearchController.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/IFileRecoverCallback.h"
#include "engine/search/CSearchMachine.h"
#include "platform/DiskCatalog.h"
#include "ui/app/UiHooks.h"
#include "ui/app/UiThread.h"
#include "ui/pages/CFileFoundPage.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts what the writer reports, as scan_image's callback does.
class CountingCallback : public IFileRecoverCallback {
public:
    int Begin(int, uint64_t) override { return 0; }
    int FilesDone(int n) override {
        files += n;
        return 0;
    }
    int BytesDone(uint64_t n) override {
        bytes += n;
        return 0;
    }
    int SubtractBytes(int n) override {
        bytes -= uint64_t(int64_t(n));
        return 0;
    }
    int SetCurrentFile(const char*) override { return 0; }
    int Poll() override { return 0; }
    int files = 0;
    uint64_t bytes = 0;
};

// Scans the device with the four controllers and builds the result of its partitions.
CRootNode* ScanAndBuild(IDevice& device, bool keepCarved) {
    CDataBase* db = CDataBase::GetInstance();
    CRawFileInfoList hits;
    CFATSearchController fat;
    CExFATSearchController exfat;
    CNTFSSearchController ntfs;
    CRAWSearchController raw;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.SetRawFileInfoList(&hits);
    for (IFileSystemSearchController* c : std::vector<IFileSystemSearchController*>{&fat, &exfat, &ntfs, &raw}) {
        c->SetRawFileInfoList(&hits);
        machine.AddController(c);
    }
    machine.StartSearch(nullptr, ScanRange{});
    CRootNode* top = CFileFoundPage::CreateRootNode("Image");
    if (keepCarved) {
        CSearchedPartitionInfo carved;
        carved.m_nFileSystemType = CSearchMachine::kRawFileSystem;
        if (CRootNode* tree = machine.OpenSearchedPartition(&carved, nullptr, 0)) top->AddChild(tree);
    }
    db->m_nListingMode = 1;
    int n = 0;
    for (const auto& c : db->m_FoundPartitions) {
        if (c == nullptr || c->m_nScore == 0 || c->m_nFileSystemType == CSearchMachine::kRawFileSystem || n == 10)
            continue;
        CRootNode* tree = machine.OpenSearchedPartition(c.get(), nullptr, 0);
        if (tree == nullptr) continue;
        const std::string name = "Found Files(" + std::to_string(++n) + ")";
        tree->GetRecord()->SetName(name.c_str());
        top->AddChild(tree);
    }
    db->m_nListingMode = 2;
    top->SetSubtreeCheck(top, nullptr, iFileInformation::kChecked);
    return top;
}

std::string NewOutputFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/window_recover-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

struct Run {
    double seconds = 0;
    int files = 0;
    uint64_t bytes = 0;
};

Run Bare(IDevice& device, CRootNode* root) {
    const std::string out = NewOutputFolder();
    CountingCallback counted;
    std::string made;
    const auto start = Clock::now();
    RecoverFolderToFolder(&counted, &device, root, out, made);
    Run run{std::chrono::duration<double>(Clock::now() - start).count(), counted.files, counted.bytes};
    fs::remove_all(out);
    return run;
}

Run Window(CFileFoundPage& page) {
    const std::string out = NewOutputFolder();
    ui::Hooks().pickFolder = [&out](const std::string&) { return out; };
    const auto start = Clock::now();
    page.OnNext();
    Run run{std::chrono::duration<double>(Clock::now() - start).count(), 0, 0};
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file()) {
            ++run.files;
            run.bytes += e.file_size();
        }
    fs::remove_all(out);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool keepCarved = false;
    std::string image;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--keep-carved")
            keepCarved = true;
        else if (image.empty() && !arg.empty() && arg[0] != '-')
            image = arg;
        else {
            image.clear();
            break;
        }
    }
    if (image.empty()) {
        std::fprintf(stderr, "usage: window_recover [--runs N] [--keep-carved] IMAGE\n");
        return 2;
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ui::InstallMessagePump();
    platform::DiskCatalog::RegisterImage(image, 512);
    CDevice disk(0);
    if (!disk.Open()) {
        std::fprintf(stderr, "cannot open %s\n", image.c_str());
        return 1;
    }
    CDataBase* db = CDataBase::GetInstance();
    db->m_nBytesPerSector = 512;
    db->m_pCurrentDevice = &disk;
    db->m_nScanSource = 1;  // no background save of the scan state
    CFileFoundPage page;
    page.resize(740, 420);
    page.show();
    page.SetResultRoot(ScanAndBuild(disk, keepCarved));
    page.RefreshFileList();
    page.UpdateStatusText();
    QApplication::processEvents();

    std::vector<double> bare, window;
    for (int i = 0; i < runs; ++i) {
        const Run b = Bare(disk, page.GetResultRoot());
        const Run w = Window(page);
        for (const auto& [path, r] : {std::pair<const char*, const Run&>{"bare", b}, {"window", w}})
            std::printf("run=%d path=%s files=%d bytes=%llu seconds=%.3f mb_per_s=%.1f\n", i, path, r.files,
                        static_cast<unsigned long long>(r.bytes), r.seconds, r.bytes / 1e6 / r.seconds);
        if (b.files != w.files) {
            std::fprintf(stderr, "the two recoveries wrote different files\n");
            return 1;
        }
        bare.push_back(b.seconds);
        window.push_back(w.seconds);
    }
    PrintBestAndMedian(bare, window);
    std::printf("\n");
    page.ResetPage();
    db->m_pCurrentDevice = nullptr;
    return 0;
}
