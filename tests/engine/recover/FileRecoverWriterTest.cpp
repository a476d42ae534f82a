/*
 * Exercises CFileRecoverWriter::WriteFoundFile on nodes built with Tree and Runs over an in-memory
 * MemoryDevice. The tests check which sector reads the writer issues, the order of progress calls
 * recorded by RecordingCallback, and the bytes and metadata of the written file. Plain runs are
 * read in pieces of at most 128 sectors. Sparse runs give zeros and short runs give a shorter
 * file, while folders and nodes without data or position fail. CompressedFileTest places LZNT1
 * chunks on the device to check decompression unit by unit. The encrypted test stores a $EFS
 * record and expects the EfsBackup layout ahead of whole ciphertext blocks.
 */
#include "engine/recover/CFileRecoverWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/ntfs/FileRecordMaker.h"
#include "engine/recover/EfsBackup.h"
#include "engine/recover/RecoverTestSupport.h"
#include "platform/CWin32File.h"
#include "support/MemoryDevice.h"

using namespace recover_test;
namespace fs = std::filesystem;

namespace {

class FileRecoverWriterTest : public ::testing::Test {
protected:
    // The sector size lives in a shared singleton that some tests set to 4096, so each test starts
    // again from 512.
    void SetUp() override { CDataBase::GetInstance()->m_nBytesPerSector = 512; }
    Bytes DeviceBytes(MemoryDevice& device, uint64_t sector, size_t count) {
        // Bytes per sector come from the device's size: 4000 sectors of 2,048,000 bytes give 512.
        // The count is in bytes, not sectors.
        const size_t bps = device.Bytes().size() / device.GetSectorCount();
        return Bytes(device.Bytes().begin() + static_cast<long>(sector * bps),
                     device.Bytes().begin() + static_cast<long>(sector * bps + count));
    }
    ScratchFolder dir;
};

// 200,000 bytes in one long extent: progress after every write.
TEST_F(FileRecoverWriterTest, CallbackSequenceOn512ByteSectors) {
    MemoryDevice device(4000);
    Tree tree;
    auto runs = Runs({{1000, 1000}});
    CNode* file = tree.Add(nullptr, "big.bin", 200000, 0x20, runs.get());
    RecordingCallback callback;
    CFileRecoverWriter writer(&callback, &device);
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "big.bin"), CFileRecoverWriter::kWritten);
    // One read of 128 sectors is 65536 bytes, and 200000 = 3 × 65536 + 3392, so the last piece
    // reports only what belongs to the file.
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"SetCurrentFile big.bin", "BytesDone 65536", "BytesDone 65536",
                                                        "BytesDone 65536", "BytesDone 3392", "SubtractBytes 0",
                                                        "FilesDone 1"}));
    // The last read is still 128 sectors (1384 to 1511), even though the file ends in sector 1390;
    // only the file's bytes are counted and written.
    EXPECT_EQ(device.reads, (std::vector<MemoryDevice::Read>{{1000, 128, 512}, {1128, 128, 512}, {1256, 128, 512},
                                                              {1384, 128, 512}}));
    EXPECT_EQ(ReadFile(dir / "big.bin"), DeviceBytes(device, 1000, 200000));
}

TEST_F(FileRecoverWriterTest, OneClusterOfEightSectors) {
    MemoryDevice device(4000);
    // Volume at sector 100, 8 sectors per cluster, so cluster 5 starts at sector 100 + 5 × 8 =
    // 140.
    Tree tree(100, 8);
    auto runs = Runs({{5, 1}});
    CNode* file = tree.Add(nullptr, "small.jpg", 1000, 0x20, runs.get());
    RecordingCallback callback;
    CFileRecoverWriter writer(&callback, &device);
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "small.jpg"), CFileRecoverWriter::kWritten);
    EXPECT_EQ(device.reads, (std::vector<MemoryDevice::Read>{{140, 8, 512}}));
    // Progress counts the file's 1000 bytes, not the 4096 read for its cluster.
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"SetCurrentFile small.jpg", "BytesDone 1000", "SubtractBytes 0",
                                                        "FilesDone 1"}));
    EXPECT_EQ(ReadFile(dir / "small.jpg"), DeviceBytes(device, 140, 1000));
}

