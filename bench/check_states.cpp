// Times the check-state engine's clicks over a large synthetic result: folders of 1000 files
// three levels deep, pictures, music, documents and other files in the by-type view, and
// every other file a search hit.
//
//   check_states [FILES]        (FILES defaults to 1000000)
//
// Prints one line per click: click=NAME seconds=S checked_files=C
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/model/ResultViews.h"

namespace {

// Builds a three-level tree: a new top folder every 100000 files, a mid folder every 10000 and a
// leaf folder every 1000. For example, i=0 opens top0, mid0 and folder0, and i=1000 adds
// folder1000 under mid0. All three are opened at i=0, so folder is set before the first AddFile.
void BuildResult(ResultViews& v, uint32_t files) {
    const char* const extensions[] = {".JPG", ".PNG", ".CR2", ".MP3", ".MOV", ".DOC", ".ZIP", ".DAT"};
    CNode* top = nullptr;
    CNode* mid = nullptr;
    CNode* folder = nullptr;
    for (uint32_t i = 0; i < files; ++i) {
        if (i % 100000 == 0) top = v.AddFolder(v.root, "top" + std::to_string(i));
        if (i % 10000 == 0) mid = v.AddFolder(top, "mid" + std::to_string(i));
        if (i % 1000 == 0) folder = v.AddFolder(mid, "folder" + std::to_string(i));
        // Even i get the IMG_ prefix, so half the files match the search below. Extensions cycle
        // through the eight entries with i % 8, and sizes run from 1000 + i.
        v.AddFile(folder, (i % 2 == 0 ? "IMG_" : "file") + std::to_string(i) + extensions[i % 8], 1000 + i);
    }
    v.CountFiles();
    v.BuildTypeView();
    v.BuildSearchView("IMG_");
}

template <typename Click>
void Time(ResultViews& v, const char* name, Click click) {
    // Only the click itself is timed. The checked count is read after the clock stops, so printing
    // it adds nothing to the seconds.
    const auto start = std::chrono::steady_clock::now();
    click();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("click=%s seconds=%.4f checked_files=%u\n", name, seconds, v.root->Statistics().nCheckedFileCount);
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t files = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000u;
    ResultViews v;
    const auto start = std::chrono::steady_clock::now();
    BuildResult(v, files);
    std::printf("files=%u build_seconds=%.3f\n", files,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    CNode* root = v.root;
    // Takes the parent of the middle file. With the default 1000000 files, that is files[500000],
    // which lies in folder500000.
    CNode* folder = v.files[files / 2]->GetParent();
    // files[0] is IMG_0.JPG, so this is its extension group in the by-type view. Its parent, used
    // by picture_category, is the group's category node.
    CNode* jpg = v.files[0]->GetGroupNode();
    // The clicks share one ResultViews and run in this order. Each starts from the check states
    // the one before left, so reordering them changes both the timings and the checked_files
    // counts.
    Time(v, "all_files", [&] { v.root->ToggleNodeCheck(v.allFiles, root); });
    Time(v, "all_files_again", [&] { v.root->ToggleNodeCheck(v.allFiles, root); });
    Time(v, "extension_group", [&] { v.root->ToggleNodeCheck(jpg, root); });
    Time(v, "picture_category", [&] { v.root->ToggleNodeCheck(jpg->GetParent(), root); });
    Time(v, "other_files", [&] { v.root->ToggleNodeCheck(v.otherFiles, root); });
    Time(v, "one_file_type_row", [&] { v.root->ToggleNodeCheck(v.files[7], root); });
    Time(v, "one_file_list_row", [&] { v.root->SetListItemCheck(v.searchHits[3], v.searchRoot, 2); });
    Time(v, "path_folder_of_1000", [&] { v.root->SetSubtreeCheck(folder, v.searchRoot, 2); });
    Time(v, "path_top", [&] { v.root->SetSubtreeCheck(v.folders.front(), v.searchRoot, 2); });
    Time(v, "search_root", [&] { v.root->ToggleTreeItemCheck(v.searchRoot, root, 0); });
    Time(v, "search_page", [&] { v.root->ToggleFolderPageCheck(root, v.searchPages[1]); });
    Time(v, "search_header_200", [&] { v.root->CheckAllListFiles(v.HitsOfPage(3), v.searchRoot, 2); });
    Time(v, "reset_folder_checks", [&] { v.root->ResetFolderChecks(root, v.searchRoot); });
    Time(v, "recompute_folders", [&] { v.root->RecomputeFolderCheckStates(root); });
    return 0;
}
