/*
 * Tests how CRecoverFolderJob names and places what it creates. Clashing folder names get a number
 * counted from 1. Clashing file names get _000 to _999. Files whose path is too long, or whose
 * folder has gone, go to a "path abnormal file" folder. Names passed through SafeFileName land
 * directly inside the folder. Each test gets a fresh temporary root holding "Recovered Files".
 * `job.recovered` is the folder files are made in, and `top` is the root that Unique makes folders
 * under.
 */
#include "engine/recover/CRecoverFolderJob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/recover/RecoveredName.h"
#include "platform/CWin32File.h"
#include "platform/FileError.h"

namespace fs = std::filesystem;
namespace fe = platform::file_error;

namespace {

class RecoverFolderJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
        char name[] = "/tmp/opr-job-XXXXXX";
        root = mkdtemp(name);
        fs::create_directory(root / "Recovered Files");
        job.recovered = CRecoverFolderJob::OpenFolder((root / "Recovered Files").string());
        top = CRecoverFolderJob::OpenFolder(root.string());
        ASSERT_TRUE(job.recovered && top);
        folder = job.recovered->path;
    }
    // Makes the folder `name` below the job's "Recovered Files" folder; its path.
    std::string Unique(const std::string& name) {
        CRecoverFolderJob::FolderPtr made;
        EXPECT_EQ(CRecoverFolderJob::CreateUniqueDirectory(*top, name, made), fe::kNone);
        // When creation fails, `made` stays empty and the empty path makes the caller's comparison
        // fail.
        return made ? made->path : std::string();
    }
    // Returns true only when CreateTargetFile reports no error and leaves the file open. `path` is
    // where the file actually landed, which can be outside `in`.
    bool Target(const CRecoverFolderJob::Folder& in, const std::string& name, std::string& path) {
        platform::CWin32File file;
        CRecoverFolderJob::TargetFile made;
        const bool ok = job.CreateTargetFile(in, name, file, made) == fe::kNone && file.IsOpen();
        path = made.path;
        // The reported path must equal the landing folder's path joined with the final name.
        EXPECT_EQ(made.folder != nullptr ? made.folder->path + "/" + made.name : std::string(), path);
        return ok;
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
    CRecoverFolderJob job;
    CRecoverFolderJob::FolderPtr top;
    std::string folder;
};

TEST_F(RecoverFolderJobTest, UniqueDirectoriesAreNumberedFromOne) {
    fs::create_directory(root / "Recovered Files1");
    // "Recovered Files" and "Recovered Files1" both exist, so the first free number is 2.
    EXPECT_EQ(Unique("Recovered Files"), (root / "Recovered Files2").string());
    EXPECT_EQ(Unique("DCIM"), (root / "DCIM").string());
    EXPECT_EQ(Unique("DCIM"), (root / "DCIM1").string());
    // A name already as long as names go still gets its number, shortened to make room.
    const std::string longName(255, 'd');
    EXPECT_EQ(Unique(longName), (root / longName).string());
    // 255 characters plus "1" would be 256, so one 'd' is dropped before the number is added.
    EXPECT_EQ(Unique(longName), (root / (std::string(254, 'd') + "1")).string());
    CRecoverFolderJob::FolderPtr made;
    // A slash in the name gives kInvalidName and leaves `made` empty.
    EXPECT_EQ(CRecoverFolderJob::CreateUniqueDirectory(*top, "no/such", made), fe::kInvalidName);
    EXPECT_FALSE(made);
}

TEST_F(RecoverFolderJobTest, ClashingFilesAreNumbered) {
    std::string p1, p2, p3, r1, r2;
    EXPECT_TRUE(Target(*job.recovered, "a.jpg", p1));
    EXPECT_TRUE(Target(*job.recovered, "a.jpg", p2));
    EXPECT_TRUE(Target(*job.recovered, "a.jpg", p3));
    EXPECT_TRUE(Target(*job.recovered, "readme", r1));
    EXPECT_TRUE(Target(*job.recovered, "readme", r2));
    EXPECT_EQ(p1, folder + "/a.jpg");
    // The number goes before the extension. A name without an extension gets it at the end.
    EXPECT_EQ(p2, folder + "/a_000.jpg");
    EXPECT_EQ(p3, folder + "/a_001.jpg");
    EXPECT_EQ(r2, folder + "/readme_000");
    // A numbered target is created empty.
    EXPECT_EQ(fs::file_size(p2), 0u);
}

