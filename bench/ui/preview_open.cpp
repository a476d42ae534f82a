// Opens files in the hex and text preview as the preview dialog does and times it:
//   preview_open [--dialog] FILE...
// prints per file
//   file=F size=B text_open_s=S text_cpu_s=S text_lines=N hex_open_s=S hex_cpu_s=S hex_lines=N first_page_s=S
//   middle_page_s=S last_page_s=S index_kb=K rss_before_kb=K rss_after_kb=K peak_rss_kb=K
// (memory: the process before opening, with both views shown and empty, after showing the
// three pages, and its peak) and with --dialog also dialog_open_s (the whole dialog shown on the file: both views and
// the image page's try). Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says else.
#include <sys/resource.h>

#include <QApplication>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ui/preview/CFilePreViewDlg.h"
#include "ui/preview/CFilePreViewEdit.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long PeakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void Measure(const std::string& path, bool dialog) {
    CTextFilePreViewEdit text;
    CHexFilePreViewEdit hex;
    text.resize(703, 530);
    hex.resize(703, 530);
    text.show();
    hex.show();
    text.GetLinesPerPage();
    hex.GetLinesPerPage();
    QCoreApplication::processEvents();
    const long before = RssKb();  // the views shown, empty

    auto start = Clock::now();
    std::clock_t cpu = std::clock();
    const bool textOpened = text.Open(path);
    const double textOpen = Since(start);
    const double textCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    start = Clock::now();
    cpu = std::clock();
    const bool hexOpened = hex.Open(path);
    const double hexOpen = Since(start);
    const double hexCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;

    start = Clock::now();
    text.ShowFromLine(0);
    hex.ShowFromLine(0);
    const double firstPage = Since(start);
    start = Clock::now();
    text.ShowFromLine(text.GetLineCount() / 2);
    hex.ShowFromLine(hex.GetLineCount() / 2);
    const double middlePage = Since(start);
    start = Clock::now();
    text.ShowFromLine(text.GetLineCount());
    hex.ShowFromLine(hex.GetLineCount());
    const double lastPage = Since(start);
    const size_t indexBytes = static_cast<CTextPreviewPages&>(text.Pages()).IndexBytes();
    const long after = RssKb();

    std::printf("file=%s size=%llu text_open_s=%.4f text_cpu_s=%.4f text_lines=%d hex_open_s=%.4f hex_cpu_s=%.4f "
                "hex_lines=%d first_page_s=%.5f "
                "middle_page_s=%.5f last_page_s=%.5f index_kb=%zu rss_before_kb=%ld rss_after_kb=%ld peak_rss_kb=%ld",
                path.c_str(), static_cast<unsigned long long>(text.Pages().FileSize()), textOpen, textCpu,
                textOpened ? text.GetLineCount() : -1, hexOpen, hexCpu, hexOpened ? hex.GetLineCount() : -1, firstPage,
                middlePage, lastPage, indexBytes / 1024, before, after, PeakRssKb());
    if (dialog) {
        start = Clock::now();
        CFilePreViewDlg preview;
        preview.SetFile(path, path);
        preview.show();
        std::printf(" dialog_open_s=%.4f", Since(start));
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    bool dialog = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dialog") == 0) dialog = true;
        else files.emplace_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: preview_open [--dialog] FILE...\n");
        return 2;
    }
    for (const std::string& file : files) Measure(file, dialog);
    return 0;
}
