/*
 * Tests that the ticked part of a found-file tree is copied out of an in-memory disk into a real
 * folder, both by RecoverFolderToFolder and by RecoverFileToFolder. Each test builds a Tree over
 * the fixture's MemoryDevice, ticks records and runs the recovery. It then checks the folder that
 * was made, the sizes and bytes of the files, and the text log a RecordingCallback keeps. Covered
 * cases are numbered clashes, unticked roots, refused targets, unreadable sectors, hostile names,
 * cancelling, and concurrent copies to one path whose device reads must never overlap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/recover/CRecoverFileJob.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "support/MemoryDevice.h"

using namespace recover_test;
namespace fs = std::filesystem;

namespace {

class RecoverIntoFolderTest : public ::testing::Test {
protected:
    // Sector size lives in the shared CDataBase singleton, so it is set before every test; the
    // offsets the tests compute as cluster * 512 rely on it and on Tree's default of one sector
    // per cluster.
    void SetUp() override { CDataBase::GetInstance()->m_nBytesPerSector = 512; }
    MemoryDevice device{2000};
    ScratchFolder dir;
    Tree tree;
    // Two clusters from cluster 100 hold 1024 bytes, enough for every file below that shares this
    // list, the largest being 700 bytes.
    std::unique_ptr<IDataRunList> runs = Runs({{100, 2}});
};

TEST_F(RecoverIntoFolderTest, TickedFoldersAndFilesWithNumberedClashes) {
    CNode* dcim1 = tree.Add(nullptr, "DCIM", 0, 0x10);
    CNode* dcim2 = tree.Add(nullptr, "DCIM", 0, 0x10);
    tree.Add(dcim1, "a.jpg", 700, 0x20, runs.get());
    tree.Add(dcim1, "a.jpg", 600, 0x20, runs.get());
    tree.Add(dcim1, "a.jpg", 500, 0x20, runs.get());
    tree.Add(dcim2, "readme", 10, 0x20, runs.get());
    tree.Add(dcim2, "readme", 20, 0x20, runs.get());
    CNode* skipped = tree.Add(nullptr, "unticked.jpg", 10, 0x20, runs.get());
    tree.TickAll();
    skipped->GetRecord()->SetCheckState(iFileInformation::kUnchecked);
    // With "Recovered Files" and "Recovered Files1" already taken, the recovery must pick the next
    // free number, so the output is "Recovered Files2".
    fs::create_directory(dir / "Recovered Files");
    fs::create_directory(dir / "Recovered Files1");

    RecordingCallback callback;
    std::string output;
    // A return of 1 is success and fills `output` with the folder that was made.
    ASSERT_EQ(RecoverFolderToFolder(&callback, &device, tree.Root(), dir.Path().string(), output), 1);
    EXPECT_EQ(output, dir / "Recovered Files2");
    // Children are walked newest first: the second DCIM added is met first.
    EXPECT_EQ(FilesBelow(output), (std::set<std::string>{"DCIM/", "DCIM/readme", "DCIM/readme_000", "DCIM1/",
                                                         "DCIM1/a.jpg", "DCIM1/a_000.jpg", "DCIM1/a_001.jpg"}));
    // The 500-byte a.jpg was added last, is met first and keeps the plain name, while the 700-byte
    // one, met third, gets _001.
    EXPECT_EQ(fs::file_size(output + "/DCIM1/a.jpg"), 500u);
    EXPECT_EQ(fs::file_size(output + "/DCIM1/a_001.jpg"), 700u);
    // Five ticked files are written and each is reported once; the unticked file is neither
    // written nor counted.
    EXPECT_EQ(std::count(callback.calls.begin(), callback.calls.end(), "FilesDone 1"), 5);
}

TEST_F(RecoverIntoFolderTest, AnUntickedRootCreatesOnlyTheTargetFolder) {
    tree.Add(nullptr, "a.jpg", 700, 0x20, runs.get());
    std::string output = "unchanged";
    const std::string target = dir / "new/target";
    // A null callback is accepted; with nothing ticked the result is 0, yet the target and its
    // missing parent "new" are still made.
    EXPECT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), target, output), 0);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(output, "unchanged");
}

TEST_F(RecoverIntoFolderTest, NoRecoveredFilesFolderMeansFailure) {
    tree.Add(nullptr, "a.jpg", 700, 0x20, runs.get());
    tree.TickAll();
    { std::ofstream(dir / "plain") << "x"; }
    std::string output;
    // The target is a regular file, so no folder can be made in it; the result is 0, `output` is
    // cleared and nothing else appears.
    EXPECT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), dir / "plain", output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(FilesBelow(dir.Path()), std::set<std::string>{"plain"});
}

TEST_F(RecoverIntoFolderTest, UnreadableSectorsAreZerosAndCounted) {
    auto sixSectors = Runs({{100, 6}});
    auto elsewhere = Runs({{400, 6}});
    tree.Add(nullptr, "damaged.jpg", 3000, 0x20, sixSectors.get());
    tree.Add(nullptr, "whole.jpg", 3000, 0x20, elsewhere.get());
    tree.TickAll();
    // With one sector per cluster the file starts at sector 100, so sectors 102 and 103 are its
    // bytes 1024 to 2047.
    device.failing = {102, 103};  // the middle of the damaged file
    RecordingCallback callback;
    std::string output;
    ASSERT_EQ(RecoverFolderToFolder(&callback, &device, tree.Root(), dir.Path().string(), output), 1);
    // The 3000 bytes span six sectors; the two failed sectors must come out as zeros, with the
    // rest copied unchanged.
    Bytes expected(device.Bytes().begin() + 100 * 512, device.Bytes().begin() + 100 * 512 + 3000);
    std::fill(expected.begin() + 1024, expected.begin() + 2048, 0);
    EXPECT_TRUE(ReadFile(output + "/damaged.jpg") == expected);
    EXPECT_TRUE(ReadFile(output + "/whole.jpg") ==
                Bytes(device.Bytes().begin() + 400 * 512, device.Bytes().begin() + 400 * 512 + 3000));
    // One file had unreadable sectors, both count as written.
    EXPECT_EQ(std::count(callback.calls.begin(), callback.calls.end(), "UnreadableSectors 2"), 1);
    // Only one UnreadableSectors report is made in the whole run, the one counting 2.
    EXPECT_EQ(std::count_if(callback.calls.begin(), callback.calls.end(),
                            [](const std::string& c) { return c.rfind("UnreadableSectors", 0) == 0; }), 1);
    EXPECT_EQ(std::count(callback.calls.begin(), callback.calls.end(), "FilesDone 1"), 2);
}

TEST_F(RecoverIntoFolderTest, OnlyAnAbsoluteFolderIsATarget) {
    tree.Add(nullptr, "a.jpg", 700, 0x20, runs.get());
    tree.TickAll();
    const fs::path cwd = fs::current_path();
    // Working in the scratch folder means a relative target that was wrongly created would show up
    // there; the old directory is restored before the checks.
    fs::current_path(dir.Path());
    std::string output;
    for (const char* target : {"", "relative", "./here", "relative/deeper/"})
        EXPECT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), target, output), 0) << target;
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    EXPECT_EQ(output, "");
}

TEST_F(RecoverIntoFolderTest, HostileNamesAllLandInsideTheFolder) {
    const std::string names[] = {"../../escape.jpg", "/etc/passwd", "", ".", "..", "a/../../b.jpg",
                                 std::string(300, 'L') + ".jpg", "x\\..\\y.jpg", "...", "-rf"};
    // Each hostile name is placed at the root, inside a folder named "..", and inside one named
    // "../../up", so folder names are tested as well as file names.
    CNode* folderDot = tree.Add(nullptr, "..", 0, 0x10);
    CNode* folderSlash = tree.Add(nullptr, "../../up", 0, 0x10);
    for (const std::string& name : names) {
        tree.Add(nullptr, name, 10, 0x20, runs.get());
        tree.Add(folderDot, name, 10, 0x20, runs.get());
        tree.Add(folderSlash, name, 10, 0x20, runs.get());
    }
    tree.TickAll();
    const std::string target = dir / "target";
    std::string output;
    ASSERT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), target, output), 1);
    // Canonical paths resolve links and "..", so the prefix check below catches any entry that
    // resolves outside the output folder.
    const fs::path inside = fs::canonical(output);
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
        const fs::path p = fs::canonical(e.path());
        if (p == inside) continue;
        EXPECT_EQ(p.string().rfind(inside.string() + "/", 0), 0u) << p;
        if (e.is_regular_file()) {
            ++files;
            // The 300-character name must have been shortened to the usual 255-byte limit for one
            // name.
            EXPECT_LE(e.path().filename().string().size(), 255u);
        }
    }
    // Ten names in three places give 30 files: none may be dropped, even when several names map to
    // the same safe name.
    EXPECT_EQ(files, 3 * std::size(names));
    // Nothing was made beside the target folder.
    EXPECT_EQ(FilesBelow(dir.Path()).count("escape.jpg"), 0u);
    // The scratch folder holds only "target".
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(RecoverIntoFolderTest, ACancelEndsTheWalkAndKeepsWhatWasMade) {
    for (int i = 0; i < 5; ++i) tree.Add(nullptr, "f" + std::to_string(i) + ".jpg", 700, 0x20, runs.get());
    tree.TickAll();
    RecordingCallback callback;
    // Log answers -1 once seven calls are logged, so the seventh call, numbered 6, is the first to
    // cancel.
    callback.cancelAt = 6;  // the second file's BytesDone
    std::string output;
    ASSERT_EQ(RecoverFolderToFolder(&callback, &device, tree.Root(), dir.Path().string(), output), 1);
    // Children are met newest first, so f4 and then f3 are made before the cancel and f0 to f2 are
    // never started.
    EXPECT_EQ(FilesBelow(output), (std::set<std::string>{"f4.jpg", "f3.jpg"}));
    EXPECT_EQ(fs::file_size(output + "/f4.jpg"), 700u);
    EXPECT_EQ(fs::file_size(output + "/f3.jpg"), 700u);  // that write was done; the answer came after it
}

// A device that notes how many reads run at once.
class OverlapDevice : public MemoryDevice {
public:
    using MemoryDevice::MemoryDevice;
    // The counter is bumped outside the lock and the sleep widens each call, so two reads running
    // at once push `most` above 1 even though the base read itself is serialised.
    bool ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) override {
        const int now = ++inside_;
        if (now > most) most = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        bool ok;
        {
            std::lock_guard<std::mutex> guard(log_);
            ok = MemoryDevice::ReadSectors(buffer, s, n, bps);
        }
        --inside_;
        return ok;
    }
    // Highest number of ReadSectors calls seen in flight at the same time.
    std::atomic<int> most{0};

private:
    std::atomic<int> inside_{0};
    std::mutex log_;
};

TEST_F(RecoverIntoFolderTest, ExtractionsOfOneFileNeverOverlap) {
    OverlapDevice slow(2000);
    auto long_runs = Runs({{100, 1000}});
    // 1000 one-sector clusters of 512 bytes give exactly the 512000 bytes recorded as the size.
    CNode* file = tree.Add(nullptr, "big.jpg", 512000, 0x20, long_runs.get());
    const std::string path = dir / "copy.jpg";
    std::vector<std::thread> threads;
    std::atomic<int> written{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { written += RecoverFileToFolder(&slow, file, path, 0); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(written.load(), 4);
    // A peak of 1 shows the four copies of one file to one path never read at the same time.
    EXPECT_EQ(slow.most.load(), 1);
    EXPECT_EQ(fs::file_size(path), 512000u);
    // The threaded form waits for its worker.
    EXPECT_EQ(RecoverFileToFolder(&slow, file, dir / "other.jpg", 1), 1);
    EXPECT_EQ(fs::file_size(dir / "other.jpg"), 512000u);
}

TEST_F(RecoverIntoFolderTest, CopiesOfDifferentFilesToOnePathTakeTurnsAndNeverWriteThroughALink) {
    OverlapDevice slow(2000);
    auto runsA = Runs({{100, 200}});
    auto runsB = Runs({{600, 200}});
    CNode* a = tree.Add(nullptr, "IMG_0001.JPG", 102400, 0x20, runsA.get());
    CNode* b = tree.Add(nullptr, "IMG_0001.JPG", 102400, 0x20, runsB.get());
    const Bytes bytesA(slow.Bytes().begin() + 100 * 512, slow.Bytes().begin() + 300 * 512);
    const Bytes bytesB(slow.Bytes().begin() + 600 * 512, slow.Bytes().begin() + 800 * 512);
    const std::string path = dir / "IMG_0001.JPG";
    std::vector<std::thread> threads;
    std::atomic<int> written{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] { written += RecoverFileToFolder(&slow, i % 2 ? a : b, path, 0); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(written.load(), 6);
    EXPECT_EQ(slow.most.load(), 1);
    const Bytes got = ReadFile(path);
    // The result must be one whole file, never a mix of the two.
    EXPECT_TRUE(got == bytesA || got == bytesB);
    // A hard link planted at the path shares its bytes with a file elsewhere: the copy takes
    // the name over and leaves that file as it was.
    { std::ofstream(dir / "elsewhere.txt") << "twenty bytes of text"; }
    fs::remove(path);
    fs::create_hard_link(dir / "elsewhere.txt", path);
    ASSERT_EQ(RecoverFileToFolder(&slow, a, path, 0), 1);
    EXPECT_TRUE(ReadFile(path) == bytesA);
    // The linked file keeps its 20 bytes.
    EXPECT_EQ(fs::file_size(dir / "elsewhere.txt"), 20u);
}

}  // namespace
