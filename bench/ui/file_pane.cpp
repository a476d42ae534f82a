// Times the file pane over a large synthetic result and the thumbnails of 12-megapixel
// photos read from a disk image in memory, on the offscreen platform.
//
//   file_pane [FILES] [FOLDERS] [PHOTOS]     (defaults 1000000, 10000, 40)
//
// Prints one line per measure: name=... followed by its figures.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/fat/CFATFileAttribute.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/model/NodeTree.h"
#include "engine/raw/CRawFileInfo.h"
#include "tests/engine/model/ResultViews.h"
#include "tests/support/MemoryImageDevice.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileNodeModel.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CThumbnailsCtrl.h"

namespace {

// Wall-clock seconds since start on the steady clock; every measure in this file takes its time
// this way.
double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident memory in bytes.
long Rss() {
    // The second field of statm is the resident page count. Each page is counted as 4096 bytes,
    // and a missing file or an unreadable pair of fields gives 0.
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4096;
}

// Runs the event loop for the given time, at most 2 ms of events per pass and then a 1 ms sleep,
// so pending paints and timers settle before a memory reading or a timed step.
void Pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
}

// FILES photos in FOLDERS folders, FAT records with names, sizes and times.
void BuildResult(ResultViews& v, uint32_t files, uint32_t folders) {
    // At least one file per folder: 1,000,000 files in 10,000 folders gives 100 per folder, while
    // more folders than files makes each file its own folder. Because 0 % perFolder is 0, the
    // first pass always opens a folder before folder is used.
    const uint32_t perFolder = std::max<uint32_t>(1, files / folders);
    CNode* folder = nullptr;
    char name[32];
    for (uint32_t i = 0; i < files; ++i) {
        if (i % perFolder == 0) {
            // Folder names count up with i / perFolder: F00000, F00001, and so on.
            std::snprintf(name, sizeof name, "F%05u", i / perFolder);
            folder = v.AddFolder(v.root, name);
        }
        auto record = std::make_unique<CFATFileAttribute>();
        // The name index is i times 7919 modulo files, so names do not follow creation order; with
        // files = 10, i = 1 gives IMG_0000009.JPG. Sorting and grouping by name therefore have
        // real work to do.
        std::snprintf(name, sizeof name, "IMG_%07u.JPG", (i * 7919u) % files);
        record->SetName(name);
        record->SetAttributes(iFileInformation::kAttrArchive);
        // Sizes cycle from 100,000 up to 5,099,999 bytes as i grows, giving the size sort varied
        // keys.
        record->SetSize(100000 + (i * 31u) % 5000000);
        // The first two times step by 10,000,000 and 20,000,000 per file from the same base; the
        // third is 0.
        record->SetTimes(133500000000000000ull + i * 10000000ull, 133500000000000000ull + i * 20000000ull, 0);
        CNode* node = CreateNode();
        node->SetRecord(std::move(record));
        folder->AddChild(node);
        v.files.push_back(node);
    }
    // Counting and the type view come after every file is added, so both see the whole result.
    v.CountFiles();
    v.BuildTypeView();
}

// Scrolls through 2001 evenly spaced positions from top to bottom, forcing a synchronous repaint
// at each one. It records the slowest step, which step that was, and how many steps took over 16
// ms.
void ScrollTopToBottom(QAbstractItemView* view, const char* label) {
    QScrollBar* bar = view->verticalScrollBar();
    const int steps = 2000;
    double worst = 0, total = 0;
    int slow = 0, worstStep = 0;
    for (int step = 0; step <= steps; ++step) {
        const auto start = std::chrono::steady_clock::now();
        // The product goes through int64_t because a large scroll maximum times 2000 can exceed
        // the range of int.
        bar->setValue(int(int64_t(bar->maximum()) * step / steps));
        view->viewport()->repaint();
        QApplication::processEvents();
        const double s = Seconds(start);
        // This test runs before worst is raised, so worstStep names the step that set the new
        // maximum.
        if (s > worst) worstStep = step;
        worst = std::max(worst, s);
        slow += s > 0.016;
        total += s;
    }
    // The mean divides by steps + 1 because the loop covers positions 0 through steps inclusive.
    std::printf("name=scroll view=%s steps=%d max_step_ms=%.2f worst_step=%d steps_over_16ms=%d mean_step_ms=%.3f\n",
                label, steps, worst * 1000, worstStep, slow, total / (steps + 1) * 1000);
}