TEST_F(RecoverFolderJobTest, AThousandClashesEndNumbering) {
    // b.txt already exists, so the 1000 calls take _000 through _999 and the next call has no
    // number left.
    std::ofstream(folder + "/b.txt");
    std::string path;
    platform::CWin32File file;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(CRecoverFolderJob::CreateNumberedFile(*job.recovered, "b.txt", file, path), fe::kNone);
    EXPECT_EQ(path, folder + "/b_999.txt");
    EXPECT_EQ(CRecoverFolderJob::CreateNumberedFile(*job.recovered, "b.txt", file, path), fe::kFileExists);
    // The target file itself then goes to the abnormal folder.
    EXPECT_FALSE(fs::exists(folder + "/path abnormal file"));
}

TEST_F(RecoverFolderJobTest, PathsTooLongGoToTheAbnormalFolder) {
    CRecoverFolderJob::FolderPtr deep = job.recovered;
    // Nests 200-character folders until the path reaches 3900 bytes, so the 254-character name
    // below makes the full path too long.
    while (deep->path.size() < 3900) {
        CRecoverFolderJob::FolderPtr next;
        ASSERT_EQ(CRecoverFolderJob::CreateUniqueDirectory(*deep, std::string(200, 'd'), next), fe::kNone);
        deep = next;
    }
    std::string path;
    const std::string name = std::string(250, 'n') + ".jpg";
    ASSERT_TRUE(Target(*deep, name, path));
    EXPECT_EQ(path, folder + "/path abnormal file/" + name);
    // A second one of that name clashes there and is numbered there, shortened to fit.
    ASSERT_TRUE(Target(*deep, name, path));
    // 250 n's, plus "_000" and ".jpg", would be 258 characters, so three n's are dropped to reach
    // 255.
    EXPECT_EQ(path, folder + "/path abnormal file/" + std::string(247, 'n') + "_000.jpg");
    // A folder that went missing is handled the same way; the abnormal folder is made once.
    CRecoverFolderJob::FolderPtr gone;
    ASSERT_EQ(CRecoverFolderJob::CreateUniqueDirectory(*job.recovered, "gone", gone), fe::kNone);
    // The Folder object still holds the path of the directory removed here.
    fs::remove(folder + "/gone");
    ASSERT_TRUE(Target(*gone, "x.jpg", path));
    EXPECT_EQ(path, folder + "/path abnormal file/x.jpg");
    // The second redirect reuses the existing abnormal folder instead of numbering a new one.
    EXPECT_FALSE(fs::exists(folder + "/path abnormal file1"));
}

TEST_F(RecoverFolderJobTest, HostileNamesStayInsideTheFolder) {
    const char* names[] = {"../../escape.jpg", "/abs.jpg", "..", ".", "", "a/../../b", "x/y/z.jpg",
                           "..\\..\\w.jpg"};
    // canonical resolves links in the temporary path, so the parent paths compared below match.
    const fs::path inside = fs::canonical(folder);
    for (const char* raw : names) {
        std::string path;
        ASSERT_TRUE(Target(*job.recovered, SafeFileName(raw), path)) << raw;
        EXPECT_EQ(fs::canonical(path).parent_path(), inside) << raw;
    }
    // Nothing appeared beside the folder.
    int entries = 0;
    // Counts every entry of root except "Recovered Files"; each comparison adds 0 or 1.
    for (const auto& e : fs::directory_iterator(root)) entries += e.path().filename() != "Recovered Files";
    EXPECT_EQ(entries, 0);
}

}  // namespace
