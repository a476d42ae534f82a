// Scans a disk-image file two ways, turn about: as scan_image does (the search machine with
// the FAT (512-byte sectors only), NTFS and carving controllers and no window), and from the
// window's code path (the device-list page's StartFileSearch: the same controllers, the scan
// panel reporting to the window thread, which keeps pumping). It reports both throughputs and
// the longest the window thread went without serving a 10 ms timer during the window's scans.
//
//   window_scan [--runs N] [--sector-size 512|4096] IMAGE
//
// One line per scan:
//   run=I path=bare|window seconds=S mb_per_s=X carved_hits=H candidates=C
// and last:
//   bare_best_s=S window_best_s=S share_best=P% bare_median_s=S window_median_s=S share_median=P% worst_ui_gap_ms=G
//   worst_ui_gap_at_ms=T worst_pump_ms=P worst_pump_cpu_ms=Q
// T being when the worst gap began, counted from the start of the scan it fell in, P the
// longest single turn of the window thread's event handling (from the first scan on) and Q
// the longest one in the window thread's own processor time, without its waits for a processor.
#include <time.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ui/BenchSummary.h"
#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "engine/exfat/CExFATSearchController.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/search/CSearchMachine.h"
#include "platform/DiskCatalog.h"
#include "platform/MessagePump.h"
#include "ui/app/UiThread.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CSearchDlg.h"
#include "ui/pages/Cpage.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    double seconds = 0;
    size_t hits = 0;
    size_t candidates = 0;
};

void ResetScan() {
    CDataBase* db = CDataBase::GetInstance();
    db->m_bSearchCancelled = 0;
    db->m_bScanSuspended = 0;
    db->m_nResumeBlock = 0;
    db->m_nScannedSectors = 0;
    db->m_FoundPartitions.clear();
}

// The scan as scan_image runs it.
Outcome BareScan(IDevice& device, int sectorSize) {
    ResetScan();
    CRawFileInfoList hits;
    std::vector<std::unique_ptr<IFileSystemSearchController>> controllers;
    if (sectorSize == 512) {
        controllers.push_back(std::make_unique<CFATSearchController>());
        controllers.push_back(std::make_unique<CExFATSearchController>());
    }
    controllers.push_back(std::make_unique<CNTFSSearchController>());
    controllers.push_back(std::make_unique<CRAWSearchController>());
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.SetRawFileInfoList(&hits);
    for (const auto& c : controllers) {
        c->SetRawFileInfoList(&hits);
        machine.AddController(c.get());
    }
    const auto start = Clock::now();
    machine.StartSearch(nullptr, ScanRange{});
    Outcome out;
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.hits = hits.GetCount();
    out.candidates = CDataBase::GetInstance()->m_FoundPartitions.size();
    return out;
}

// The scan as the device-list page starts it from the Scan button, with a timer probing the
// window thread.
Outcome WindowScan(Cpage& host, double& worstGapMs, double& worstGapAtMs) {
    ResetScan();
    CDataBase* db = CDataBase::GetInstance();
    CDeviceListPage* page = host.DeviceListPage();
    host.ShowPage(CPagePlus::kDeviceList);
    QApplication::processEvents();

    QTimer probe;
    probe.setInterval(10);
    auto last = Clock::now();
    auto start = Clock::now();
    auto note = [&](Clock::time_point now) {
        const double gap = std::chrono::duration<double, std::milli>(now - last).count();
        if (gap > worstGapMs) {
            worstGapMs = gap;
            worstGapAtMs = std::chrono::duration<double, std::milli>(last - start).count();
        }
        last = now;
    };
    QObject::connect(&probe, &QTimer::timeout, [&] { note(Clock::now()); });
    probe.start();
    last = Clock::now();
    start = Clock::now();
    page->StartFileSearch();
    Outcome out;
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The gap up to the scan's end counts too.
    note(Clock::now());
    probe.stop();
    out.hits = page->RawFileInfoList()->GetCount();
    out.candidates = db->m_FoundPartitions.size();
    db->m_nSearchDlgLayout = CSearchDlg::kStrip;
    page->ResetPage();
    return out;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int sectorSize = 512;
    std::string image;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--sector-size" && i + 1 < argc) {
            sectorSize = std::atoi(argv[++i]);
        } else if (image.empty() && !arg.empty() && arg[0] != '-') {
            image = arg;
        } else {
            image.clear();
            break;
        }
    }
    if (image.empty() || (sectorSize != 512 && sectorSize != 4096)) {
        std::fprintf(stderr, "usage: window_scan [--runs N] [--sector-size 512|4096] IMAGE\n");
        return 2;
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The window thread's longest turn of pumping, on the clock and in its own processor time.
    static double worstPumpMs = 0;
    static double worstPumpCpuMs = 0;
    platform::SetMessagePumpHook([] {
        const auto begin = Clock::now();
        const double cpuBegin = ThreadCpuMs();
        ui::PumpOnce();
        worstPumpMs = std::max(worstPumpMs, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        worstPumpCpuMs = std::max(worstPumpCpuMs, ThreadCpuMs() - cpuBegin);
    });

    platform::DiskCatalog::RegisterImage(image, uint32_t(sectorSize));
    CDevice disk(0);
    if (!disk.Open()) {
        std::fprintf(stderr, "cannot open %s\n", image.c_str());
        return 1;
    }
    CDataBase* db = CDataBase::GetInstance();
    db->m_nBytesPerSector = sectorSize;
    db->m_pCurrentDevice = &disk;
    db->m_nScanSource = 0;
    db->m_strCurrentDeviceName = "Image";

    Cpage host;
    host.resize(900, 620);
    host.show();
    QApplication::processEvents();

    const double megabytes = double(disk.GetSectorCount()) * sectorSize / 1e6;
    std::vector<double> bare, window;
    double worstGapMs = 0;
    double worstGapAtMs = 0;  // when the worst gap began, from the start of its scan
    for (int i = 0; i < runs; ++i) {
        const Outcome b = BareScan(disk, sectorSize);
        const Outcome w = WindowScan(host, worstGapMs, worstGapAtMs);
        for (const auto& [path, o] : {std::pair<const char*, const Outcome&>{"bare", b}, {"window", w}})
            std::printf("run=%d path=%s seconds=%.3f mb_per_s=%.1f carved_hits=%zu candidates=%zu\n", i, path,
                        o.seconds, megabytes / o.seconds, o.hits, o.candidates);
        if (b.hits != w.hits || b.candidates != w.candidates) {
            std::fprintf(stderr, "the two scans found different things\n");
            return 1;
        }
        bare.push_back(b.seconds);
        window.push_back(w.seconds);
    }
    PrintBestAndMedian(bare, window);
    std::printf(" worst_ui_gap_ms=%.1f worst_ui_gap_at_ms=%.1f worst_pump_ms=%.1f worst_pump_cpu_ms=%.1f\n", worstGapMs,
                worstGapAtMs, worstPumpMs, worstPumpCpuMs);
    db->m_pCurrentDevice = nullptr;
    return 0;
}
