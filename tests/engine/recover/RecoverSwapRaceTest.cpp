// A recovery whose folders are swapped for links to a folder outside at every step: after
// each folder is made, after each file is reserved, between writes and after times are set.
// Every byte must land inside the target folder and nothing outside may change.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "support/MemoryDevice.h"

using namespace recover_test;
namespace fs = std::filesystem;

namespace {

// Regular files below `root` (links not followed) with their bytes.
std::map<std::string, Bytes> FilesWithBytes(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && !it->is_symlink()) files[fs::relative(it->path(), root).string()] = ReadFile(it->path());
    return files;
}

// On every call of the job, moves each real folder below the target (the target itself
// included) aside and puts a link to the outside folder in its place.
class SwappingCallback : public RecordingCallback {
public:
    SwappingCallback(fs::path target, fs::path outside) : target_(std::move(target)), outside_(std::move(outside)) {}
    int FilesDone(int files) override { return Swap(RecordingCallback::FilesDone(files)); }
    int BytesDone(uint64_t bytes) override { return Swap(RecordingCallback::BytesDone(bytes)); }
    int SetCurrentFile(const char* name) override { return Swap(RecordingCallback::SetCurrentFile(name)); }
    int Poll() override { return Swap(RecordingCallback::Poll()); }
    int swaps = 0;

private:
    int Swap(int answer) {
        // The real folders of the scratch folder, outside left out; links are not followed.
        const fs::path scratch = target_.parent_path();
        std::vector<fs::path> folders;
        for (auto it = fs::recursive_directory_iterator(scratch); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path() == outside_) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_directory() && !it->is_symlink() && it->path().filename().string().rfind("moved-", 0) != 0)
                folders.push_back(it->path());
        }
        // Deepest first, so that a folder's path still holds when it is moved.
        for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
            fs::rename(*f, scratch / ("moved-" + std::to_string(++swaps)));
            fs::create_directory_symlink(outside_, *f);
        }
        return answer;
    }

    fs::path target_;
    fs::path outside_;
};

TEST(RecoverSwapRaceTest, FoldersSwappedForLinksAtEveryStepSendNothingOutside) {
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    MemoryDevice device(4000);
    ScratchFolder dir;
    const fs::path target = dir.Path() / "target";
    const fs::path outside = dir.Path() / "outside";
    fs::create_directories(target);
    fs::create_directories(outside / "Recovered Files" / "DCIM");
    // Files outside under the very names the recovery makes, 20 bytes each.
    for (const char* name : {"a.jpg", "b.jpg", "Recovered Files/a.jpg", "Recovered Files/DCIM/b.jpg", "c.jpg"}) {
        std::ofstream(outside / name) << "twenty bytes of text";
    }
    const auto outsideBefore = FilesWithBytes(outside);

    Tree tree;
    auto runsA = Runs({{100, 2}});
    auto runsB = Runs({{300, 300}});
    auto runsC = Runs({{900, 1}, {1000, 1}});
    CNode* dcim = tree.Add(nullptr, "DCIM", 0, 0x10);
    CNode* deeper = tree.Add(dcim, "deeper", 0, 0x10);
    tree.Add(nullptr, "a.jpg", 700, 0x20, runsA.get());
    tree.Add(dcim, "b.jpg", 150000, 0x21, runsB.get(), 132593079675000000ULL);
    tree.Add(deeper, "c.jpg", 1000, 0x20, runsC.get());
    tree.Add(deeper, "a.jpg", 700, 0x20, runsA.get());
    tree.TickAll();

    SwappingCallback callback(target, outside);
    std::string output;
    ASSERT_EQ(RecoverFolderToFolder(&callback, &device, tree.Root(), target.string(), output), 1);
    EXPECT_EQ(callback.swaps, 4);  // the target, "Recovered Files", DCIM and deeper, each as soon as it stood

    EXPECT_EQ(FilesWithBytes(outside), outsideBefore);
    // Every recovered file is somewhere in the scratch folder outside `outside`, whole.
    auto slice = [&](const std::vector<std::pair<uint64_t, uint64_t>>& extents, size_t size) {
        Bytes bytes;
        for (const auto& [cluster, count] : extents)
            bytes.insert(bytes.end(), device.Bytes().begin() + cluster * 512, device.Bytes().begin() + (cluster + count) * 512);
        bytes.resize(size);
        return bytes;
    };
    const std::map<std::string, Bytes> expected = {{"a.jpg", slice({{100, 2}}, 700)},
                                                   {"b.jpg", slice({{300, 300}}, 150000)},
                                                   {"c.jpg", slice({{900, 1}, {1000, 1}}, 1000)}};
    std::map<std::string, int> found;
    for (const auto& [name, bytes] : FilesWithBytes(dir.Path())) {
        if (name.rfind("outside/", 0) == 0) continue;
        const std::string file = fs::path(name).filename().string();
        ++found[file];
        ASSERT_TRUE(expected.count(file)) << name;
        EXPECT_TRUE(bytes == expected.at(file)) << name;
    }
    EXPECT_EQ(found, (std::map<std::string, int>{{"a.jpg", 2}, {"b.jpg", 1}, {"c.jpg", 1}}));
}

}  // namespace