TEST_F(FileRecoverWriterTest, CallbackSequenceOn4096ByteSectors) {
    CDataBase::GetInstance()->m_nBytesPerSector = 4096;
    MemoryDevice device(600, 4096);
    Tree tree;
    auto runs = Runs({{100, 400}});
    CNode* file = tree.Add(nullptr, "big.bin", 200000, 0x20, runs.get());
    RecordingCallback callback;
    CFileRecoverWriter writer(&callback, &device);
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "big.bin"), CFileRecoverWriter::kWritten);
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"SetCurrentFile big.bin", "BytesDone 200000", "SubtractBytes 0",
                                                        "FilesDone 1"}));
    // Pieces stay 128 sectors whatever the sector size: here 128 × 4096 bytes cover all 200000
    // bytes in one read and one BytesDone.
    EXPECT_EQ(device.reads, (std::vector<MemoryDevice::Read>{{100, 128, 4096}}));
    EXPECT_EQ(ReadFile(dir / "big.bin"), DeviceBytes(device, 100, 200000));
}

TEST_F(FileRecoverWriterTest, CancelAtEachPoint) {
    MemoryDevice device(4000);
    Tree tree;
    auto runs = Runs({{1000, 1000}});
    CNode* file = tree.Add(nullptr, "big.bin", 200000, 0x20, runs.get());
    // Calls: SetCurrentFile, 4 x BytesDone, SubtractBytes (its answer is not asked), FilesDone.
    const int calls = 7;
    for (int cancelAt = 0; cancelAt < calls; ++cancelAt) {
        // Index 5 is SubtractBytes, whose answer the writer does not ask, so a cancel there cannot
        // stop it.
        if (cancelAt == 5) continue;
        const std::string path = dir / ("c" + std::to_string(cancelAt));
        RecordingCallback callback;
        callback.cancelAt = cancelAt;
        CFileRecoverWriter writer(&callback, &device);
        EXPECT_EQ(writer.WriteFoundFile(file, path), CFileRecoverWriter::kCancelled) << cancelAt;
        // The writer stops right after the call that answered cancel, making no further calls.
        EXPECT_EQ(static_cast<int>(callback.calls.size()), cancelAt + 1) << cancelAt;
        if (cancelAt == 0) {
            EXPECT_FALSE(fs::exists(path));  // nothing created
        } else {
            // Written as far as the cancel: the write the answer came after, no more.
            const uint64_t expect = cancelAt == 6 ? 200000 : std::min<uint64_t>(65536ull * cancelAt, 200000);
            EXPECT_EQ(fs::file_size(path), expect) << cancelAt;
        }
    }
}

TEST_F(FileRecoverWriterTest, EmptyFilesFoldersAndMissingData) {
    MemoryDevice device(100);
    Tree tree;
    CNode* empty = tree.Add(nullptr, "empty.txt", 0, 0x20);
    CNode* folder = tree.Add(nullptr, "DCIM", 0, 0x10);
    CNode* noData = tree.Add(nullptr, "lost.jpg", 5000, 0x20);
    RecordingCallback callback;
    CFileRecoverWriter writer(&callback, &device);
    // An empty file is still created and still gets its progress calls, just without any
    // BytesDone.
    ASSERT_EQ(writer.WriteFoundFile(empty, dir / "empty.txt"), CFileRecoverWriter::kWritten);
    EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"SetCurrentFile empty.txt", "SubtractBytes 0", "FilesDone 1"}));
    // Attribute 0x10 marks a folder: the writer refuses it and creates nothing.
    EXPECT_EQ(writer.WriteFoundFile(folder, dir / "DCIM"), CFileRecoverWriter::kFailed);
    EXPECT_FALSE(fs::exists(dir / "DCIM"));
    // A non-zero size with no runs has no data to copy and fails.
    EXPECT_EQ(writer.WriteFoundFile(noData, dir / "lost.jpg"), CFileRecoverWriter::kFailed);
    // A node without a root above it has no position.
    CNode orphan;
    EXPECT_EQ(writer.WriteFoundFile(&orphan, dir / "o"), CFileRecoverWriter::kFailed);
}

