// Partition tables made byte by byte where no tool writes them: damaged and hostile tables
// finish at once with the documented results.
#include "disk/PartitionTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disk/CBasicDevice.h"
#include "disk/CDataBase.h"
#include "disk/GptPartitionTypes.h"
#include "engine/state/LittleEndian.h"
#include "support/MemoryImageDevice.h"

namespace {

// A zeroed disk of `sectors` sectors into which tables are written.
class TableDisk {
public:
    TableDisk(uint64_t sectors, int bps) : bps_(bps), bytes_(size_t(sectors) * size_t(bps), 0) {}

    // Writes a table sector at `sector`: entries of {flag, type, start, count}.
    struct Entry {
        uint8_t flag, type;
        uint32_t start, count;
    };
    void Table(uint64_t sector, std::vector<Entry> entries) {
        uint8_t* s = &bytes_[size_t(sector) * size_t(bps_)];
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* e = s + 446 + 16 * i;
            e[0] = entries[i].flag;
            e[4] = entries[i].type;
            le::Put32(e + 8, entries[i].start);
            le::Put32(e + 12, entries[i].count);
        }
        s[510] = 0x55;
        s[511] = 0xAA;
    }
    uint8_t* At(size_t byte) { return &bytes_[byte]; }

    DiskPartitionList Read() {
        CDataBase::GetInstance()->m_nBytesPerSector = bps_;
        device_ = std::make_unique<MemoryImageDevice>(bytes_, bps_);
        return CPartitionTableReader(device_.get(), device_->GetSectorCount(), bps_).Load();
    }
    MemoryImageDevice& Device() { return *device_; }

private:
    int bps_;
    std::vector<uint8_t> bytes_;
    std::unique_ptr<MemoryImageDevice> device_;
};

struct Span {
    uint64_t first, count;
    bool operator==(const Span& o) const { return first == o.first && count == o.count; }
};
std::ostream& operator<<(std::ostream& os, const Span& s) { return os << "{" << s.first << "," << s.count << "}"; }

std::vector<Span> Spans(const DiskPartitionList& records) {
    std::vector<Span> spans;
    for (const DiskPartitionRecord& r : records) {
        spans.push_back({r.firstSector, r.sectorCount});
        EXPECT_EQ(r.window->GetFirstSector(), r.firstSector);
        EXPECT_EQ(r.window->GetSectorCount(), r.sectorCount);
    }
    return spans;
}

TEST(PartitionTableTest, MbrEntriesByTypeAndTheirSizesAgainstTheDisk) {
    TableDisk disk(4096, 512);
    disk.Table(0, {{0x80, 0x07, 100, 200},
                   {0x00, 0x42, 400, 100},          // a dynamic disk's database partition
                   {0x00, 0x0C, 1000, 0xFFFFFFFF},  // runs past the end: cut at the disk's end
                   {0x00, 0x83, 5000, 10}});        // starts past the end: dropped, not wrapped
    EXPECT_EQ(Spans(disk.Read()), (std::vector<Span>{{100, 200}, {1000, 3096}}));

    TableDisk zeroCount(4096, 512);
    zeroCount.Table(0, {{0, 0x07, 4095, 0}, {0, 0x07, 4096, 0}});
    EXPECT_EQ(Spans(zeroCount.Read()), (std::vector<Span>{{4095, 1}}));
}

TEST(PartitionTableTest, AnyBootFlagOtherThanNoneOrActiveVoidsTheWholeTable) {
    for (uint8_t flag : {0x01, 0x7F, 0x81, 0xFF}) {
        TableDisk disk(4096, 512);
        disk.Table(0, {{0x80, 0x07, 100, 200}, {0, 0x07, 300, 10}, {0, 0x07, 400, 10}, {flag, 0x07, 500, 10}});
        EXPECT_TRUE(disk.Read().empty()) << int(flag);
    }
    TableDisk noSignature(4096, 512);
    noSignature.Table(0, {{0x80, 0x07, 100, 200}});
    noSignature.At(510)[0] = 0;
    EXPECT_TRUE(noSignature.Read().empty());
}

