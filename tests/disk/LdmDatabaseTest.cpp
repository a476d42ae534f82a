/*
 * Tests the LDM database reader piece by piece. It covers length-prefixed numbers and strings,
 * joining VBLK records that span several 128-byte blocks, and dropping records whose sizes or
 * fields overrun their blocks. It also covers finding the private header, recognising a dynamic
 * disk, and the bounds checks made before reading the configuration area. ParseVblks turns blocks
 * into records and DecodeLdmRecords turns records into volumes, so one test feeds the first into
 * the second.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/LdmDatabase.h"
#include "support/LdmImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/MemoryImageDevice.h"

namespace {

// A number is a length byte and then that many big-endian bytes. On a bad length the value becomes
// all ones and only the length byte counts as consumed; with nothing left, nothing is consumed.
TEST(LdmDatabaseTest, NumbersFollowTheirLengthByte) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t left;
        uint64_t value;
        size_t consumed;
    };
    const uint64_t ones = ~uint64_t{0};
    const Case cases[] = {
        {{2, 0x01, 0x02}, 3, 0x0102, 3},
        {{0, 0x01}, 2, ones, 1},                        // length 0
        {{3, 0x01, 0x02}, 3, ones, 1},                  // beyond the bytes left
        {{65}, 1, ones, 1},                             // above 64
        {{10, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8}, 11, 0x0102030405060708, 11},  // low 64 bits kept
        {{}, 0, ones, 0},                               // nothing left at all
    };
    for (const Case& c : cases) {
        uint64_t value = 0;
        EXPECT_EQ(ReadLdmNumber(c.bytes.data(), &value, c.left), c.consumed);
        EXPECT_EQ(value, c.value);
    }
    std::string text = "old";
    const uint8_t name[] = {5, 'a', 'b', 'c', 'd', 'e'};
    // The string's five bytes fit in the six given, so all six are consumed, but only the first
    // three characters are kept.
    EXPECT_EQ(ReadLdmString(name, &text, sizeof name, 3), 6u);
    EXPECT_EQ(text, "abc");
    // Only four bytes are left for a string of five, so only the length byte is consumed and the
    // old text is emptied.
    EXPECT_EQ(ReadLdmString(name, &text, 4, 64), 1u);
    EXPECT_EQ(text, "");
}

// The blocks of one record of `dataSize` bytes whose data are 0, 1, 2, ... (mod 251).
std::vector<uint8_t> RecordBlocks(uint32_t group, size_t dataSize) {
    std::vector<uint8_t> data(dataSize);
    for (size_t i = 0; i < dataSize; ++i) data[i] = uint8_t(i % 251);
    return LdmImageBuilder::SplitRecord(group, 1, 'Q', 0, data);
}

std::vector<uint8_t> Block(const std::vector<uint8_t>& blocks, size_t index) {
    // Blocks are 128 bytes long, so block `index` starts at index * 128.
    return std::vector<uint8_t>(blocks.begin() + long(index * 128), blocks.begin() + long((index + 1) * 128));
}

std::vector<uint8_t> Area(const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> area(128, 0);  // a block without magic first
    for (const auto& b : blocks) area.insert(area.end(), b.begin(), b.end());
    return area;
}

TEST(LdmDatabaseTest, RecordsOverSeveralBlocksJoinInRecordNumberOrder) {
    const std::vector<uint8_t> blocks = RecordBlocks(7, 300);
    ASSERT_EQ(blocks.size(), 3u * 128) << "104 + 112 + 84 bytes";
    // Continuations lie before and after the first block; record numbers decide the order.
    std::vector<LdmRecord> records;
    const auto area = Area({Block(blocks, 2), Block(blocks, 0), Block(blocks, 1)});
    ParseVblks(area.data(), area.size(), records);
    ASSERT_EQ(records.size(), 1u);
    // The joined record keeps 24 bytes ahead of its data, so data byte i lies at 24 + i.
    ASSERT_EQ(records[0].size(), 24u + 300);
    for (size_t i = 0; i < 300; ++i) ASSERT_EQ(records[0][24 + i], uint8_t(i % 251)) << i;

    // The second continuation missing: the record is dropped.
    records.clear();
    const auto missing = Area({Block(blocks, 0), Block(blocks, 1)});
    ParseVblks(missing.data(), missing.size(), records);
    EXPECT_TRUE(records.empty());

    // Group 0 blocks are empty blocks.
    records.clear();
    const auto empty = Area({RecordBlocks(0, 40)});
    ParseVblks(empty.data(), empty.size(), records);
    EXPECT_TRUE(records.empty());
}

TEST(LdmDatabaseTest, DataSizesBeyondTheirBlocksAreDroppedBeforeAllocation) {
    std::vector<uint8_t> one = RecordBlocks(3, 40);
    // One block claiming 4 GiB of data, and a group claiming more blocks than its data fills.
    std::vector<uint8_t> huge = one;
    // These four bytes are the claimed data size; all set to 0xFF it far exceeds what one block
    // holds.
    huge[0x14] = huge[0x15] = huge[0x16] = huge[0x17] = 0xFF;
    std::vector<uint8_t> blocks = RecordBlocks(5, 300);
    blocks[0x0F] = 4;  // 4 blocks for 300 bytes, of which 3 are there
    std::vector<LdmRecord> records;
    const auto area = Area({huge, blocks});
    ParseVblks(area.data(), area.size(), records);
    // Neither record survives: one claims more data than its block, the other more blocks than are
    // present.
    EXPECT_TRUE(records.empty());

    // Two first blocks of one group share no continuation: the second is dropped.
    const std::vector<uint8_t> joined = RecordBlocks(9, 200);
    records.clear();
    // Block 0 of group 9 appears a second time after the full record, and only one record comes
    // out.
    const auto twice = Area({joined, Block(joined, 0)});
    ParseVblks(twice.data(), twice.size(), records);
    EXPECT_EQ(records.size(), 1u);
}

TEST(LdmDatabaseTest, FixedFieldsOutsideARecordDropIt) {
    LdmFieldWriter w;
    w.Number(9).String("Volume1").String("gen").Byte(0).Zeros(10);  // ends before the type byte
    const auto blocks = LdmImageBuilder::SplitRecord(1, 1, 'Q', 0, w.Bytes());
    std::vector<LdmRecord> records;
    ParseVblks(blocks.data(), blocks.size(), records);
    ASSERT_EQ(records.size(), 1u);
    LdmDatabase db;
    // ParseVblks keeps the record because its blocks are whole; DecodeLdmRecords is what drops the
    // volume.
    DecodeLdmRecords(records, db);
    EXPECT_TRUE(db.volumes.empty());
}

TEST(LdmDatabaseTest, PrivHeadIsFoundInTheLastSectorSector6OrSector2081) {
    // On a 4096-sector disk, 4095 is the last sector.
    for (uint64_t at : {uint64_t{4095}, uint64_t{6}, uint64_t{2081}}) {
        LdmImageBuilder b;
        b.AddDisk(4096);
        b.DiskAt(0).privHeadSectors = {at};
        MemoryImageDevice disk(b.Build()[0], 512);
        PrivHead head;
        ASSERT_TRUE(FindPrivHead(disk, head)) << at;
        EXPECT_STREQ(head.diskId, b.DiskAt(0).guid.c_str());
        EXPECT_STREQ(head.diskGroupName, "TestDg0");
        EXPECT_EQ(head.logicalDiskStart, 63u);
        EXPECT_EQ(head.configStart, 2048u);
        EXPECT_TRUE(IsDynamicDisk(disk));
    }
    // An all-zero disk has neither a private header nor a GPT entry.
    MemoryImageDevice plain(std::vector<uint8_t>(4096 * 512, 0), 512);
    PrivHead head;
    EXPECT_FALSE(FindPrivHead(plain, head));
    EXPECT_FALSE(IsDynamicDisk(plain));
}

TEST(LdmDatabaseTest, GptDiskWithAnLdmMetadataEntryIsDynamic) {
    std::vector<uint8_t> image(64 * 512, 0);
    const char name[] = "LDM metadata partition";
    // Writes the name in UTF-16LE (one ASCII byte, then a zero) into the name field of the first
    // GPT partition entry, at offset 56 of sector 2.
    for (size_t i = 0; i + 1 < sizeof name; ++i) image[2 * 512 + 56 + 2 * i] = uint8_t(name[i]);
    MemoryImageDevice disk(image, 512);
    EXPECT_TRUE(IsDynamicDisk(disk));
    // The name has 22 characters, so index 22 is the first character past it.
    image[2 * 512 + 56 + 2 * 22] = 'X';  // a longer name is another partition
    MemoryImageDevice other(image, 512);
    EXPECT_FALSE(IsDynamicDisk(other));
}

TEST(LdmDatabaseTest, ConfigurationAreaNearOrPastTheEndSkipsTheDisk) {
    MemoryDevice disk(4096);
    std::vector<LdmRecord> records;
    // Each start is at or past the end of the 4096-sector disk, within two sectors of it, or so
    // large that adding a length would overflow.
    for (uint64_t start : {uint64_t{4096}, uint64_t{4094}, uint64_t{5000}, ~uint64_t{0}}) {
        PrivHead head;
        head.configStart = start;
        EXPECT_FALSE(ReadLdmConfig(disk, head, records)) << start;
    }
    // A rejected start issues no read at all.
    EXPECT_TRUE(disk.reads.empty());
    PrivHead head;
    head.configStart = 4000;
    EXPECT_TRUE(ReadLdmConfig(disk, head, records));
    head.configStart = 100;
    EXPECT_TRUE(ReadLdmConfig(disk, head, records));
    // Each read is start, sector count, sector size. Reads end at sector 4094, so the read from
    // 4000 is cut to 94 sectors, while the read from 100 gets the full 2048.
    EXPECT_EQ(disk.reads, (std::vector<MemoryDevice::Read>{{4000, 94, 512}, {100, 2048, 512}}));
}

}  // namespace
