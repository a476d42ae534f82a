/*
 * Checks the byte layout of the EFS backup pieces built by EfsBackup, and one whole backup stream.
 * The file header, stream header and block header are each compared byte for byte against
 * sequences built by hand with little-endian helpers. The stream test writes a file laid out as
 * the writer leaves it, copies it through CWin32File handles with WriteEfsBackupStream, and
 * expects a stream header and a block header between the $EFS bytes and the ciphertext.
 * ImportEfsFile is expected to fail here.
 */
#include "engine/recover/EfsBackup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/CWin32File.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns a builder's fixed-size array into a vector, so EXPECT_EQ can compare it with the
// hand-built bytes and print both.
template <size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// Appends v least significant byte first: 256 gives 00 01 00 00.
void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Le16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Each character becomes one 16-bit little-endian unit, with no terminator: "NTFS" takes 8 bytes.
void Wide(Bytes& b, const char* s) {
    for (; *s; ++s) Le16(b, static_cast<uint8_t>(*s));
}

TEST(EfsBackupTest, HeaderBytes) {
    Bytes expect;
    Le32(expect, 256);
    Wide(expect, "ROBS");
    Le32(expect, 0);
    Le32(expect, 0);
    Le32(expect, 30);
    Wide(expect, "NTFS");
    Le32(expect, 0);
    Le32(expect, 0);
    Le32(expect, 0);
    Le32(expect, 2);
    Le16(expect, 0x1910);
    // The argument given to BuildEfsHeader below, plus 16.
    Le32(expect, 500 + 16);
    Wide(expect, "GURE");
    Le32(expect, 0);
    // Checks the hand-built expectation against the constant first, so a mistake in the test fails
    // here and not as a content difference.
    ASSERT_EQ(expect.size(), kEfsHeaderBytes);
    const auto header = BuildEfsHeader(500);
    EXPECT_EQ(ToBytes(header), expect);
    // Reads back the 500 that was passed in, not the 516 that is stored.
    EXPECT_EQ(EfsLengthFromHeader(header.data()), 500u);
}

TEST(EfsBackupTest, StreamHeaderBytes) {
    Bytes expect;
    Le32(expect, 42);
    Wide(expect, "NTFS");
    Le32(expect, 0);
    Le32(expect, 0);
    Le32(expect, 0);
    // The byte length of "::$DATA": 7 wide characters of 2 bytes.
    Le32(expect, 14);
    Wide(expect, "::$DATA");
    ASSERT_EQ(expect.size(), kEfsStreamHeaderBytes);
    EXPECT_EQ(ToBytes(BuildEfsStreamHeader()), expect);
}

TEST(EfsBackupTest, BlockHeaderBytes) {
    Bytes expect;
    // The 1024 passed as the second argument, plus the 512 that the header is padded to below.
    Le32(expect, 1024 + 512);
    Wide(expect, "GURE");
    Le32(expect, 0);
    Le16(expect, 0);
    Le16(expect, 3);
    Le32(expect, 0);
    Le32(expect, 496);
    Le32(expect, 1000);
    Le32(expect, 1000);
    Le32(expect, 0x10100000);
    Le32(expect, 0x0001010B);
    Le32(expect, 1024);
    expect.resize(512, 0);
    EXPECT_EQ(ToBytes(BuildEfsBlockHeader(3, 1024, 1000)), expect);
}

TEST(EfsBackupTest, BackupStreamOfAThousandByteFile) {
    char dir[] = "/tmp/opr-efs-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string target = std::string(dir) + "/t", backup = std::string(dir) + "/t.EFS";
    // What the writer leaves: header, $EFS bytes, ciphertext rounded up to 1024.
    Bytes written = ToBytes(BuildEfsHeader(300));
    Bytes efs(300, 0x45);
    Bytes cipher(1024);
    // Each byte holds its own position (mod 256), so a shifted or truncated copy shows up.
    for (size_t i = 0; i < cipher.size(); ++i) cipher[i] = static_cast<uint8_t>(i);
    written.insert(written.end(), efs.begin(), efs.end());
    written.insert(written.end(), cipher.begin(), cipher.end());
    std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(written.data()),
                                                   static_cast<std::streamsize>(written.size()));
    platform::CWin32File in, out;
    ASSERT_TRUE(in.Open(target, platform::CWin32File::kRead));
    ASSERT_TRUE(out.Open(backup, platform::CWin32File::kCreateAlways));
    int polls = 0;
    // The callback counts its calls and returns 0, and the copy runs to the end; exactly one poll
    // is expected.
    ASSERT_TRUE(WriteEfsBackupStream(in, out, 1000, [&] { return ++polls, 0; }));
    out.Close();
    std::ifstream f(backup, std::ios::binary);
    Bytes got((std::istreambuf_iterator<char>(f)), {});
    Bytes expect = ToBytes(BuildEfsHeader(300));
    expect.insert(expect.end(), efs.begin(), efs.end());
    const auto stream = BuildEfsStreamHeader();
    expect.insert(expect.end(), stream.begin(), stream.end());
    // Block index 0, 1024 bytes of ciphertext, file size 1000.
    const auto block = BuildEfsBlockHeader(0, 1024, 1000);
    expect.insert(expect.end(), block.begin(), block.end());
    expect.insert(expect.end(), cipher.begin(), cipher.end());
    EXPECT_EQ(got, expect);
    EXPECT_EQ(polls, 1);
    std::filesystem::remove_all(dir);
}

// Fails for a path that does not exist, with no callback.
TEST(EfsBackupTest, ThisSystemHasNoImport) { EXPECT_FALSE(ImportEfsFile("/nonexistent/x", 1000, nullptr)); }

}  // namespace
