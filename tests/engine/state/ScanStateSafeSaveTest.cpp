// A scan-state save replaces its file whole or not at all, and writes nothing but a regular
// file of its own: never through a link, into a pipe or onto a device.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/state/CRSDataEx.h"
#include "engine/state/RSGuid.h"
#include "ScanStateTestSupport.h"

using namespace scanstate_test;
namespace fs = std::filesystem;

namespace {

// Saves one node-tree section holding `data`; false when any step failed.
bool Save(const std::string& path, const Bytes& data) {
    CRSDataEx writer{CRSData::kModeWrite};
    try {
        if (!writer.Open(path.c_str(), true) || !writer.SetVersion(2)) return false;
        writer.BeginSection(GUID_RS_NODE_TREE);
        writer.Write(data.data(), data.size());
        writer.EndSection();
    } catch (const IRSException&) {
        writer.Close();
        return false;
    }
    return writer.Close();
}

// The node-tree section of the state file at `path`; empty when it cannot be loaded.
Bytes Load(const std::string& path, size_t size) {
    CRSDataEx reader{CRSData::kModeRead};
    Bytes back(size);
    try {
        if (!reader.Open(path.c_str(), false) || !reader.IsValidFile()) return {};
        reader.BeginSection(GUID_RS_NODE_TREE);
        reader.Read(back.data(), back.size());
    } catch (const IRSException&) {
        return {};
    }
    return back;
}

// Runs `body` in a child process; its exit status (or 128 + the signal that ended it).
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

size_t Entries(const std::string& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class ScanStateSafeSave : public ::testing::Test {
protected:
    ScratchDir dir;
    const Bytes oldData = MixedData(20000, 1);
    const Bytes newData = MixedData(30000, 2);
};

TEST_F(ScanStateSafeSave, ASaveReplacesTheFileWholeAndLeavesNothingBeside) {
    const std::string path = dir.File("ts1.rs");
    ASSERT_TRUE(Save(path, oldData));
    ASSERT_TRUE(Save(path, newData));
    EXPECT_EQ(Load(path, newData.size()), newData);
    EXPECT_EQ(Entries(dir.File("")), 1u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A folder reached through a link is the user's choice of place: the save lands there.
    fs::create_directory(dir.File("real"));
    fs::create_directory_symlink(dir.File("real"), dir.File("states"));
    ASSERT_TRUE(Save(dir.File("states/ts2.rs"), newData));
    EXPECT_EQ(Load(dir.File("real/ts2.rs"), newData.size()), newData);
    // Reading follows a link to a state file.
    fs::create_symlink(path, dir.File("ts3.rs"));
    EXPECT_EQ(Load(dir.File("ts3.rs"), newData.size()), newData);
}

TEST_F(ScanStateSafeSave, LinksPipesDevicesAndFoldersAreNeverWritten) {
    const std::string victim = dir.File("notes.txt");
    WriteAll(victim, Bytes{'k', 'e', 'e', 'p'});
    fs::create_symlink(victim, dir.File("link.rs"));
    fs::create_symlink(dir.File("missing"), dir.File("dangling.rs"));
    ASSERT_EQ(mkfifo(dir.File("pipe.rs").c_str(), 0600), 0);
    fs::create_directory(dir.File("folder.rs"));
    std::vector<std::string> refused = {dir.File("link.rs"), dir.File("dangling.rs"), dir.File("pipe.rs"),
                                        dir.File("folder.rs"), "/dev/null"};
    if (mknod(dir.File("null.rs").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) refused.push_back(dir.File("null.rs"));
    const size_t before = Entries(dir.File(""));
    for (const std::string& path : refused) {
        CRSDataEx writer{CRSData::kModeWrite};
        EXPECT_FALSE(writer.Open(path.c_str(), true)) << path;
        EXPECT_FALSE(writer.Open(path.c_str(), false)) << path;
    }
    EXPECT_EQ(ReadAll(victim), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(dir.File("missing")));
    EXPECT_TRUE(fs::is_symlink(dir.File("link.rs")));
    EXPECT_EQ(Entries(dir.File("")), before);
    // Loading from a pipe does not wait for a writer that never comes.
    CRSDataEx reader{CRSData::kModeRead};
    EXPECT_FALSE(reader.Open(dir.File("pipe.rs").c_str(), false));
}

TEST_F(ScanStateSafeSave, AFolderThatCannotBeWrittenFailsTheSaveCleanly) {
    const std::string path = dir.File("ts1.rs");
    ASSERT_TRUE(Save(path, oldData));
    // Root writes anywhere: the attempt runs as an unprivileged user in a folder it does not own.
    const bool root = geteuid() == 0;
    if (root) {
        fs::permissions(dir.File(""), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(path, fs::perms::others_read, fs::perm_options::add);
    } else {
        fs::permissions(dir.File(""), fs::perms::owner_write, fs::perm_options::remove);
    }
    const int status = InChild([&] {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
        return Save(path, newData) ? 1 : 0;
    });
    fs::permissions(dir.File(""), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Load(path, oldData.size()), oldData);
    EXPECT_EQ(Entries(dir.File("")), 1u);
}

TEST_F(ScanStateSafeSave, AFailedWriteLeavesTheOldFile) {
    const std::string path = dir.File("ts1.rs");
    ASSERT_TRUE(Save(path, oldData));
    const int status = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{10000, 10000};
        setrlimit(RLIMIT_FSIZE, &limit);
        return Save(path, MixedData(0x80000 * 2, 3)) ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Load(path, oldData.size()), oldData);
    EXPECT_EQ(Entries(dir.File("")), 1u);
    // Abandoning a save on purpose does the same.
    CRSDataEx writer{CRSData::kModeWrite};
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    ASSERT_TRUE(writer.SetVersion(2));
    writer.Abandon();
    EXPECT_EQ(Load(path, oldData.size()), oldData);
    EXPECT_EQ(Entries(dir.File("")), 1u);
}

TEST_F(ScanStateSafeSave, ASaveKilledMidwayLeavesTheOldFileLoadable) {
    const std::string path = dir.File("ts1.rs");
    ASSERT_TRUE(Save(path, oldData));
    const int status = InChild([&] {
        CRSDataEx writer{CRSData::kModeWrite};
        if (!writer.Open(path.c_str(), true) || !writer.SetVersion(2)) return 1;
        writer.BeginSection(GUID_RS_NODE_TREE);
        const Bytes half = MixedData(0x80000 + 5000, 4);
        writer.Write(half.data(), half.size());  // one buffer flushed, the rest pending
        raise(SIGKILL);
        return 2;
    });
    EXPECT_EQ(status, 128 + SIGKILL);
    EXPECT_EQ(Load(path, oldData.size()), oldData);
}

TEST_F(ScanStateSafeSave, OpeningWithoutCreateKeepsWhatTheFileHeld) {
    const std::string path = dir.File("ts1.rs");
    ASSERT_TRUE(Save(path, oldData));
    CRSDataEx writer{CRSData::kModeWrite};
    ASSERT_TRUE(writer.Open(path.c_str(), false));
    writer.BeginSection(GUID_RS_PAGE_KINDS);
    writer.Write(newData.data(), 10);
    writer.EndSection();
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(Load(path, oldData.size()), oldData);
    EXPECT_EQ(ParseStateFile(ReadAll(path)).sections.size(), 2u);
}

}  // namespace