TEST_F(FileRecoverWriterTest, SparseExtentsGiveZerosAndClusterSizeCounts) {
    MemoryDevice device(400);
    // Cluster 10 is sector 16 + 40; the hole covers 2 clusters; cluster 20 is sector 16 + 80. A
    // cluster holds 2048 bytes.
    Tree tree(16, 4);  // volume at sector 16, 4 sectors per cluster
    auto runs = Runs({{10, 1}, {-1, 2}, {20, 1}});
    // 4 × 2048 − 100 = 8092 bytes, so the last cluster gives 1948 of its bytes.
    CNode* file = tree.Add(nullptr, "holes.bin", 4 * 2048 - 100, 0x20 | 0x200, runs.get());
    CFileRecoverWriter writer(nullptr, &device);
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "holes.bin"), CFileRecoverWriter::kWritten);
    Bytes expect = DeviceBytes(device, 16 + 40, 2048);
    // The first cluster, then two clusters of zeros from the sparse run.
    expect.resize(3 * 2048, 0);
    const Bytes tail = DeviceBytes(device, 16 + 80, 2048 - 100);
    expect.insert(expect.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadFile(dir / "holes.bin"), expect);
}

TEST_F(FileRecoverWriterTest, ExtentsEndingEarlyLeaveAShorterFile) {
    MemoryDevice device(100);
    Tree tree;
    auto runs = Runs({{10, 2}});
    CNode* file = tree.Add(nullptr, "short.bin", 5000, 0x20, runs.get());
    CFileRecoverWriter writer(nullptr, &device);
    EXPECT_EQ(writer.WriteFoundFile(file, dir / "short.bin"), CFileRecoverWriter::kWritten);
    // Only 2 sectors exist in the runs, so the file stops at 1024 of its 5000 bytes and still
    // counts as written.
    EXPECT_EQ(fs::file_size(dir / "short.bin"), 1024u);
}

// FILETIME of 2021-03-04 05:06:07 UTC.
constexpr uint64_t kTime = 132593079670000000ULL;
// The same instant as a Unix time: FILETIME counts 100 ns ticks from 1601, so 132593079670000000 /
// 10^7 − 11644473600 = 1614834367.
constexpr time_t kUnixTime = 1614834367;

TEST_F(FileRecoverWriterTest, HiddenReadOnlyFileIsWrittenReadOnlyNotHiddenAndKeepsItsTimes) {
    MemoryDevice device(100);
    Tree tree;
    auto runs = Runs({{10, 1}});
    CNode* file = tree.Add(nullptr, ".secret", 300, 0x01 | 0x02 | 0x20, runs.get(), kTime);
    CFileRecoverWriter writer(nullptr, &device);
    // The name on disk comes from the target path, not from the node's name.
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "secret"), CFileRecoverWriter::kWritten);
    struct stat st {};
    ASSERT_EQ(stat((dir / "secret").c_str(), &st), 0);
    // Read-only clears every write bit; hidden leaves no trace in the mode.
    EXPECT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
    EXPECT_EQ(st.st_mtim.tv_sec, kUnixTime);
    EXPECT_EQ(st.st_atim.tv_sec, kUnixTime);
    EXPECT_EQ(fs::file_size(dir / "secret"), 300u);
}

