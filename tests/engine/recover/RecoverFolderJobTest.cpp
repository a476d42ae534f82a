#include "engine/recover/CRecoverFolderJob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/recover/RecoveredName.h"
#include "platform/FileError.h"

namespace fs = std::filesystem;
namespace fe = platform::file_error;

namespace {

class RecoverFolderJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/opr-job-XXXXXX";
        root = mkdtemp(name);
        job.recoveredFolder = (root / "Recovered Files").string();
        fs::create_directory(job.recoveredFolder);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
    CRecoverFolderJob job;
};

TEST_F(RecoverFolderJobTest, UniqueDirectoriesAreNumberedFromOne) {
    fs::create_directory(root / "Recovered Files1");
    std::string path = (root / "Recovered Files").string();
    EXPECT_EQ(CRecoverFolderJob::CreateUniqueDirectory(path), fe::kNone);
    EXPECT_EQ(path, (root / "Recovered Files2").string());
    std::string dcim = (root / "DCIM").string();
    EXPECT_EQ(CRecoverFolderJob::CreateUniqueDirectory(dcim), fe::kNone);
    EXPECT_EQ(dcim, (root / "DCIM").string());
    dcim = (root / "DCIM").string();
    EXPECT_EQ(CRecoverFolderJob::CreateUniqueDirectory(dcim), fe::kNone);
    EXPECT_EQ(dcim, (root / "DCIM1").string());
    // A name already as long as names go still gets its number, shortened to make room.
    const std::string longName(255, 'd');
    std::string first = (root / longName).string(), second = first;
    EXPECT_EQ(CRecoverFolderJob::CreateUniqueDirectory(first), fe::kNone);
    EXPECT_EQ(CRecoverFolderJob::CreateUniqueDirectory(second), fe::kNone);
    EXPECT_EQ(second, (root / (std::string(254, 'd') + "1")).string());
    std::string missing = (root / "no/such").string();
    EXPECT_EQ(CRecoverFolderJob::CreateUniqueDirectory(missing), fe::kPathNotFound);
}

TEST_F(RecoverFolderJobTest, ClashingFilesAreNumbered) {
    const std::string folder = job.recoveredFolder;
    std::string p1, p2, p3, r1, r2;
    EXPECT_TRUE(job.CreateTargetFile(folder, "a.jpg", p1));
    EXPECT_TRUE(job.CreateTargetFile(folder, "a.jpg", p2));
    EXPECT_TRUE(job.CreateTargetFile(folder, "a.jpg", p3));
    EXPECT_TRUE(job.CreateTargetFile(folder, "readme", r1));
    EXPECT_TRUE(job.CreateTargetFile(folder, "readme", r2));
    EXPECT_EQ(p1, folder + "/a.jpg");
    EXPECT_EQ(p2, folder + "/a_000.jpg");
    EXPECT_EQ(p3, folder + "/a_001.jpg");
    EXPECT_EQ(r2, folder + "/readme_000");
    EXPECT_EQ(fs::file_size(p2), 0u);
}

TEST_F(RecoverFolderJobTest, AThousandClashesEndNumbering) {
    const std::string folder = job.recoveredFolder;
    std::ofstream(folder + "/b.txt");
    std::string path;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(CRecoverFolderJob::CreateNumberedFile(folder, "b.txt", path), fe::kNone);
    EXPECT_EQ(path, folder + "/b_999.txt");
    EXPECT_EQ(CRecoverFolderJob::CreateNumberedFile(folder, "b.txt", path), fe::kFileExists);
    // The target file itself then goes to the abnormal folder.
    EXPECT_FALSE(fs::exists(folder + "/path abnormal file"));
}

TEST_F(RecoverFolderJobTest, PathsTooLongGoToTheAbnormalFolder) {
    std::string deep = job.recoveredFolder;
    while (deep.size() < 3900) {
        deep += "/" + std::string(200, 'd');
        fs::create_directory(deep);
    }
    std::string path;
    const std::string name = std::string(250, 'n') + ".jpg";
    ASSERT_TRUE(job.CreateTargetFile(deep, name, path));
    EXPECT_EQ(path, job.recoveredFolder + "/path abnormal file/" + name);
    // A second one of that name clashes there and is numbered there, shortened to fit.
    ASSERT_TRUE(job.CreateTargetFile(deep, name, path));
    EXPECT_EQ(path, job.recoveredFolder + "/path abnormal file/" + std::string(247, 'n') + "_000.jpg");
    // A folder that went missing is handled the same way; the abnormal folder is made once.
    ASSERT_TRUE(job.CreateTargetFile(job.recoveredFolder + "/gone", "x.jpg", path));
    EXPECT_EQ(path, job.recoveredFolder + "/path abnormal file/x.jpg");
    EXPECT_FALSE(fs::exists(job.recoveredFolder + "/path abnormal file1"));
}

TEST_F(RecoverFolderJobTest, HostileNamesStayInsideTheFolder) {
    const char* names[] = {"../../escape.jpg", "/abs.jpg", "..", ".", "", "a/../../b", "x/y/z.jpg",
                           "..\\..\\w.jpg"};
    const fs::path inside = fs::canonical(job.recoveredFolder);
    for (const char* raw : names) {
        std::string path;
        ASSERT_TRUE(job.CreateTargetFile(job.recoveredFolder, SafeFileName(raw), path)) << raw;
        EXPECT_EQ(fs::canonical(path).parent_path(), inside) << raw;
    }
    // Nothing appeared beside the folder.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(root)) entries += e.path().filename() != "Recovered Files";
    EXPECT_EQ(entries, 0);
}

}  // namespace
