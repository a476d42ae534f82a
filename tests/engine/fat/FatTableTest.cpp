/*
 * Tests the FAT table loader against an in-memory device of 512-byte sectors. The helpers build
 * FAT16 and FAT32 tables whose first two entries hold the media and end marks. CreateFatTable
 * takes a type code, a start sector and a sector count, and returns null when the table fails its
 * checks. The tests pair type codes 1, 2 and 3 with FAT12, FAT16 and FAT32 layouts. GetNextCluster
 * maps raw entries to end, reserved, free or stored values, and CreateDoubleFatTable reads two
 * back-to-back copies and keeps the one that passes.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/fat/FatTable.h"
#include "engine/fat/FatImages.h"

using namespace fattest;

namespace {

// A device holding one FAT16 copy of `sectors` sectors at sector 0 (and a second copy after
// it): entry 0 = 0xFFF8, entry 1 = 0xFFFF, then the given entries.
std::vector<uint8_t> Fat16(uint32_t sectors, const std::vector<std::pair<uint32_t, uint16_t>>& entries) {
    // Each FAT16 entry takes two bytes, so entry i starts at byte i*2. Twelve sectors give
    // 12*512/2 = 3072 entries, which is why index 12 * 256 later in this file lies just past the
    // table.
    std::vector<uint8_t> t(size_t(sectors) * 512, 0);
    PutU16(t, 0, 0xFFF8);
    PutU16(t, 2, 0xFFFF);
    for (const auto& [i, v] : entries) PutU16(t, i * 2, v);
    return t;
}

// Four-byte entries start at byte i*4. Here 256 sectors hold 256*128 = 32768 entries, the first
// index past the table used in the FAT32 test.
std::vector<uint8_t> Fat32(uint32_t sectors, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    std::vector<uint8_t> t(size_t(sectors) * 512, 0);
    PutU32(t, 0, 0x0FFFFFF8);
    PutU32(t, 4, 0x0FFFFFFF);
    for (const auto& [i, v] : entries) PutU32(t, i * 4, v);
    return t;
}

// Treats the bytes as a FAT16 table (type 2) from sector 0 over every whole sector, so validity
// means only that CreateFatTable returned a table.
bool Fat16Valid(const std::vector<uint8_t>& bytes) {
    MemoryImageDevice device(bytes, 512);
    return CreateFatTable(&device, 2, 0, uint32_t(bytes.size() / 512)) != nullptr;
}

}  // namespace

// Every case uses 12 sectors. The valid ones show that separate chains, both end values 0xFFFF and
// 0xFFF8, and a 0xFFF7 mark all pass. Each refused case breaks one rule: a cycle of any length, a
// chain feeding into a cycle, two entries naming the same next cluster, an entry naming itself or
// cluster 1, or a value such as 0xF000 far beyond the 3072 entries.
TEST(FatTableTest, Fat16ChecksRefuseLoopsCrossLinksSelfLinksAndForeignMedia) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint16_t>> entries;
        bool valid;
    } cases[] = {
        {"chains ending in the end value", {{2, 3}, {3, 0xFFFF}, {5, 0xFFFF}, {6, 7}, {7, 8}, {8, 0xFFF8}}, true},
        {"a bad-cluster mark", {{4, 0xFFF7}}, true},
        {"loop 5 -> 6 -> 5", {{5, 6}, {6, 5}}, false},
        {"loop back to the start of a long chain", {{5, 6}, {6, 7}, {7, 8}, {8, 5}}, false},
        {"a chain running into a loop", {{4, 5}, {5, 6}, {6, 7}, {7, 5}}, false},
        {"cross-link 5 -> 7 and 6 -> 7", {{5, 7}, {6, 7}, {7, 0xFFFF}}, false},
        {"entry 9 names itself", {{9, 9}}, false},
        {"an entry names cluster 1", {{9, 1}}, false},
        {"an entry beyond the table", {{9, 0xF000}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Fat16Valid(Fat16(12, c.entries)), c.valid) << c.what;

    std::vector<uint8_t> media = Fat16(12, {});
    PutU16(media, 0, 0xFFF0);  // media F0 is for removable disks; FAT16 takes only F8
    EXPECT_FALSE(Fat16Valid(media));
}

// Entry 3 holds 0xFFFF and comes back as kEndOfChain, while entry 4 holds 0xFFF8 and comes back as
// kReserved. Entry 6 was never set, so it reads as kFree.
TEST(FatTableTest, Fat16LookupTranslatesEndAndReservedValues) {
    MemoryImageDevice device(Fat16(12, {{2, 3}, {3, 0xFFFF}, {4, 0xFFF8}, {5, 0xFFF7}}), 512);
    auto table = CreateFatTable(&device, 2, 0, 12);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetNextCluster(2), 3u);
    EXPECT_EQ(table->GetNextCluster(3), IFATTable::kEndOfChain);
    EXPECT_EQ(table->GetNextCluster(4), IFATTable::kReserved);
    EXPECT_EQ(table->GetNextCluster(5), 0xFFF7u);  // bad cluster: not a reserved value here
    EXPECT_EQ(table->GetNextCluster(6), IFATTable::kFree);
    EXPECT_EQ(table->GetNextCluster(12 * 256), IFATTable::kFree);  // outside the table
}

TEST(FatTableTest, Fat12ReadsPackedEntriesAndChecksOnlyTheHead) {
    std::vector<uint8_t> t(512 * 2, 0);
    // Entries 0 and 1 share bytes 0..2 as F0 FF FF, giving entry 0 = 0xFF0 and entry 1 = 0xFFF.
    t[0] = 0xF0;
    t[1] = t[2] = 0xFF;
    // Entry 2 = 0x003, entry 3 = 0xFFF: bytes 3..5 are 03 F0 FF.
    t[3] = 0x03;
    t[4] = 0xF0;
    t[5] = 0xFF;
    // Entry 4 = 0xFF8 (reserved), entry 5 = 0x006.
    t[6] = 0xF8;
    // Byte 7 is split between two entries. Its low nibble F is the top of entry 4, giving 0xFF8,
    // and its high nibble 6 is the bottom of entry 5. Byte 8 supplies entry 5's upper eight bits,
    // which are 0.
    t[7] = 0x6F;
    t[8] = 0x00;
    MemoryImageDevice device(t, 512);
    // Two sectors hold 1024 bytes of packed 12-bit entries, read here as type 1.
    auto table = CreateFatTable(&device, 1, 0, 2);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetNextCluster(2), 3u);
    EXPECT_EQ(table->GetNextCluster(3), IFATTable::kEndOfChain);
    EXPECT_EQ(table->GetNextCluster(4), IFATTable::kReserved);
    EXPECT_EQ(table->GetNextCluster(5), 6u);
    // Entry 682 starts at byte 682*3/2 = 1023, the last byte of the table, so its two-byte read
    // would need byte 1024.
    EXPECT_EQ(table->GetNextCluster(682), IFATTable::kFree);  // its word would end past the table
    // Outside the FAT12 size bounds nothing is loaded.
    EXPECT_EQ(CreateFatTable(&device, 1, 0, 13), nullptr);
}

TEST(FatTableTest, TwelveSectorsLoadAsFat12OrFat16AsTheBootSectorSays) {
    std::vector<uint8_t> t = Fat16(12, {{2, 0xFFFF}});
    MemoryImageDevice device(t, 512);
    // The same twelve sectors pass both as FAT12 and as FAT16, so the type code alone decides how
    // they are read.
    EXPECT_NE(CreateFatTable(&device, 1, 0, 12), nullptr);
    EXPECT_NE(CreateFatTable(&device, 2, 0, 12), nullptr);
    // Type code 4 yields no table for these bytes.
    EXPECT_EQ(CreateFatTable(&device, 4, 0, 12), nullptr);
}

TEST(FatTableTest, Fat32EntriesComeBackAsStored) {
    MemoryImageDevice device(Fat32(256, {{2, 0x0FFFFFFF}, {3, 0xF0000004}, {4, 0x0FFFFFFF}}), 512);
    auto table = CreateFatTable(&device, 3, 0, 256);
    // Entry 3 has its upper four bits set. It loads, and GetNextCluster returns all 32 bits as
    // stored.
    ASSERT_NE(table, nullptr);  // an entry with upper bits set passes as a reserved value
    EXPECT_EQ(table->GetNextCluster(3), 0xF0000004u);
    EXPECT_EQ(table->GetNextCluster(2), 0x0FFFFFFFu);
    EXPECT_EQ(table->GetNextCluster(256 * 128), IFATTable::kFree);
    EXPECT_EQ(CreateFatTable(&device, 3, 0, 255), nullptr);  // below the FAT32 bounds
}

// 8000 sectors hold 8000*128 = 1,024,000 entries. Entry i points to i-1 all the way down to entry
// 2, so every start lies on one long chain, and a walk from each start would repeat that chain
// again and again.
TEST(FatTableTest, DescendingMillionEntryChainIsCheckedInLinearTime) {
    // Each cluster names the one before it: following every start to its end would take
    // half a million million steps.
    const uint32_t sectors = 8000, entries = sectors * 128;
    std::vector<uint8_t> t = Fat32(sectors, {{2, 0x0FFFFFFF}});
    for (uint32_t i = 3; i < entries; ++i) PutU32(t, size_t(i) * 4, i - 1);
    MemoryImageDevice device(t, 512);
    EXPECT_NE(CreateFatTable(&device, 3, 0, sectors), nullptr);
    // The same chain closed into a loop is refused.
    PutU32(t, 8, entries - 1);
    MemoryImageDevice looped(t, 512);
    EXPECT_EQ(CreateFatTable(&looped, 3, 0, sectors), nullptr);
}

TEST(FatTableTest, DoubleTableFallsBackToTheSecondCopyOnlyWhenTheFirstFails) {
    std::vector<uint8_t> good = Fat16(12, {{2, 3}, {3, 0xFFFF}});
    std::vector<uint8_t> bad = Fat16(12, {{5, 6}, {6, 5}});
    {
        // Each copy spans 12 sectors, so placing them back to back makes the second copy start at
        // sector 12.
        std::vector<uint8_t> both = bad;
        both.insert(both.end(), good.begin(), good.end());
        MemoryImageDevice device(both, 512);
        auto table = CreateDoubleFatTable(&device, 2, 0, 12, true, true);
        EXPECT_FALSE(table->HasFirst());
        EXPECT_TRUE(table->HasSecond());
        EXPECT_EQ(table->GetNextCluster(2), 3u);
    }
    {
        std::vector<uint8_t> both = good;
        both.insert(both.end(), bad.begin(), bad.end());
        MemoryImageDevice device(both, 512);
        auto table = CreateDoubleFatTable(&device, 2, 0, 12, true, true);
        EXPECT_TRUE(table->HasFirst());
        EXPECT_FALSE(table->HasSecond());
        EXPECT_EQ(device.sectorsRead, 12u);  // the second copy was never read
    }
    {
        MemoryImageDevice device(bad, 512);
        // The device holds only the refused first copy and the last flag is false. No table is
        // kept, so every lookup answers kFree.
        auto table = CreateDoubleFatTable(&device, 2, 0, 12, true, false);
        EXPECT_FALSE(table->HasFirst());
        EXPECT_EQ(table->GetNextCluster(2), IFATTable::kFree);
    }
}

// For each sample image, the start sectors of FAT 0 and FAT 1 come from its stored report, and the
// gap between them serves as each copy's length. Both copies must load, and entries 2 through 1999
// (1998 of them) must match.
TEST(FatTableTest, BothCopiesOfEveryImageAreValidAndAgree) {
    const std::pair<const char*, int> images[] = {{"fat12", 1}, {"fat16", 2}, {"fat32", 3}};
    for (const auto& [name, type] : images) {
        SCOPED_TRACE(name);
        const int64_t fat0 = FsstatNumber(name, "* FAT 0: ");
        const int64_t fat1 = FsstatNumber(name, "* FAT 1: ");
        ASSERT_GT(fat1, fat0);
        MemoryImageDevice device(LoadImage(name), 512);
        auto first = CreateFatTable(&device, type, uint64_t(fat0), uint32_t(fat1 - fat0));
        auto second = CreateFatTable(&device, type, uint64_t(fat1), uint32_t(fat1 - fat0));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        for (uint32_t c = 2; c < 2000; ++c) ASSERT_EQ(first->GetNextCluster(c), second->GetNextCluster(c));
    }
}
