// Times the file trees of the result tabs over a large synthetic result: building and
// showing the path, by-type and search views, ticking "All Files" with every view updated,
// and opening a folder of 100,000 folders against one of ten.
//
//   result_trees [FILES [FOLDERS]]     (defaults 1000000 files in 10000 folders)
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Prints one line per step:
// step=NAME seconds=S ...
#include <QApplication>
#include <utility>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/engine/model/ResultViews.h"
#include "ui/controls/CFileTreeCtrl.h"
#include "ui/controls/CTreeCtrlPlus.h"

namespace {

// FILES files spread evenly over FOLDERS folders, a hundred folders to a partition; every
// other file's name holds "IMG", and the extensions cycle through every category.
void BuildResult(ResultViews& v, uint32_t files, uint32_t folders) {
    const char* const extensions[] = {".JPG", ".PNG", ".CR2", ".MP3", ".MOV", ".DOC", ".ZIP", ".DAT", ""};
    const uint32_t perFolder = files / folders;
    CNode* partition = nullptr;
    uint32_t n = 0;
    for (uint32_t f = 0; f < folders; ++f) {
        if (f % 100 == 0) partition = v.AddFolder(v.root, "Partition " + std::to_string(f / 100 + 1));
        CNode* folder = v.AddFolder(partition, "Folder " + std::to_string(f));
        for (uint32_t i = 0; i < perFolder; ++i, ++n) {
            v.AddFile(folder, (n % 2 == 0 ? "IMG_" : "file") + std::to_string(n) + extensions[n % 9], 1000 + n % 5000);
        }
    }
    v.CountFiles();
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The tree painted as it would be on screen.
void Paint(CFileTreeCtrl& tree) {
    tree.Tree()->viewport()->repaint();
    QApplication::processEvents();
}

// A folder holding `count` folders (and a file in each): the time to open and paint it and
// scroll to its end and paint again, and the time of 100,000 random rows looked up both ways.
std::pair<double, double> OpenWideFolder(uint32_t count) {
    ResultViews v;
    CNode* wide = v.AddFolder(v.root, "wide");
    for (uint32_t i = 0; i < count; ++i) v.AddFile(v.AddFolder(wide, "sub" + std::to_string(i)), "IMG.JPG", 1);
    v.CountFiles();
    CFileTreeCtrl tree;
    tree.resize(300, 800);
    tree.show();
    tree.SetRootNode(v.root);
    Paint(tree);
    auto start = std::chrono::steady_clock::now();
    FileTreeModel& m = *tree.Model();
    const QModelIndex folder = m.index(0, 0, m.index(0, 0));
    tree.Tree()->expand(folder);
    Paint(tree);
    tree.Tree()->scrollToBottom();
    Paint(tree);
    const double open = Seconds(start);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> row(0, int(count) - 1);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i) {
        const QModelIndex child = m.index(row(random), 0, folder);
        if (m.parent(child) != folder || m.rowCount(child) != 0) std::abort();
    }
    return {open, Seconds(start)};
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const uint32_t files = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    const uint32_t folders = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 10000;
    QApplication app(argc, argv);

    auto start = std::chrono::steady_clock::now();
    ResultViews v;
    BuildResult(v, files, folders);
    std::printf("step=build_result seconds=%.3f files=%u folders=%u\n", Seconds(start), files, folders);

    CFileTreeCtrl path, type, search;
    for (CFileTreeCtrl* tree : {&path, &type, &search}) {
        tree->SetViewTrees(&path, &type, &search);
        tree->Tree()->InitStateImages();
        tree->resize(300, 800);
        tree->show();
    }

    start = std::chrono::steady_clock::now();
    path.SetRootNode(v.root);
    Paint(path);
    std::printf("step=path_tree seconds=%.3f top_rows=%d\n", Seconds(start), path.Model()->rowCount(path.Model()->index(0, 0)));

    start = std::chrono::steady_clock::now();
    type.BuildTypeTree(v.root);
    Paint(type);
    std::printf("step=type_tree seconds=%.3f\n", Seconds(start));

    start = std::chrono::steady_clock::now();
    const bool found = search.BuildSearchTree(v.root, "IMG");
    Paint(search);
    std::printf("step=search seconds=%.3f found=%d hits=%u pages=%d\n", Seconds(start), int(found), search.GetSearchHitCount(),
                search.Model()->rowCount(search.Model()->index(0, 0)));

    for (CFileTreeCtrl* tree : {&path, &type, &search}) {
        tree->Tree()->expand(tree->Model()->index(0, 0));
        Paint(*tree);
    }
    for (int round = 0; round < 2; ++round) {
        start = std::chrono::steady_clock::now();
        type.ToggleItemCheck(type.Model()->index(0, 0));
        for (CFileTreeCtrl* tree : {&path, &type, &search}) Paint(*tree);
        std::printf("step=tick_all_files seconds=%.3f checked_files=%u\n", Seconds(start), v.root->Statistics().nCheckedFileCount);
    }

    for (uint32_t count : {10u, 100000u}) {
        const auto [open, lookups] = OpenWideFolder(count);
        std::printf("step=open_folder_of_%u seconds=%.4f lookups_100000_seconds=%.4f\n", count, open, lookups);
    }
    return 0;
}
