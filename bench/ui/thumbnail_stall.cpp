// Measures how long the window thread goes without serving a 10 ms timer while the found-files
// page's thumbnail worker waits on a read that does not come back (a disk whose reads stall
// for 10 s): the page shows a folder of photos as thumbnails, the worker stands in its first
// read, and then a change of tab, a reset of the page (what Back and Home do to it) and the
// page's destruction (what closing the window does) follow, each while the read is held.
//
//   thumbnail_stall [--runs N]      (default 5)
//
// Per run, one line per action and the run's longest gap:
//   run=I action=tab_switch|reset|close call_ms=C
//   run=I ui_gap_ms=G
// and last:
//   worst_ui_gap_ms=G median_run_gap_ms=M worker_back_s=S
// G being the longest gap over every run (from the first stalled read to the last action's
// end), M the median of each run's longest gap, S how long after the read was let go the
// last stopped worker was joined.
#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ui/BenchSummary.h"
#include "disk/CDataBase.h"
#include "engine/fat/CFATFileAttribute.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/model/CRootNode.h"
#include "engine/model/root_node_info.h"
#include "engine/raw/CRawFileInfo.h"
#include "tests/support/MemoryImageDevice.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CTabCtrlPlus.h"
#include "ui/controls/CThumbnailWorker.h"
#include "ui/pages/CFileFoundPage.h"

namespace {

using Clock = std::chrono::steady_clock;

// A disk whose reads stall for up to 10 s while it is held.
class StallingDevice : public MemoryImageDevice {
public:
    using MemoryImageDevice::MemoryImageDevice;
    bool ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) override {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (held && Clock::now() < until) {
            stalled = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return MemoryImageDevice::ReadSectors(buffer, s, n, bps);
    }
    std::atomic<bool> held{false};
    std::atomic<int> stalled{0};
};

constexpr int kPhotos = 40;

QByteArray PhotoJpeg() {
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, QColor(40, 90, 170));
    gradient.setColorAt(1, QColor(230, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

// A result of one folder of carved photos lying one after the other on the disk.
CRootNode* BuildResult(uint64_t sectorsPerPhoto, uint64_t photoBytes, CNode** folderOut) {
    CRootNode* root = AllocateRootNode();
    root->SetRecord(std::make_unique<root_node_info>("Result"));
    root->SetPosition(0, 1);
    auto folderRecord = std::make_unique<CFATFileAttribute>();
    folderRecord->SetName("JPG");
    folderRecord->SetAttributes(iFileInformation::kAttrFolder);
    CNode* folder = CreateNode();
    folder->SetRecord(std::move(folderRecord));
    root->AddChild(folder);
    for (int i = 0; i < kPhotos; ++i) {
        auto record = std::unique_ptr<CRawFileInformation>(CreateRawFileInformation());
        char name[32];
        std::snprintf(name, sizeof name, "File%03d.JPG", i + 1);
        record->AssignName(name);
        record->SetAttributes(iFileInformation::kAttrArchive);
        CRawFileInfo hit;
        hit.m_nFirstSector = uint64_t(i) * sectorsPerPhoto;
        hit.m_nSize = photoBytes;
        record->SetFoundFile(hit);
        CNode* node = CreateNode();
        node->SetRecord(std::move(record));
        folder->AddChild(node);
    }
    *folderOut = folder;
    return root;
}

// The longest time between two turns of a 10 ms timer on the window thread.
class GapProbe {
public:
    GapProbe() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Note(); });
    }
    void Start() {
        worst_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    double Stop() {
        Note();
        timer_.stop();
        return worst_;
    }
    void Note() {
        const auto now = Clock::now();
        worst_ = std::max(worst_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    double worst_ = 0;
};

void PumpFor(int milliseconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
}

bool PumpUntilStalled(StallingDevice& device) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (device.stalled == 0 && Clock::now() < until) PumpFor(1);
    return device.stalled != 0;
}

// Shows the photos as thumbnails in the Path tab until the worker stands in a held read.
bool ShowPhotos(CFileFoundPage& page, StallingDevice& device, uint64_t sectorsPerPhoto, uint64_t photoBytes) {
    CNode* folder = nullptr;
    CRootNode* root = BuildResult(sectorsPerPhoto, photoBytes, &folder);
    page.SetResultRoot(root);
    page.RefreshFileList();
    device.stalled = 0;
    device.held = true;
    CFileNodeList* pane = page.Pane(CFileFoundPage::kPathTab);
    pane->ShowThumbnailView();
    pane->ShowFolderOf(root, folder, 1);
    return PumpUntilStalled(device);
}

double Timed(const std::function<void()>& action) {
    const auto start = Clock::now();
    action();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: thumbnail_stall [--runs N]\n");
            return 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QByteArray jpeg = PhotoJpeg();
    const uint64_t sectorsPerPhoto = (uint64_t(jpeg.size()) + 511) / 512;
    std::vector<uint8_t> disk(size_t(sectorsPerPhoto * 512 * kPhotos), 0);
    for (int i = 0; i < kPhotos; ++i)
        std::memcpy(disk.data() + size_t(uint64_t(i) * sectorsPerPhoto * 512), jpeg.constData(), size_t(jpeg.size()));
    StallingDevice device(std::move(disk), 512);
    CDataBase* db = CDataBase::GetInstance();
    db->m_nBytesPerSector = 512;
    db->m_nScanSource = 1;  // no background save of the result
    db->m_pCurrentDevice = &device;

    std::vector<double> runGaps;
    double workerBackS = 0;
    GapProbe probe;
    for (int run = 0; run < runs; ++run) {
        auto page = std::make_unique<CFileFoundPage>();
        page->resize(740, 420);
        page->show();
        PumpFor(20);
        if (!ShowPhotos(*page, device, sectorsPerPhoto, uint64_t(jpeg.size()))) {
            std::fprintf(stderr, "the worker never read the disk\n");
            return 1;
        }
        probe.Start();
        const double tab = Timed([&] {
            page->TabStrip()->SelectTab(CFileFoundPage::kTypeTab);
            page->OnSwitchView();
        });
        PumpFor(200);
        page->TabStrip()->SelectTab(CFileFoundPage::kPathTab);
        page->OnSwitchView();
        device.stalled = 0;
        PumpUntilStalled(device);  // the Path pane's worker stands in a read again
        const double reset = Timed([&] { page->ResetPage(); });
        PumpFor(200);
        if (!ShowPhotos(*page, device, sectorsPerPhoto, uint64_t(jpeg.size()))) {
            std::fprintf(stderr, "the worker never read the disk\n");
            return 1;
        }
        const double close = Timed([&] { page.reset(); });
        PumpFor(200);
        runGaps.push_back(probe.Stop());
        std::printf("run=%d action=tab_switch call_ms=%.2f\nrun=%d action=reset call_ms=%.2f\nrun=%d action=close "
                    "call_ms=%.2f\nrun=%d ui_gap_ms=%.1f\n",
                    run, tab, run, reset, run, close, run, runGaps.back());
        const auto released = Clock::now();
        device.held = false;
        CThumbnailWorker::JoinStoppedWorkers();
        workerBackS = std::max(workerBackS, std::chrono::duration<double>(Clock::now() - released).count());
    }
    std::printf("worst_ui_gap_ms=%.1f median_run_gap_ms=%.1f worker_back_s=%.3f\n",
                *std::max_element(runGaps.begin(), runGaps.end()), Median(runGaps), workerBackS);
    db->m_pCurrentDevice = nullptr;
    return 0;
}