TEST(PartitionTableTest, ExtendedChainIsWalkedDepthFirstWithItsOwnBases) {
    TableDisk disk(20000, 512);
    disk.Table(0, {{0, 0x06, 63, 937}, {0, 0x0F, 1000, 19000}});
    disk.Table(1000, {{0, 0x07, 63, 937}, {0, 0x05, 1000, 2000}});   // logical at 1063, next table at 2000
    disk.Table(2000, {{0, 0x0B, 10, 500}, {0, 0x05, 4000, 1000}});   // logical at 2010, next at 5000
    disk.Table(5000, {{0, 0x42, 1, 100}, {0, 0x01, 1, 100}});        // database partition skipped; logical at 5001
    EXPECT_EQ(Spans(disk.Read()), (std::vector<Span>{{63, 937}, {1063, 937}, {2010, 500}, {5001, 100}}));
}

TEST(PartitionTableTest, ChainsThatLoopOrRunOnEndAtOnce) {
    // A link back to a table already read: its data partition would repeat, so the walk stops.
    TableDisk back(4000, 512);
    back.Table(0, {{0, 0x05, 100, 3000}});
    back.Table(100, {{0, 0x07, 10, 50}, {0, 0x05, 0, 3000}});
    EXPECT_EQ(Spans(back.Read()), (std::vector<Span>{{110, 50}}));

    // A table that links to itself without a data partition, and two that link to each other.
    TableDisk self(4000, 512);
    self.Table(0, {{0, 0x05, 100, 3000}});
    self.Table(100, {{0, 0x05, 0, 3000}});
    EXPECT_TRUE(self.Read().empty());
    EXPECT_LE(self.Device().readCalls, 6u) << "the table, its probes and one chain table";

    TableDisk pair(4000, 512);
    pair.Table(0, {{0, 0x0F, 100, 3000}});
    pair.Table(100, {{0, 0x05, 200, 10}});
    pair.Table(300, {{0, 0x05, 0, 10}});
    EXPECT_TRUE(pair.Read().empty());

    // An extended partition that starts at the MBR itself.
    TableDisk atZero(4000, 512);
    atZero.Table(0, {{0, 0x05, 0, 3000}});
    EXPECT_TRUE(atZero.Read().empty());

    // A chain of thousands of tables, each with a logical drive: only so many are read.
    const uint32_t tables = 2000;
    TableDisk longChain(3 * tables + 10, 512);
    longChain.Table(0, {{0, 0x05, 1, 3 * tables}});
    for (uint32_t i = 0; i < tables; ++i)
        longChain.Table(1 + 3 * i, {{0, 0x07, 1, 1}, {0, 0x05, 3 * (i + 1), 3}});
    const DiskPartitionList records = longChain.Read();
    EXPECT_EQ(records.size(), size_t(CPartitionTableReader::kMaxExtendedTables));
    EXPECT_EQ(records.back().firstSector, 3u * (CPartitionTableReader::kMaxExtendedTables - 1) + 2);
}

TEST(PartitionTableTest, OnlyLogicalDrivesAreMatchedAgainstListedPartitionsWithTheirOwnBase) {
    // A link counts from the extended partition, not from its table: the link at 2000 to +2000
    // is sector 3000, not the primary partition at 4000, so the drive at 3063 is listed.
    TableDisk disk(5000, 512);
    disk.Table(0, {{0, 0x07, 4000, 100}, {0, 0x05, 1000, 3000}});
    disk.Table(1000, {{0, 0x07, 63, 500}, {0, 0x05, 1000, 1000}});
    disk.Table(2000, {{0, 0x07, 63, 500}, {0, 0x05, 2000, 1000}});
    disk.Table(3000, {{0, 0x07, 63, 500}});
    EXPECT_EQ(Spans(disk.Read()), (std::vector<Span>{{4000, 100}, {1063, 500}, {2063, 500}, {3063, 500}}));

    // A logical drive at a partition already listed ends the walk there.
    TableDisk repeat(5000, 512);
    repeat.Table(0, {{0, 0x07, 4000, 100}, {0, 0x05, 1000, 3000}});
    repeat.Table(1000, {{0, 0x07, 63, 500}, {0, 0x05, 1000, 1000}});
    repeat.Table(2000, {{0, 0x07, 2000, 100}, {0, 0x07, 63, 500}});
    EXPECT_EQ(Spans(repeat.Read()), (std::vector<Span>{{4000, 100}, {1063, 500}}));
}

