// A recovery whose writes fail says so: a target that runs out of room ends the job with the
// file being written removed and the files before it whole; any other failed file is removed
// and counted while the job goes on; a refused target folder names its reason.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "disk/CDataBase.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "platform/FileError.h"
#include "support/MemoryDevice.h"

using namespace recover_test;
namespace fs = std::filesystem;
using Status = RecoverFolderResult::Status;
using Refusal = RecoverFolderResult::Refusal;

namespace {

class RecoverFullTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDataBase::GetInstance()->m_nBytesPerSector = 512;
        // Walked newest first: a.jpg, b.jpg, the large c.jpg, then d.jpg.
        tree.Add(nullptr, "d.jpg", 10000, 0x20, runsD.get());
        tree.Add(nullptr, "c.jpg", 100000, 0x20, runsC.get());
        tree.Add(nullptr, "b.jpg", 30000, 0x20, runsB.get());
        tree.Add(nullptr, "a.jpg", 20000, 0x20, runsA.get());
        tree.TickAll();
    }

    // The bytes of a file that starts at sector `first` of the device.
    Bytes Source(uint64_t first, size_t size) {
        const auto begin = device.Bytes().begin() + static_cast<std::ptrdiff_t>(first * 512);
        return Bytes(begin, begin + static_cast<std::ptrdiff_t>(size));
    }

    // The files written before the target filled up are whole; the one being written and the
    // ones after it are not there at all.
    void ExpectStoppedAtC(const RecoverFolderResult& outcome, const std::string& folder) {
        EXPECT_EQ(outcome.status, Status::kTargetFull);
        EXPECT_EQ(outcome.error, platform::file_error::kDiskFull);
        EXPECT_EQ(outcome.writtenFiles, 2);
        EXPECT_EQ(outcome.failedFiles, 0);
        EXPECT_EQ(outcome.stoppedAt, folder + "/c.jpg");
        EXPECT_EQ(FilesBelow(folder), (std::set<std::string>{"a.jpg", "b.jpg"}));
        EXPECT_EQ(ReadFile(folder + "/a.jpg"), Source(100, 20000));
        EXPECT_EQ(ReadFile(folder + "/b.jpg"), Source(200, 30000));
    }

    MemoryDevice device{2000};
    ScratchFolder dir;
    Tree tree;
    std::unique_ptr<IDataRunList> runsA = Runs({{100, 40}});
    std::unique_ptr<IDataRunList> runsB = Runs({{200, 60}});
    std::unique_ptr<IDataRunList> runsC = Runs({{300, 200}});
    std::unique_ptr<IDataRunList> runsD = Runs({{600, 20}});
};

// Runs the job in a child process whose files may not grow beyond `limit` bytes (writes past
// it fail with EFBIG, the signal ignored) and gives back what the job answered.
RecoverFolderResult RecoverUnderFileSizeLimit(CRecoverFolderJob& job, rlim_t limit) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        job.RecoverFolderBody();
        const RecoverFolderResult& r = job.outcome;
        const std::string text = std::to_string(int(r.status)) + " " + std::to_string(r.error) + " " +
                                 std::to_string(r.writtenFiles) + " " + std::to_string(r.failedFiles) + " " +
                                 r.outputPath + "\n" + r.stoppedAt;
        (void)!write(pipeFds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    RecoverFolderResult r;
    std::istringstream in(text);
    int code = 0;
    in >> code >> r.error >> r.writtenFiles >> r.failedFiles >> std::ws;
    r.status = Status(code);
    std::getline(in, r.outputPath);
    std::getline(in, r.stoppedAt);
    return r;
}

TEST_F(RecoverFullTargetTest, AFileSizeLimitEndsTheJobWithoutACutFile) {
    CRecoverFolderJob job;
    job.device = &device;
    job.root = tree.Root();
    job.targetFolder = dir.Path().string();
    const RecoverFolderResult outcome = RecoverUnderFileSizeLimit(job, 64 * 1024);
    EXPECT_EQ(outcome.outputPath, dir / "Recovered Files");
    ExpectStoppedAtC(outcome, dir / "Recovered Files");
}

TEST_F(RecoverFullTargetTest, AFullFileSystemEndsTheJobWithoutACutFile) {
    const std::string mountPoint = dir / "small";
    fs::create_directory(mountPoint);
    // 128 KiB: room for a.jpg and b.jpg (13 pages), not for c.jpg as well.
    if (mount("opr-full-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128k,mode=0700") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root (CAP_SYS_ADMIN): " << std::strerror(errno);
    RecordingCallback callback;
    const RecoverFolderResult outcome = RecoverFolder(&callback, &device, tree.Root(), mountPoint);
    ExpectStoppedAtC(outcome, mountPoint + "/Recovered Files");
    EXPECT_EQ(std::count(callback.calls.begin(), callback.calls.end(), "FilesDone 1"), 2);
    std::string output;
    EXPECT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), mountPoint, output),
              CRecoverFolderJob::kTargetFull);
    umount2(mountPoint.c_str(), MNT_DETACH);
}

TEST_F(RecoverFullTargetTest, AFailedFileIsRemovedCountedAndTheJobGoesOn) {
    // Said to hold 5,000 bytes but without any data: the writer cannot copy it.
    tree.Add(nullptr, "lost.jpg", 5000, 0x20, nullptr)->GetRecord()->SetCheckState(iFileInformation::kChecked);
    const RecoverFolderResult outcome = RecoverFolder(nullptr, &device, tree.Root(), dir.Path().string());
    EXPECT_EQ(outcome.status, Status::kRecovered);
    EXPECT_EQ(outcome.writtenFiles, 4);
    EXPECT_EQ(outcome.failedFiles, 1);
    EXPECT_EQ(FilesBelow(outcome.outputPath), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(ReadFile(outcome.outputPath + "/c.jpg"), Source(300, 100000));
}

TEST_F(RecoverFullTargetTest, ARefusedTargetNamesItsReason) {
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    { std::ofstream(dir / "file") << "x"; }
    const struct {
        std::string target;
        Refusal refusal;
    } cases[] = {
        {dir / "link", Refusal::kLink},
        {dir / "file", Refusal::kNotFolder},
        {"relative/folder", Refusal::kNotAbsolute},
        {"", Refusal::kNotAbsolute},
    };
    for (const auto& c : cases) {
        const RecoverFolderResult outcome = RecoverFolder(nullptr, &device, tree.Root(), c.target);
        EXPECT_EQ(outcome.status, Status::kTargetRefused) << c.target;
        EXPECT_EQ(outcome.refusal, c.refusal) << c.target;
        EXPECT_EQ(outcome.writtenFiles, 0) << c.target;
    }
    EXPECT_TRUE(fs::is_empty(dir / "real"));
    // A folder the job may not write into (root may write anywhere: then it is not refused).
    if (geteuid() != 0) {
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        const RecoverFolderResult outcome = RecoverFolder(nullptr, &device, tree.Root(), dir / "locked");
        EXPECT_EQ(outcome.status, Status::kTargetRefused);
        EXPECT_EQ(outcome.refusal, Refusal::kNoPermission);
    }
}

}  // namespace