TEST_F(FileRecoverWriterTest, AFullDiskIsToldApart) {
    MemoryDevice device(100);
    Tree tree;
    auto runs = Runs({{10, 80}});
    CNode* file = tree.Add(nullptr, "photo.jpg", 40000, 0x20, runs.get());
    RecordingCallback callback;
    CFileRecoverWriter writer(&callback, &device);
    platform::CWin32File full;
    ASSERT_TRUE(full.Open("/dev/full", platform::CWin32File::kWrite));
    // Writing to an already open /dev/full handle is reported as a full target. Only
    // SetCurrentFile is recorded, because no write got as far as progress.
    EXPECT_EQ(writer.WriteFoundFile(file, full, "/dev/full"), CFileRecoverWriter::kTargetFull);
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"SetCurrentFile photo.jpg"}));
    // By path, a device is never written: the copy fails and the device stays.
    callback.calls.clear();
    // Given a path, the writer fails instead of writing into a device node, and /dev/full is left
    // in place.
    EXPECT_EQ(writer.WriteFoundFile(file, "/dev/full"), CFileRecoverWriter::kFailed);
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(FileRecoverWriterTest, ATargetThatIsALinkIsReplacedNotFollowed) {
    MemoryDevice device(100);
    Tree tree;
    auto runs = Runs({{10, 1}});
    CNode* file = tree.Add(nullptr, "a.jpg", 100, 0x20, runs.get());
    { std::ofstream(dir / "victim") << "keep"; }
    fs::create_symlink(dir / "victim", dir / "a.jpg");
    CFileRecoverWriter writer(nullptr, &device);
    // The symlink is replaced by a regular file of the file's 100 bytes, and the file it pointed
    // to keeps its contents.
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "a.jpg"), CFileRecoverWriter::kWritten);
    EXPECT_FALSE(fs::is_symlink(dir / "a.jpg"));
    EXPECT_EQ(fs::file_size(dir / "a.jpg"), 100u);
    EXPECT_EQ(ReadFile(dir / "victim"), Bytes({'k', 'e', 'e', 'p'}));
}

}  // namespace

namespace {

// A compressed LZNT1 chunk of 4096 bytes: two literals repeated.
Bytes RepeatChunk(char a, char b) {
    // flags 0b100: two literals then a token; at 2 bytes produced the split is 4/12:
    // displacement 2, length 4094.
    return Bytes{0x04, 0xB0, 0x04, static_cast<uint8_t>(a), static_cast<uint8_t>(b), 0xFB, 0x1F};
}

// "same", or where and how two byte strings first differ (never the whole of them).
std::string FirstDifference(const Bytes& got, const std::string& expect) {
    // Only the common prefix is compared first, so a truncated file reports its first differing
    // offset before the size mismatch.
    const size_t n = std::min(got.size(), expect.size());
    for (size_t i = 0; i < n; ++i)
        if (got[i] != static_cast<uint8_t>(expect[i]))
            return "offset " + std::to_string(i) + ": " + std::to_string(got[i]) + " != " +
                   std::to_string(static_cast<uint8_t>(expect[i]));
    if (got.size() != expect.size()) return "sizes " + std::to_string(got.size()) + " != " + std::to_string(expect.size());
    return "same";
}

// Alternates a and b starting with a: Repeat('a', 'b', 3) is "aba".
std::string Repeat(char a, char b, size_t bytes) {
    std::string s;
    for (size_t i = 0; i < bytes; ++i) s.push_back(i % 2 ? b : a);
    return s;
}

class CompressedFileTest : public FileRecoverWriterTest {
protected:
    // Sector offsets assume 512-byte sectors, and the caller keeps the bytes within the device.
    void Place(MemoryDevice& device, uint64_t sector, const Bytes& bytes) {
        std::memcpy(device.Bytes().data() + sector * 512, bytes.data(), bytes.size());
    }
};

// Units of 16 one-sector clusters (8 KiB): compressed, plain, sparse, and a short
// compressed last unit.
TEST_F(CompressedFileTest, UnitsOfEveryKind) {
    MemoryDevice device(1000);
    Bytes unit0 = RepeatChunk('a', 'b');
    const Bytes second = RepeatChunk('c', 'd');
    // Two chunks of 4096 decoded bytes fill the first 8192-byte unit.
    unit0.insert(unit0.end(), second.begin(), second.end());
    Place(device, 100, unit0);
    Place(device, 300, Bytes{0x03, 0xB0, 0x00, 'x', 'y', 'z'});  // "xyz", literals only
    // Three whole units of 8192 plus 3 bytes, so the last unit yields only "xyz".
    const uint64_t size = 3 * 8192 + 3;
    Tree tree;
    // A unit is 16 clusters: 1 stored plus 15 sparse marks a compressed unit; 16 stored are plain;
    // 16 sparse give zeros.
    auto runs = Runs({{100, 1}, {-1, 15}, {200, 16}, {-1, 16}, {300, 1}, {-1, 15}});
    CNode* file = tree.Add(nullptr, "c.bin", size, 0x20 | 0x800, runs.get());
    RecordingCallback callback;
    CFileRecoverWriter writer(&callback, &device);
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "c.bin"), CFileRecoverWriter::kWritten);
    std::string expect = Repeat('a', 'b', 4096) + Repeat('c', 'd', 4096);
    // The plain unit is copied from the device unchanged.
    const Bytes plain = DeviceBytes(device, 200, 8192);
    expect.append(plain.begin(), plain.end());
    expect.append(8192, '\0');
    expect += "xyz";
    EXPECT_EQ(FirstDifference(ReadFile(dir / "c.bin"), expect), "same");
    // Progress after every piece: the sparse tail of a compressed unit writes nothing.
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"SetCurrentFile c.bin", "Poll", "Poll", "BytesDone 8192",
                                                        "BytesDone 0", "Poll", "BytesDone 8192", "Poll", "BytesDone 8192", "Poll",
                                                        "Poll", "BytesDone 3", "SubtractBytes 0", "FilesDone 1"}));
}