// The header's box over every row of the pane: a paint takes the state the model's counts
// give; one tick in the pane, and the pane shown again after ticks in another tab, look at
// every row once.
void HeaderBox(CFileNodeList& pane) {
    // The header's viewport is the widget that paints the box, so repainting it alone times only
    // the box.
    QWidget* box = pane.ListView()->Header()->viewport();
    const int paints = 200;
    double worst = 0, total = 0;
    for (int i = 0; i < paints; ++i) {
        const auto start = std::chrono::steady_clock::now();
        box->repaint();
        const double s = Seconds(start);
        worst = std::max(worst, s);
        total += s;
    }
    std::printf("name=header_box_paint rows=%d paints=%d mean_ms=%.3f max_ms=%.3f state=%d\n", pane.RowCount(), paints,
                total / paints * 1000, worst * 1000, pane.HeaderCheckState());
    auto start = std::chrono::steady_clock::now();
    // Recomputing every row's check state is timed on its own, apart from the paints.
    pane.Model()->RefreshCheckStates();
    std::printf("name=header_box_rows_refresh rows=%d seconds=%.4f\n", pane.RowCount(), Seconds(start));
    start = std::chrono::steady_clock::now();
    // Toggles the first row and repaints, so the figure covers one tick plus the box's update.
    pane.ToggleNodeCheck(pane.NodeAt(0));
    box->repaint();
    std::printf("name=header_box_tick_one_row rows=%d seconds=%.4f state=%d\n", pane.RowCount(), Seconds(start),
                pane.HeaderCheckState());
    pane.hide();
    // The tick lands while the pane is hidden, so the show and repaint that follow carry the box's
    // catch-up.
    pane.ToggleNodeCheck(pane.NodeAt(0));  // ticked again while hidden
    start = std::chrono::steady_clock::now();
    pane.show();
    box->repaint();
    std::printf("name=header_box_shown_again rows=%d seconds=%.4f state=%d\n", pane.RowCount(), Seconds(start),
                pane.HeaderCheckState());
}

