/*
 * Runs the platform file layer against a real folder made fresh under /tmp for each fixture test.
 * It checks how files open, create, read, write, seek and take times and attributes, and how errno
 * values turn into file error codes. It also checks how deletion and folder making treat links,
 * non-files and modes, and what a replacing save leaves when the folder sync fails. The tests
 * share no state; the two that change the umask or the folder sync call set them back before their
 * checks end.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/CFolder.h"
#include "platform/CReplacingFile.h"
#include "platform/CWin32File.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;
using platform::CWin32File;
namespace fe = platform::file_error;

namespace {

// Each test gets its own mkdtemp folder, so names such as "plain" or "linked" never meet across
// tests.
class FileLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/opr-files-XXXXXX";
        root = mkdtemp(name);
    }
    void TearDown() override {
        // Owner permissions go back on the root first, so remove_all can still enter and empty it
        // whatever mode a test left there.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    std::string P(const std::string& rel) const { return (root / rel).string(); }
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string, not an
    // error.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path root;
};

TEST_F(FileLayerTest, CreateNewIsExclusiveAndMapsErrors) {
    CWin32File f;
    EXPECT_EQ(f.CreateNew(P("a.jpg")), fe::kNone);
    EXPECT_TRUE(f.IsOpen());
    f.Close();
    f.Close();  // twice is harmless
    EXPECT_EQ(f.CreateNew(P("a.jpg")), fe::kFileExists);
    EXPECT_EQ(f.CreateNew(P("missing/a.jpg")), fe::kPathNotFound);
    EXPECT_EQ(f.CreateNew(P(std::string(256, 'n'))), fe::kFilenameTooLong);
    EXPECT_EQ(f.CreateNew(P(std::string(255, 'n'))), fe::kNone);
    f.Close();
    // Short components are appended until the whole path reaches kMaxPath, so only the full
    // length, never one name, is too long.
    std::string deep = root.string();
    while (deep.size() < platform::kMaxPath) deep += "/dddddddddd";
    EXPECT_EQ(f.CreateNew(deep), fe::kFilenameTooLong);
}

// The directory flag is what splits EEXIST into kFileExists for a file and kAlreadyExists for a
// folder.
TEST(FileErrorTest, ErrnoMapsOntoTheCodesRecoveryTests) {
    struct Case {
        int err;
        bool directory;
        int code;
    } cases[] = {
        {0, false, fe::kNone},
        {ENOENT, false, fe::kPathNotFound},      {ENOTDIR, false, fe::kPathNotFound},
        {ENAMETOOLONG, false, fe::kFilenameTooLong},
        {EEXIST, false, fe::kFileExists},        {EEXIST, true, fe::kAlreadyExists},
        {EINVAL, false, fe::kInvalidName},       {EILSEQ, false, fe::kInvalidName},  // names vfat or ntfs3 refuse
        {ENOSPC, false, fe::kDiskFull},          {EDQUOT, false, fe::kDiskFull},
        {EACCES, false, fe::kAccessDenied},      {EROFS, false, fe::kAccessDenied},
        {ELOOP, false, fe::kAccessDenied},       {EIO, false, fe::kGeneralFailure},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::FileErrorFromErrno(c.err, c.directory), c.code) << c.err;
}

TEST_F(FileLayerTest, ModesOpenAsDescribed) {
    CWin32File f;
    EXPECT_FALSE(f.Open(P("none"), CWin32File::kRead));
    EXPECT_EQ(f.LastError(), fe::kPathNotFound);
    // A mode number outside the named modes is refused rather than taken as one of them.
    EXPECT_FALSE(f.Open(P("none"), 5));
    ASSERT_TRUE(f.Open(P("f"), CWin32File::kCreateAlways));
    ASSERT_TRUE(f.WriteAll("hello", 5));
    ASSERT_TRUE(f.Open(P("f"), CWin32File::kOpenAlways));  // keeps the content
    char buf[8] = {};
    // Eight bytes are asked for and five come back: a short read at the end of the file, from the
    // start, since opening kept the content.
    EXPECT_EQ(f.Read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    ASSERT_TRUE(f.SeekTo(1));
    EXPECT_EQ(f.Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "el");
    ASSERT_TRUE(f.Open(P("f"), CWin32File::kCreateAlways));  // empties it
    f.Close();
    EXPECT_EQ(fs::file_size(P("f")), 0u);
    // After Close, writes fail instead of reopening anything.
    EXPECT_FALSE(f.WriteAll("x", 1));  // closed handle
    EXPECT_FALSE(f.Open(root.string(), CWin32File::kReadWrite));  // a folder is not a file
}

TEST_F(FileLayerTest, AReadOnlyFileIsNotDeleted) {
    { std::ofstream(P("kept.jpg")) << "photo"; }
    // No write bit is left, yet the folder is still writable; the delete is refused anyway, and
    // the content survives.
    fs::permissions(P("kept.jpg"), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(platform::DeleteFilePath(P("kept.jpg")));
    EXPECT_EQ(Slurp(P("kept.jpg")), "photo");
    { std::ofstream(P("temp.jpg")) << "copy"; }
    EXPECT_TRUE(platform::DeleteFilePath(P("temp.jpg")));
    EXPECT_FALSE(fs::exists(P("temp.jpg")));
    // A name that no longer exists fails to delete rather than counting as done.
    EXPECT_FALSE(platform::DeleteFilePath(P("temp.jpg")));
}

TEST_F(FileLayerTest, NeverFollowsALinkAtTheLastElement) {
    { std::ofstream(P("victim")) << "keep"; }
    fs::create_symlink(P("victim"), P("link"));
    CWin32File f;
    // Opening through the link with kCreateAlways fails, so the target is never emptied; CreateNew
    // sees the link itself holding the name.
    EXPECT_FALSE(f.Open(P("link"), CWin32File::kCreateAlways));
    EXPECT_EQ(f.CreateNew(P("link")), fe::kFileExists);
    EXPECT_EQ(Slurp(P("victim")), "keep");
    // Only the link goes; its target stays.
    EXPECT_TRUE(platform::DeleteFilePath(P("link")));
    EXPECT_TRUE(fs::exists(P("victim")));
    // Nor is anything but a file or a link removed by name.
    fs::create_directory(P("folder"));
    EXPECT_FALSE(platform::DeleteFilePath(P("folder")));
    ASSERT_EQ(mkfifo(P("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(platform::DeleteFilePath(P("pipe")));
    EXPECT_TRUE(fs::exists(P("folder")) && fs::exists(P("pipe")));
}

TEST_F(FileLayerTest, FullDiskFailsTheWrite) {
    CWin32File f;
    // Every write to /dev/full fails with ENOSPC, which must come back as kDiskFull.
    ASSERT_TRUE(f.Open("/dev/full", CWin32File::kWrite));
    std::string block(70000, 'x');
    EXPECT_FALSE(f.WriteAll(block.data(), block.size()));
    EXPECT_EQ(f.LastError(), fe::kDiskFull);
}

TEST_F(FileLayerTest, DirectoriesAndTheirPaths) {
    EXPECT_TRUE(platform::MakeSureDirectoryPathExists(P("m/n/o/")));
    EXPECT_TRUE(fs::is_directory(P("m/n/o")));
    EXPECT_TRUE(platform::MakeSureDirectoryPathExists(P("m/n/o/file.txt")));
    EXPECT_FALSE(fs::exists(P("m/n/o/file.txt")));
    { std::ofstream(P("plain")) << "x"; }
    // A plain file where a folder should be fails the whole path.
    EXPECT_FALSE(platform::MakeSureDirectoryPathExists(P("plain/sub/")));
}

// A program's private folder: every folder made is 0700 under the usual umask, a folder
// already there is kept as it is, a link on the way is followed only where it already stood
// above the folder, and the folder itself is never a link.
TEST_F(FileLayerTest, PrivateFoldersAreMadeOwnerOnlyAndNeverALink) {
    // With umask 022 a plain mkdir would give 0755, so the 0700 checked below must come from the
    // code itself; the old mask goes back right after.
    const mode_t oldMask = ::umask(022);
    EXPECT_TRUE(platform::MakePrivateFolderPath(P("home/.local/share/Maker/App/")));
    ::umask(oldMask);
    for (const char* made :
         {"home", "home/.local", "home/.local/share", "home/.local/share/Maker", "home/.local/share/Maker/App"})
        EXPECT_EQ(fs::status(P(made)).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    fs::create_directory(P("open"));
    fs::permissions(P("open"), fs::perms::all);
    EXPECT_TRUE(platform::MakePrivateFolderPath(P("open")));
    EXPECT_EQ(fs::status(P("open")).permissions() & fs::perms::all, fs::perms::all) << "kept as it was";

    fs::create_directory(P("elsewhere"));
    fs::create_directory_symlink(P("elsewhere"), P("linked"));
    // The link sits above the new folder and already existed, so it is followed and App lands in
    // elsewhere.
    EXPECT_TRUE(platform::MakePrivateFolderPath(P("linked/App")));
    EXPECT_TRUE(fs::is_directory(P("elsewhere/App")));
    // A final element that is a link is refused, with or without a trailing slash.
    EXPECT_FALSE(platform::MakePrivateFolderPath(P("linked")));
    EXPECT_FALSE(platform::MakePrivateFolderPath(P("linked/")));
    { std::ofstream(P("plain")) << "x"; }
    EXPECT_FALSE(platform::MakePrivateFolderPath(P("plain/App")));
    for (const std::string& bad : {std::string(), std::string("relative/App"), P("home/../App")})
        EXPECT_FALSE(platform::MakePrivateFolderPath(bad)) << bad;
}

// Run as root (as through sudo), a folder made inside another user's folder is that user's.
TEST_F(FileLayerTest, APrivateFolderBelongsToTheOwnerOfTheFolderItIsMadeIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    fs::create_directory(P("user"));
    // Uid 4321 and gid 4322 need not name real accounts; only the numbers are compared.
    ASSERT_EQ(::chown(P("user").c_str(), 4321, 4322), 0);
    ASSERT_TRUE(platform::MakePrivateFolderPath(P("user/.local/App")));
    // The root folder and its "root" child are made by root, so App stays root's.
    ASSERT_TRUE(platform::MakePrivateFolderPath(P("root/App")));
    struct stat st {};
    for (const char* made : {"user/.local", "user/.local/App"}) {
        ASSERT_EQ(::stat(P(made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, 4321u) << made;
        EXPECT_EQ(st.st_gid, 4322u) << made;
    }
    ASSERT_EQ(::stat(P("root/App").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(FileLayerTest, FoldersMakeOneNameAtATimeAndNeverFollowALink) {
    platform::CFolder top, sub, again;
    // Only an absolute path to an existing real folder opens; relative, empty, missing, file and
    // link all give kPathNotFound.
    EXPECT_EQ(top.Open("relative/path"), fe::kPathNotFound);
    EXPECT_EQ(top.Open(""), fe::kPathNotFound);
    EXPECT_EQ(top.Open(P("missing")), fe::kPathNotFound);
    { std::ofstream(P("plain")) << "x"; }
    EXPECT_EQ(top.Open(P("plain")), fe::kPathNotFound);
    fs::create_directory(P("elsewhere"));
    fs::create_directory_symlink(P("elsewhere"), P("linked"));
    EXPECT_EQ(top.Open(P("linked")), fe::kPathNotFound);
    ASSERT_EQ(top.Open(root.string()), fe::kNone);

    EXPECT_EQ(top.MakeFolder("d", sub), fe::kNone);
    EXPECT_TRUE(sub.IsOpen());
    EXPECT_EQ(top.MakeFolder("d", again), fe::kAlreadyExists);
    // On failure the output folder is left closed.
    EXPECT_FALSE(again.IsOpen());
    EXPECT_EQ(top.OpenFolder("linked", again), fe::kPathNotFound);
    // Names must be one plain component: empty, dot entries, a slash inside or a leading slash are
    // all kInvalidName, for folders and files alike.
    for (const char* bad : {"", ".", "..", "a/b", "/abs"}) {
        EXPECT_EQ(top.MakeFolder(bad, again), fe::kInvalidName) << bad;
        CWin32File f;
        EXPECT_EQ(top.CreateFile(bad, f), fe::kInvalidName) << bad;
    }
    EXPECT_EQ(top.MakeFolder(std::string(256, 'd'), again), fe::kFilenameTooLong);

    CWin32File f;
    ASSERT_EQ(sub.CreateFile("a.jpg", f), fe::kNone);
    EXPECT_TRUE(f.WriteAll("photo", 5));
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(Slurp(P("d/a.jpg")), "photo");
    EXPECT_EQ(sub.CreateFile("a.jpg", f), fe::kFileExists);
    // The folder was swapped for a link after it was opened: what is made through the open
    // folder lands in the folder itself, now nameless, never where the link points.
    fs::rename(P("d"), P("moved"));
    fs::create_directory_symlink(P("elsewhere"), P("d"));
    ASSERT_EQ(sub.CreateFile("b.jpg", f), fe::kNone);
    f.Close();
    EXPECT_TRUE(fs::exists(P("moved/b.jpg")));
    EXPECT_TRUE(fs::is_empty(P("elsewhere")));
    // A link planted inside the moved folder takes the name, so CreateFile refuses it and the
    // link's target keeps its byte.
    fs::create_symlink(P("plain"), P("moved/c.jpg"));
    EXPECT_EQ(sub.CreateFile("c.jpg", f), fe::kFileExists);
    EXPECT_EQ(Slurp(P("plain")), "x");
}

// Always fails with EIO, so the folder sync after the rename reports an error.
int FailingSync(int) {
    errno = EIO;
    return -1;
}

// The folder's sync comes after the rename: when it fails, the save answers false, yet the new
// content is in place and no temporary file is left beside it.
TEST_F(FileLayerTest, AFolderSyncThatFailsAfterTheRenameLeavesTheNewContentInPlace) {
    { std::ofstream(P("state.rs")) << "old"; }
    platform::CReplacingFile save;
    ASSERT_EQ(save.Begin(P("state.rs"), false), fe::kNone);
    ASSERT_TRUE(save.File().WriteAll("new", 3));
    platform::SetFolderSyncCall(&FailingSync);
    EXPECT_FALSE(save.Commit());
    platform::SetFolderSyncCall(nullptr);
    EXPECT_FALSE(save.IsActive());
    EXPECT_EQ(Slurp(P("state.rs")), "new");
    // Only state.rs remains in the root: the new content, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// FILETIME of 2021-03-04 05:06:07.5 UTC.
constexpr uint64_t kSomeTime = 132593079675000000ULL;
// FILETIME counts 100 ns ticks from 1601: 132593079675000000 / 10^7 = 13259307967.5 s, minus the
// 11644473600 s between the two epochs, gives 1614834367 s and 500000000 ns.
constexpr time_t kSomeUnix = 1614834367;

TEST_F(FileLayerTest, TimesComeFromFileTimesAndZeroLeavesATime) {
    { std::ofstream(P("t")) << "x"; }
    struct stat before {};
    ASSERT_EQ(stat(P("t").c_str(), &before), 0);
    CWin32File f;
    ASSERT_TRUE(f.Open(P("t"), CWin32File::kWrite));
    // Zeros in the first two places leave those times alone; only the third, the modification
    // time, changes, as the access-time check shows.
    ASSERT_TRUE(f.SetTimes(0, 0, kSomeTime));
    struct stat st {};
    ASSERT_EQ(stat(P("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kSomeUnix);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
    EXPECT_EQ(st.st_atim.tv_sec, before.st_atim.tv_sec);
    // 1601-01-01 plus one tick lies before 1970: a negative Unix time, not a wrap.
    ASSERT_TRUE(f.SetTimes(0, 1, 0));
    ASSERT_EQ(stat(P("t").c_str(), &st), 0);
    EXPECT_LT(st.st_atim.tv_sec, 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kSomeUnix);
}

TEST_F(FileLayerTest, ReadOnlyClearsWriteBitsAndKeepsTimes) {
    { std::ofstream(P("r")) << "x"; }
    CWin32File f;
    ASSERT_TRUE(f.Open(P("r"), CWin32File::kWrite));
    ASSERT_TRUE(f.SetTimes(kSomeTime, kSomeTime, kSomeTime));
    // These bits include the one taken as read-only: every write bit is cleared while owner read
    // stays, and the times just set survive the mode change.
    ASSERT_TRUE(f.SetAttributes(0x01 | 0x20 | 0x04));
    f.Close();
    struct stat st {};
    ASSERT_EQ(stat(P("r").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
    EXPECT_NE(st.st_mode & S_IRUSR, 0u);
    EXPECT_EQ(st.st_mtim.tv_sec, kSomeUnix);
    EXPECT_EQ(st.st_atim.tv_sec, kSomeUnix);
    // Attributes without read-only change nothing.
    { std::ofstream(P("w")) << "x"; }
    ASSERT_TRUE(f.Open(P("w"), CWin32File::kWrite));
    ASSERT_TRUE(f.SetAttributes(0x20));
    f.Close();
    ASSERT_EQ(stat(P("w").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

}  // namespace

namespace {

TEST_F(FileLayerTest, SeeksSizesAndReadsPast4GiB) {
    CWin32File f;
    ASSERT_TRUE(f.Open(P("big.bin"), CWin32File::kCreateAlways));
    // 5000000000 is past 2^32 = 4294967296, so seeks, sizes and reads must carry 64-bit offsets.
    const uint64_t far = 5000000000ull;  // a sparse file
    ASSERT_TRUE(f.SeekTo(far));
    EXPECT_TRUE(f.WriteAll("END", 3));
    uint64_t end = 0, size = 0;
    ASSERT_TRUE(f.SeekToEnd(end));
    EXPECT_EQ(end, far + 3);
    ASSERT_TRUE(f.GetSize(size));
    EXPECT_EQ(size, far + 3);
    ASSERT_TRUE(f.SeekTo(far + 1));
    char two[2];
    EXPECT_EQ(f.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "ND");
    // A read at the end returns 0, not an error.
    EXPECT_EQ(f.Read(two, 2), 0) << "the end of the file";
    ASSERT_TRUE(f.SeekTo(10));
    EXPECT_EQ(f.Read(two, 2), 2);
    // Bytes in the hole before the far write read back as zero.
    EXPECT_EQ(two[0], 0);
    // The largest unsigned offset lies past any signed file offset, so the seek is refused.
    EXPECT_FALSE(f.SeekTo(~0ull));
    f.Close();
    // A closed file has no size or end to report.
    EXPECT_FALSE(f.GetSize(size));
    EXPECT_FALSE(f.SeekToEnd(end));
}

}  // namespace
