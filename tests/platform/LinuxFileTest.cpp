/*
 * Checks LinuxFile against real files in a fresh temporary folder: which access modes open, keep
 * or empty a file, that reads stop short at the end, and that seeks and sizes hold past 4 GiB.
 */
#include "platform/LinuxFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using Access = platform::LinuxFile::Access;

class LinuxFileTest : public ::testing::Test {
protected:
    // Each test gets its own folder from mkdtemp, and the destructor removes it with everything in
    // it, so no test sees another's file.
    LinuxFileTest() {
        char name[] = "/tmp/opr-file-XXXXXX";
        dir = mkdtemp(name);
        path = (dir / "f.bin").string();
    }
    ~LinuxFileTest() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(LinuxFileTest, OpenModes) {
    // Nothing exists at the path yet, so opening it only for reading is expected to give null.
    EXPECT_EQ(platform::LinuxFile::Open(path, Access::kReadExisting), nullptr);
    {
        auto f = platform::LinuxFile::Open(path, Access::kReadWriteOpenAlways);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Write("hello", 5), 5u);
    }
    {
        auto f = platform::LinuxFile::Open(path, Access::kReadWriteOpenAlways);  // keeps the bytes
        uint64_t size = 0;
        ASSERT_TRUE(f->GetSize(size));
        EXPECT_EQ(size, 5u);
    }
    {
        auto f = platform::LinuxFile::Open(path, Access::kReadExisting);
        ASSERT_NE(f, nullptr);
        char text[8] = {};
        EXPECT_EQ(f->Read(text, sizeof text), 5u);  // short at the end of the file
        EXPECT_STREQ(text, "hello");
        EXPECT_EQ(f->Write("x", 1), 0u);  // read only
    }
    {
        auto f = platform::LinuxFile::Open(path, Access::kReadWriteCreateAlways);  // empties it
        uint64_t size = 1;
        ASSERT_TRUE(f->GetSize(size));
        EXPECT_EQ(size, 0u);
    }
    // Open-always makes a missing file, but not a missing folder: the parent "no" does not exist,
    // so the open is expected to give null.
    EXPECT_EQ(platform::LinuxFile::Open((dir / "no" / "such").string(), Access::kReadWriteOpenAlways), nullptr);
}

TEST_F(LinuxFileTest, SeeksPast4GiB) {
    auto f = platform::LinuxFile::Open(path, Access::kReadWriteCreateAlways);
    ASSERT_NE(f, nullptr);
    // 5000000000 is past 2^32 = 4294967296, so a 32-bit offset could not hold it.
    const uint64_t far = 5000000000ull;  // a sparse file
    ASSERT_TRUE(f->Seek(far));
    EXPECT_EQ(f->Write("END", 3), 3u);
    uint64_t end = 0;
    ASSERT_TRUE(f->SeekToEnd(end));
    // Three bytes written at 5000000000 leave the end at 5000000003.
    EXPECT_EQ(end, far + 3);
    ASSERT_TRUE(f->Seek(far + 1));
    char two[2];
    EXPECT_EQ(f->Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "ND");
    ASSERT_TRUE(f->Seek(10));
    EXPECT_EQ(f->Read(two, 2), 2u);
    // Bytes never written in a sparse file read as zeros.
    EXPECT_EQ(two[0], 0);
    // The largest 64-bit offset lies past what a signed off_t can hold, and Seek is expected to
    // report false.
    EXPECT_FALSE(f->Seek(~0ull));
}

}  // namespace
