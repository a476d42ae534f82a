// Reads of a disk-image file through a failing drive: every sector that can be read comes
// back as the image holds it, every unreadable one as zeros and counted, and an unreadable
// area costs the drive a few failed reads, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "disk/CDevice.h"
#include "disk/DiskImageFiles.h"
#include "support/FaultyImageDrive.h"

namespace {

// An image whose every sector differs from every other: its number in its first eight bytes,
// then a pattern of it.
std::vector<uint8_t> NumberedSectors(uint64_t sectors, uint32_t sectorSize) {
    std::vector<uint8_t> bytes(size_t(sectors) * sectorSize);
    for (uint64_t s = 0; s < sectors; ++s) {
        uint8_t* sector = bytes.data() + s * sectorSize;
        std::memcpy(sector, &s, sizeof s);
        for (uint32_t i = sizeof s; i < sectorSize; ++i) sector[i] = uint8_t(s * 7 + i / 64 + 1);
    }
    return bytes;
}

struct AreaCase {
    const char* what;
    uint32_t sectorSize;
    uint64_t sectors;    // of the image
    uint64_t areaFirst;  // the unreadable area
    uint64_t areaCount;
    uint64_t chunk;      // the range [0, sectors) is read in reads of this many sectors
    uint64_t maxFailedReads;
};

void PrintTo(const AreaCase& c, std::ostream* out) { *out << c.what; }

// What the reads of [0, sectors) in chunks delivered, and what they said of it.
struct RangeRead {
    std::vector<uint8_t> bytes;
    uint64_t unreadable = 0;
    int incomplete = 0;  // reads that said not every sector was read
};

RangeRead ReadRange(CDevice& device, uint64_t sectors, uint32_t bps, uint64_t chunk) {
    RangeRead out;
    out.bytes.assign(size_t(sectors) * bps, 0xAA);
    for (uint64_t s = 0; s < sectors; s += chunk) {
        const uint64_t n = std::min(chunk, sectors - s);
        if (!ReadSectorsOrZero(device, out.bytes.data() + s * bps, s, n, int(bps), &out.unreadable)) ++out.incomplete;
    }
    return out;
}

// The first sector whose bytes differ from `image` with the area's sectors as zeros, or -1.
int64_t FirstWrongSector(const RangeRead& read, const std::vector<uint8_t>& image, const AreaCase& c) {
    const std::vector<uint8_t> zeros(c.sectorSize, 0);
    for (uint64_t s = 0; s < c.sectors; ++s) {
        const bool unreadable = s >= c.areaFirst && s < c.areaFirst + c.areaCount;
        const uint8_t* want = unreadable ? zeros.data() : image.data() + s * c.sectorSize;
        if (std::memcmp(read.bytes.data() + s * c.sectorSize, want, c.sectorSize) != 0) return int64_t(s);
    }
    return -1;
}

class UnreadableAreaReadTest : public ::testing::TestWithParam<AreaCase> {};

TEST_P(UnreadableAreaReadTest, EveryOtherSectorIsReadAndTheAreaCostsAFewFailedReadsOnce) {
    const AreaCase& c = GetParam();
    const std::vector<uint8_t> image = NumberedSectors(c.sectors, c.sectorSize);
    TemporaryImageFile file(image);
    ASSERT_FALSE(file.Path().empty());
    FaultyImageDrive drive(file.Path(), {{c.areaFirst, c.areaCount}}, c.sectorSize);
    ASSERT_TRUE(drive.Opened());
    CDevice& device = drive.device;
    ASSERT_EQ(device.GetSectorCount(), c.sectors);

    const RangeRead first = ReadRange(device, c.sectors, c.sectorSize, c.chunk);
    EXPECT_EQ(FirstWrongSector(first, image, c), -1);
    EXPECT_EQ(first.unreadable, c.areaCount);
    EXPECT_GT(first.incomplete, 0);
    const uint64_t failed = drive.Disk().FailedReads();
    EXPECT_GT(failed, 0u);
    EXPECT_LE(failed, c.maxFailedReads);
    EXPECT_FALSE(device.HasStoppedResponding());

    // The disk remembers the area: the same reads again ask nothing of it.
    const RangeRead second = ReadRange(device, c.sectors, c.sectorSize, c.chunk);
    EXPECT_EQ(FirstWrongSector(second, image, c), -1);
    EXPECT_EQ(second.unreadable, c.areaCount);
    EXPECT_EQ(drive.Disk().FailedReads(), failed);
}

// The drive is 16,000 sectors of 512 bytes (8 MB) unless said otherwise; the scan reads it in
// blocks of 1,000 sectors, the recovery in reads of 128.
INSTANTIATE_TEST_SUITE_P(
    Areas, UnreadableAreaReadTest,
    ::testing::Values(AreaCase{"a 1 MiB area, read block by block", 512, 16000, 5123, 2048, 1000, 64},
                      AreaCase{"a 1 MiB area, read in one read", 512, 16000, 5123, 2048, 16000, 64},
                      AreaCase{"a 1 MiB area, read 128 sectors at a time", 512, 16000, 5123, 2048, 128, 64},
                      AreaCase{"one sector, read block by block", 512, 16000, 7777, 1, 1000, 24},
                      AreaCase{"one sector, read in one read", 512, 16000, 7777, 1, 16000, 24},
                      AreaCase{"one sector at a block's end", 512, 16000, 3999, 1, 1000, 24},
                      AreaCase{"one sector at a block's start", 512, 16000, 4000, 1, 1000, 24},
                      AreaCase{"starting at a block's last sector", 512, 16000, 999, 300, 1000, 64},
                      AreaCase{"ending at a block's end", 512, 16000, 700, 300, 1000, 64},
                      AreaCase{"spanning two block edges", 512, 16000, 1900, 1200, 1000, 64},
                      AreaCase{"the whole of a block", 512, 16000, 6000, 1000, 1000, 64},
                      AreaCase{"at sector 0", 512, 16000, 0, 64, 1000, 64},
                      AreaCase{"sector 0 alone", 512, 16000, 0, 1, 1000, 24},
                      AreaCase{"the device's last sectors", 512, 16000, 15936, 64, 1000, 64},
                      AreaCase{"the device's last sector alone", 512, 16000, 15999, 1, 1000, 24},
                      AreaCase{"a 1 MiB area on 4096-byte sectors", 4096, 2000, 777, 256, 1000, 64},
                      AreaCase{"one 4096-byte sector", 4096, 2000, 1500, 1, 1000, 24}),
    [](const ::testing::TestParamInfo<AreaCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST(UnreadableAreaReadTest, ADiskWithoutFaultsIsReadOnceForEveryRead) {
    const std::vector<uint8_t> image = NumberedSectors(16000, 512);
    TemporaryImageFile file(image);
    FaultyImageDrive drive(file.Path());
    ASSERT_TRUE(drive.Opened());
    CDevice& device = drive.device;
    const AreaCase none{"none", 512, 16000, 0, 0, 1000, 0};
    for (uint64_t chunk : {1000u, 128u, 16000u, 7u}) {
        const uint64_t before = drive.Disk().Reads();
        const RangeRead read = ReadRange(device, 16000, 512, chunk);
        EXPECT_EQ(FirstWrongSector(read, image, none), -1) << chunk;
        EXPECT_EQ(read.unreadable, 0u);
        EXPECT_EQ(read.incomplete, 0);
        EXPECT_EQ(drive.Disk().Reads() - before, (16000 + chunk - 1) / chunk) << chunk;
    }
    EXPECT_EQ(drive.Disk().FailedReads(), 0u);
}

TEST(UnreadableAreaReadTest, OnceTheAreaIsKnownReadsAroundItAskTheDiskOnlyForTheRest) {
    const std::vector<uint8_t> image = NumberedSectors(16000, 512);
    TemporaryImageFile file(image);
    FaultyImageDrive drive(file.Path(), {{5123, 2048}});
    ASSERT_TRUE(drive.Opened());
    CDevice& device = drive.device;
    ReadRange(device, 16000, 512, 1000);
    const uint64_t failed = drive.Disk().FailedReads();
    const uint64_t reads = drive.Disk().Reads();
    // Clear of the area: one read each. Across it: the parts before and after it, one read each.
    std::vector<uint8_t> buffer(16000 * 512);
    uint64_t unreadable = 0;
    EXPECT_TRUE(ReadSectorsOrZero(device, buffer.data(), 0, 5000, 512, &unreadable));
    EXPECT_TRUE(ReadSectorsOrZero(device, buffer.data(), 8000, 8000, 512, &unreadable));
    EXPECT_EQ(drive.Disk().Reads() - reads, 2u);
    EXPECT_FALSE(ReadSectorsOrZero(device, buffer.data(), 5000, 3000, 512, &unreadable));
    EXPECT_EQ(unreadable, 2048u);
    EXPECT_EQ(drive.Disk().Reads() - reads, 4u);
    EXPECT_EQ(std::memcmp(buffer.data(), image.data() + 5000 * 512, 123 * 512), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + (5123 + 2048 - 5000) * 512, image.data() + (5123 + 2048) * 512,
                          (8000 - 5123 - 2048) * 512),
              0);
    EXPECT_EQ(drive.Disk().FailedReads(), failed);
}

}  // namespace