TEST_F(CompressedFileTest, NeverPastTheFileSize) {
    MemoryDevice device(1000);
    Place(device, 100, RepeatChunk('a', 'b'));
    Tree tree;
    auto runs = Runs({{100, 1}, {-1, 15}});
    CNode* file = tree.Add(nullptr, "t.txt", 1000, 0x800, runs.get());
    CFileRecoverWriter writer(nullptr, &device);
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "t.txt"), CFileRecoverWriter::kWritten);
    // The chunk decodes to 4096 bytes, but only the file's 1000 are written.
    EXPECT_EQ(FirstDifference(ReadFile(dir / "t.txt"), Repeat('a', 'b', 1000)), "same");

    // A unit stored with a zero first word is copied as it stands, still not past the size.
    Bytes raw(512, 'r');
    raw[0] = raw[1] = 0;
    Place(device, 100, raw);
    // One writer is reused for a second file, reading the changed sector.
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "raw.txt"), CFileRecoverWriter::kWritten);
    Bytes expect(raw.begin(), raw.end());
    // The stored sector's 512 bytes, then zeros up to the file size.
    expect.resize(1000, 0);
    EXPECT_EQ(ReadFile(dir / "raw.txt"), expect);
}

TEST_F(CompressedFileTest, AMalformedUnitStopsAndTheNextKeepsItsPlace) {
    MemoryDevice device(1000);
    // A back-reference before the start of the chunk, then a good second unit.
    Place(device, 100, Bytes{0x04, 0xB0, 0x02, 'a', 0x00, 0x70, 0x00});
    Place(device, 200, RepeatChunk('g', 'h'));
    Tree tree;
    auto runs = Runs({{100, 1}, {-1, 15}, {200, 1}, {-1, 15}});
    CNode* file = tree.Add(nullptr, "m.bin", 8192 + 4096, 0x800, runs.get());
    CFileRecoverWriter writer(nullptr, &device);
    // The bad chunk does not fail the file; its unit is written as zeros.
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "m.bin"), CFileRecoverWriter::kWritten);
    const Bytes got = ReadFile(dir / "m.bin");
    ASSERT_EQ(got.size(), 8192u + 4096u);
    // The whole first unit is zeros, not just the bad chunk.
    EXPECT_EQ(std::count(got.begin(), got.begin() + 8192, 0), 8192);
    // The second unit is decoded at offset 8192, where it belongs.
    EXPECT_EQ(FirstDifference(Bytes(got.begin() + 8192, got.end()), Repeat('g', 'h', 4096)), "same");
}