// Builds the synthetic result, then times filling, scrolling, sorting and ticking in a type-tab
// pane, and unticking and ticking in a path-tab pane.
void PaneOverLargeResult(uint32_t files, uint32_t folders) {
    ResultViews v;
    auto start = std::chrono::steady_clock::now();
    BuildResult(v, files, folders);
    std::printf("name=build files=%u folders=%u seconds=%.3f\n", files, folders, Seconds(start));
    Pump(50);
    // Taken before any pane exists, so engine bytes per file is the whole process's resident size,
    // Qt included, divided by the file count.
    const long engineRss = Rss();

    CFileNodeList pane;
    pane.SetResultTab(CFileNodeList::kTypeTab);
    pane.SetTrees({nullptr, v.root}, {nullptr, v.allFiles}, {});
    pane.resize(720, 520);
    pane.show();
    Pump(50);
    const long paneRss = Rss();

    // A folder of 100, then the whole type group: every file of the result in one list.
    double worstFill = 0, totalFill = 0;
    // At most 200 fills, fewer when there are fewer folders.
    const int fills = std::min<int>(200, int(v.folders.size()));
    for (int i = 0; i < fills; ++i) {
        start = std::chrono::steady_clock::now();
        // Spreads the fills over the folders: with 10,000 folders and 200 fills, every 50th folder
        // is shown.
        pane.ShowFolderOf(v.root, v.folders[size_t(i) * v.folders.size() / size_t(fills)], 1);
        pane.ListView()->viewport()->repaint();
        const double s = Seconds(start);
        worstFill = std::max(worstFill, s);
        totalFill += s;
    }
    std::printf("name=fill_folder rows=%d fills=%d mean_ms=%.2f max_ms=%.2f\n", pane.RowCount(), fills,
                totalFill / fills * 1000, worstFill * 1000);
    CNode* group = v.typeGroups.front();
    start = std::chrono::steady_clock::now();
    pane.ShowTypeGroupOf(v.root, group, 2);
    pane.ListView()->viewport()->repaint();
    QApplication::processEvents();
    std::printf("name=fill_type_group rows=%d seconds=%.4f\n", pane.RowCount(), Seconds(start));
    Pump(50);
    const long filledRss = Rss();
    // View bytes per file is the growth from the shown, empty pane to the filled one, divided by
    // its rows; max(1, ...) keeps a zero row count from dividing by zero.
    std::printf("name=memory engine_bytes_per_file=%.1f views_bytes_per_file=%.1f\n", double(engineRss) / files,
                double(filledRss - paneRss) / std::max(1, pane.RowCount()));

    ScrollTopToBottom(pane.ListView(), "report");
    start = std::chrono::steady_clock::now();
    pane.ListView()->SortByColumn(CListCtrlPlus::kSortSize);
    std::printf("name=sort_by_size rows=%d seconds=%.4f\n", pane.RowCount(), Seconds(start));

    // Ticking every file: the header's box over the whole group, and the path view's box
    // over the top folders (whole subtrees).
    start = std::chrono::steady_clock::now();
    // The checked count comes from the root's statistics, so it shows whether the tick reached the
    // tree.
    pane.CheckAllShown(iFileInformation::kChecked);
    std::printf("name=tick_type_group seconds=%.4f checked=%u\n", Seconds(start), v.root->Statistics().nCheckedFileCount);
    HeaderBox(pane);
    CFileNodeList pathPane;
    pathPane.SetResultTab(CFileNodeList::kPathTab);
    pathPane.SetTrees({nullptr, v.root}, {nullptr, v.allFiles}, {});
    // The path pane shows the root itself, so its rows are the top folders and a tick covers whole
    // subtrees.
    pathPane.ShowFolderOf(v.root, v.root, 1);
    start = std::chrono::steady_clock::now();
    pathPane.CheckAllShown(iFileInformation::kUnchecked);
    std::printf("name=untick_all_files rows=%d seconds=%.4f checked=%u\n", pathPane.RowCount(), Seconds(start),
                v.root->Statistics().nCheckedFileCount);
    start = std::chrono::steady_clock::now();
    pathPane.CheckAllShown(iFileInformation::kChecked);
    std::printf("name=tick_all_files rows=%d seconds=%.4f checked=%u\n", pathPane.RowCount(), Seconds(start),
                v.root->Statistics().nCheckedFileCount);
    // Both panes let go of the tree before v, which owns it, goes out of scope.
    pathPane.ReleaseTree();
    pane.ReleaseTree();
}