TEST(PartitionTableTest, ExtendedTablesAreReadWithTheDisksSectorSize) {
    // On a disk of 4096-byte sectors every table sits at the start of its 4096-byte sector.
    TableDisk disk(2000, 4096);
    disk.Table(0, {{0, 0x05, 100, 1000}});
    disk.Table(100, {{0, 0x07, 8, 500}});
    EXPECT_EQ(Spans(disk.Read()), (std::vector<Span>{{108, 500}}));
}

// A protective MBR and a GPT entry array from sector 2; the header is not consulted.
void WriteGptEntry(TableDisk& disk, int bps, size_t index, const char* typeText, uint64_t first, uint64_t last,
                   const std::u16string& name) {
    uint8_t* e = disk.At(2 * size_t(bps) + index * 128);
    unsigned a, b, c, d[8];
    std::sscanf(typeText, "%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                &d[5], &d[6], &d[7]);
    le::Put32(e, a);
    le::Put16(e + 4, uint16_t(b));
    le::Put16(e + 6, uint16_t(c));
    for (int i = 0; i < 8; ++i) e[8 + i] = uint8_t(d[i]);
    le::Put64(e + 32, first);
    le::Put64(e + 40, last);
    for (size_t i = 0; i < name.size(); ++i) le::Put16(e + 56 + 2 * i, uint16_t(name[i]));
}

const char* const kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

TEST(PartitionTableTest, GptEntriesOfKnownTypesWithInclusiveLastSectors) {
    TableDisk disk(10000, 512);
    disk.Table(0, {{0, 0xEE, 1, 9999}});
    WriteGptEntry(disk, 512, 0, kBasicData, 2048, 4095, u"Data");
    WriteGptEntry(disk, 512, 1, "0FC63DAF-8483-4772-8E79-3D69D8477DE4", 4096, 5000, u"linux");  // not in the table
    WriteGptEntry(disk, 512, 2, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", 6000, 5999, u"");  // last before first
    WriteGptEntry(disk, 512, 3, kBasicData, 20000, 30000, u"");                             // past the end
    WriteGptEntry(disk, 512, 127, "E3C9E316-0B5C-4DB8-817D-F92DF00215AE", 7000, 7099,
                  u"a name of exactly thirty-six chars!!");
    const DiskPartitionList records = disk.Read();
    EXPECT_EQ(Spans(records), (std::vector<Span>{{2048, 2048}, {6000, 4000}, {7000, 100}}));
    EXPECT_EQ(std::u16string(records[0].gptName), u"Data");
    EXPECT_EQ(std::u16string(records[2].gptName), u"a name of exactly thirty-six chars!!");
}

TEST(PartitionTableTest, GptOfFourKibiByteSectorsHoldsOneThousandTwentyFourEntries) {
    TableDisk disk(3000, 4096);
    disk.Table(0, {{0, 0xEE, 1, 2999}});
    WriteGptEntry(disk, 4096, 1023, kBasicData, 256, 511, u"last");
    EXPECT_EQ(Spans(disk.Read()), (std::vector<Span>{{256, 256}}));

    TableDisk small(20, 4096);  // too small to hold the entry array: nothing
    small.Table(0, {{0, 0xEE, 1, 19}});
    EXPECT_TRUE(small.Read().empty());
}

TEST(PartitionTableTest, FormatsGuidsInTheirUsualTextForm) {
    const uint8_t basic[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                               0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    EXPECT_EQ(FormatGuid(basic), kBasicData);
    EXPECT_TRUE(IsKnownGptType(kBasicData));
    EXPECT_FALSE(IsKnownGptType("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7")) << "compared exactly, upper case";
    EXPECT_FALSE(IsKnownGptType("00000000-0000-0000-0000-000000000000"));
}

}  // namespace