// Compressed data exists only on clusters of at most 4 KiB: 8 sectors of 512 bytes, or one
// sector of 4096 (the compressed files of the 4096-byte-sector image recover, see the NTFS
// recovery test).
TEST_F(CompressedFileTest, RefusedOnClustersAbove4KiB) {
    MemoryDevice device(1000);
    // 16 sectors of 512 make 8192-byte clusters, too big for compressed data, so nothing is
    // created.
    Tree big(0, 16);
    auto runs = Runs({{10, 1}, {-1, 15}});
    CNode* file = big.Add(nullptr, "c.bin", 100, 0x800, runs.get());
    CFileRecoverWriter writer(nullptr, &device);
    EXPECT_EQ(writer.WriteFoundFile(file, dir / "c16.bin"), CFileRecoverWriter::kFailed);
    EXPECT_FALSE(fs::exists(dir / "c16.bin"));
    CDataBase::GetInstance()->m_nBytesPerSector = 4096;
    MemoryDevice device4k(100, 4096);
    // 2 sectors of 4096 also make 8192-byte clusters and are refused the same way.
    Tree tree(0, 2);
    CNode* other = tree.Add(nullptr, "c.bin", 100, 0x800, runs.get());
    CFileRecoverWriter writer4k(nullptr, &device4k);
    EXPECT_EQ(writer4k.WriteFoundFile(other, dir / "c4k.bin"), CFileRecoverWriter::kFailed);
}

TEST_F(CompressedFileTest, CancelWhileCuttingUnits) {
    MemoryDevice device(1000);
    Tree tree;
    auto runs = Runs({{100, 1}, {-1, 15}});
    CNode* file = tree.Add(nullptr, "c.bin", 100, 0x800, runs.get());
    RecordingCallback callback;
    callback.cancelAt = 1;  // the first Poll
    CFileRecoverWriter writer(&callback, &device);
    EXPECT_EQ(writer.WriteFoundFile(file, dir / "c.bin"), CFileRecoverWriter::kCancelled);
    // A cancel at the first Poll leaves the created file empty, unlike a cancel at SetCurrentFile,
    // which creates nothing.
    EXPECT_EQ(fs::file_size(dir / "c.bin"), 0u);
}

// An encrypted file of 1000 bytes: header, $EFS bytes, then 1024 bytes of ciphertext.
TEST_F(FileRecoverWriterTest, EncryptedFileKeepsHeaderEfsAndWholeBlocks) {
    MemoryDevice device(1000);
    Bytes efs(300);
    for (size_t i = 0; i < efs.size(); ++i) efs[i] = static_cast<uint8_t>(i + 1);
    // 1 × 256 + 44 = 300, little-endian.
    efs[0] = 44, efs[1] = 1;  // 300: the stream begins with its own length
    std::fill(efs.begin() + 2, efs.begin() + 8, 0);
    // The record holds the $EFS stream as resident attribute 0x100 and is copied to sector 40.
    const Bytes record = FileRecordMaker().Resident(0x100, efs, u"$EFS").Build();
    std::memcpy(device.Bytes().data() + 40 * 512, record.data(), record.size());
    Tree tree;
    auto runs = Runs({{500, 2}});
    // The last argument is the sector the record was copied to.
    CNode* file = tree.Add(nullptr, "secret.doc", 1000, 0x20 | 0x40, runs.get(), 0, 40);
    RecordingCallback callback;
    CFileRecoverWriter writer(&callback, &device);
    ASSERT_EQ(writer.WriteFoundFile(file, dir / "secret.doc"), CFileRecoverWriter::kWritten);
    Bytes expect;
    const auto header = BuildEfsHeader(300);
    expect.insert(expect.end(), header.begin(), header.end());
    expect.insert(expect.end(), efs.begin(), efs.end());
    // Two whole sectors of ciphertext, though the file is 1000 bytes.
    const Bytes cipher = DeviceBytes(device, 500, 1024);
    expect.insert(expect.end(), cipher.begin(), cipher.end());
    EXPECT_EQ(ReadFile(dir / "secret.doc"), expect);
    // 1024 bytes were read and counted, and the 24 past the file size are subtracted.
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"SetCurrentFile secret.doc", "BytesDone 1024",
                                                        "SubtractBytes 24", "FilesDone 1"}));
    // Without a readable $EFS stream the raw ciphertext is copied with the plain size.
    CNode* other = tree.Add(nullptr, "other.doc", 1000, 0x40, runs.get(), 0, 80);
    ASSERT_EQ(writer.WriteFoundFile(other, dir / "other.doc"), CFileRecoverWriter::kWritten);
    EXPECT_EQ(ReadFile(dir / "other.doc"), DeviceBytes(device, 500, 1000));
}

}  // namespace