// A 12-megapixel photo-like JPEG (4000 x 3000): smooth colours with fine detail.
QByteArray TwelveMegapixelJpeg() {
    // 4000 × 3000 is 12,000,000 pixels.
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(40, 90, 170));
    gradient.setColorAt(1, QColor(230, 200, 120));
    painter.fillRect(image.rect(), gradient);
    // A fixed seed draws the same ellipses on every run, so the JPEG size and decode cost stay
    // comparable between runs.
    QRandomGenerator random(7);
    for (int i = 0; i < 3000; ++i) {
        painter.setPen(QColor::fromRgb(random.generate()));
        // 3000 ellipses at random spots, each radius between 20 and 79 pixels.
        painter.drawEllipse(QPoint(int(random.bounded(4000)), int(random.bounded(3000))), 20 + int(random.bounded(60)),
                            20 + int(random.bounded(60)));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// Lays copies of one JPEG on an in-memory disk, shows them as carved files in thumbnail view, and
// times how long until every thumbnail on the first screen is finished.
void FirstScreenOfThumbnails(uint32_t photos) {
    const QByteArray jpeg = TwelveMegapixelJpeg();
    // The photos one after the other on a disk image, each carved as a file.
    const uint64_t sectorsPerPhoto = (uint64_t(jpeg.size()) + 511) / 512;
    // One extra zero sector follows the last photo.
    std::vector<uint8_t> disk(size_t(sectorsPerPhoto * 512 * photos + 512), 0);
    CRootNode* root = AllocateRootNode();
    root->SetRecord(std::make_unique<root_node_info>("Result"));
    root->SetPosition(0, 1);
    auto folderRecord = std::make_unique<CFATFileAttribute>();
    folderRecord->SetName("JPG");
    folderRecord->SetAttributes(iFileInformation::kAttrFolder);
    CNode* folder = CreateNode();
    folder->SetRecord(std::move(folderRecord));
    root->AddChild(folder);
    for (uint32_t i = 0; i < photos; ++i) {
        // sectorsPerPhoto is uint64_t, so the offset is computed in 64 bits before the size_t
        // cast.
        std::memcpy(disk.data() + size_t(i * sectorsPerPhoto * 512), jpeg.constData(), size_t(jpeg.size()));
        auto record = std::unique_ptr<CRawFileInformation>(CreateRawFileInformation());
        char name[32];
        std::snprintf(name, sizeof name, "File%03u.JPG", i + 1);
        record->AssignName(name);
        record->SetAttributes(iFileInformation::kAttrArchive);
        CRawFileInfo hit;
        // The first sector matches the offset the copy above used, so each record points at its
        // own copy.
        hit.m_nFirstSector = i * sectorsPerPhoto;
        hit.m_nSize = uint64_t(jpeg.size());
        record->SetFoundFile(hit);
        CNode* node = CreateNode();
        node->SetRecord(std::move(record));
        folder->AddChild(node);
    }
    CFileNodeList pane;
    // The device's 512-byte sectors agree with m_nBytesPerSector set in main.
    pane.SetSourceDevice(std::make_shared<MemoryImageDevice>(std::move(disk), 512));
    pane.resize(720, 520);
    pane.show();
    Pump(50);
    const auto start = std::chrono::steady_clock::now();
    pane.ShowFolderOf(root, folder, 1);
    pane.ShowThumbnailView();
    int first = 0, last = 0;
    QApplication::processEvents();
    // The rows on screen: the last full line the view shows.
    const int columns = std::max(1, pane.ThumbnailView()->viewport()->width() / CThumbnailsCtrl::kItemWidth);
    // The line count rounds up, so a partly visible line counts. With a viewport 520 high and
    // items 150 high, it is 4 lines.
    const int lines = (pane.ThumbnailView()->viewport()->height() + CThumbnailsCtrl::kItemHeight - 1) /
                      CThumbnailsCtrl::kItemHeight;
    // Clamped to the rows present; with no rows last is -1 and both row loops do nothing.
    last = std::min(pane.RowCount(), columns * lines) - 1;
    bool done = false;
    // Polls for up to 60 s, checking that every on-screen row's thumbnail is done.
    while (!done && Seconds(start) < 60) {
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        done = true;
        for (int row = first; row <= last; ++row) done = done && pane.ThumbnailDone(pane.NodeAt(row));
        if (!done) QThread::msleep(1);
    }
    const double seconds = Seconds(start);
    int made = 0;
    // A thumbnail can be done yet absent, so made counts only those actually produced.
    for (int row = first; row <= last; ++row) made += pane.ThumbnailFor(pane.NodeAt(row)) != nullptr;
    std::printf("name=first_screen_thumbnails photo_bytes=%d on_screen=%d made=%d seconds=%.3f\n", int(jpeg.size()),
                last - first + 1, made, seconds);
    pane.ReleaseTree();
    // The pane releases the tree before the tree and its temporary files are deleted.
    DeleteTreeWithTempFiles(root);
}

}  // namespace

int main(int argc, char** argv) {
    // An overwrite argument of 0 keeps any QT_QPA_PLATFORM already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // A non-numeric argument reads as 0.
    const uint32_t files = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    const uint32_t folders = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 10000;
    const uint32_t photos = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 40;
    // Set before either measure builds its result or device.
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    PaneOverLargeResult(files, folders);
    FirstScreenOfThumbnails(photos);
    return 0;
}
