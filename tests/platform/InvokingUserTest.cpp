// Started through sudo or pkexec, the program runs as root, but what it makes belongs to the
// user who started it, so that they can move or delete it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/CFolder.h"
#include "platform/CReplacingFile.h"
#include "platform/CWin32File.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

// Sets the variables a launcher leaves for the life of the object.
class Launcher {
public:
    Launcher(std::initializer_list<std::pair<const char*, const char*>> variables) {
        for (const char* name : {"SUDO_UID", "SUDO_GID", "PKEXEC_UID"}) unsetenv(name);
        for (const auto& [name, value] : variables) setenv(name, value, 1);
    }
    ~Launcher() {
        for (const char* name : {"SUDO_UID", "SUDO_GID", "PKEXEC_UID"}) unsetenv(name);
    }
};

class InvokingUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "handing files over needs root";
        char name[] = "/tmp/opr-owner-XXXXXX";
        root = mkdtemp(name);
    }
    void TearDown() override {
        if (!root.empty()) fs::remove_all(root);
    }
    // Makes a folder, a file in it, a file by path, a replaced file and a folder path.
    void MakeEverything() {
        platform::CFolder top, sub;
        ASSERT_EQ(top.Open(root.string()), 0);
        ASSERT_EQ(top.MakeFolder("Recovered Files", sub), 0);
        platform::CWin32File file;
        ASSERT_EQ(sub.CreateFile("a.jpg", file), 0);
        file.Close();
        ASSERT_EQ(file.CreateNew((root / "preview.jpg").string()), 0);
        file.Close();
        platform::CReplacingFile state;
        ASSERT_EQ(state.Begin((root / "ts1.rs").string(), false), 0);
        ASSERT_TRUE(state.Commit());
        ASSERT_TRUE(platform::MakeSureDirectoryPathExists((root / "new/target/").string()));
    }
    void ExpectOwners(uid_t uid, gid_t gid) {
        for (const char* name : {"Recovered Files", "Recovered Files/a.jpg", "preview.jpg", "ts1.rs", "new", "new/target"}) {
            struct stat st {};
            ASSERT_EQ(lstat((root / name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_uid, uid) << name;
            EXPECT_EQ(st.st_gid, gid) << name;
        }
    }
    fs::path root;
};

TEST_F(InvokingUserTest, SudoHandsEverythingMadeToItsUser) {
    Launcher sudo{{"SUDO_UID", "65534"}, {"SUDO_GID", "65533"}};
    MakeEverything();
    ExpectOwners(65534, 65533);
}

TEST_F(InvokingUserTest, PkexecHandsEverythingMadeToItsUserAndTheirGroup) {
    const passwd* user = getpwuid(65534);
    if (user == nullptr) GTEST_SKIP() << "no user 65534 here";
    Launcher pkexec{{"PKEXEC_UID", "65534"}};
    MakeEverything();
    ExpectOwners(65534, user->pw_gid);
}

TEST_F(InvokingUserTest, WithoutALauncherOrWithNonsenseRootKeepsWhatItMakes) {
    for (const char* uid : {"", "0", "abc", "12x"}) {
        Launcher odd{{"SUDO_UID", uid}, {"PKEXEC_UID", uid}};
        fs::remove_all(root);
        fs::create_directory(root);
        MakeEverything();
        ExpectOwners(0, 0);
    }
}

}  // namespace
