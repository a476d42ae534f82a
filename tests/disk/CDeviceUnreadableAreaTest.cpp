// Reads of a disk-image file through a failing drive: every sector that can be read comes
// back as the image holds it, every unreadable one as zeros and counted, and an unreadable
// area costs the drive a few failed reads, once, whoever reads it and from where; a drive
// pulled while an area is searched marks nothing, and reads whole once back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "disk/CDevice.h"
#include "disk/DiskImageFiles.h"
#include "disk/ReadInterruption.h"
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
    uint32_t readUnit;   // the sector size the reads name (the drive's own, or 512)
};

void PrintTo(const AreaCase& c, std::ostream* out) { *out << c.what; }

// What the reads of [first, first + count) in chunks delivered, and what they said of it.
struct RangeRead {
    std::vector<uint8_t> bytes;
    uint64_t unreadable = 0;
    int incomplete = 0;  // reads that said not every sector was read
};

// `count` sectors of `unit` bytes from `first`, in reads of `chunk`.
RangeRead ReadRange(CDevice& device, uint64_t count, uint32_t unit, uint64_t chunk, uint64_t first = 0) {
    RangeRead out;
    out.bytes.assign(size_t(count) * unit, 0xAA);
    for (uint64_t s = 0; s < count; s += chunk) {
        const uint64_t n = std::min(chunk, count - s);
        if (!ReadSectorsOrZero(device, out.bytes.data() + s * unit, first + s, n, int(unit), &out.unreadable))
            ++out.incomplete;
    }
    return out;
}

using Areas = FaultyImageDrive::Areas;

bool IsBad(const Areas& areas, uint64_t sector) {
    for (const auto& [first, count] : areas)
        if (sector >= first && sector - first < count) return true;
    return false;
}

uint64_t BadSectors(const Areas& areas) {
    uint64_t total = 0;
    for (const auto& area : areas) total += area.second;
    return total;
}

// The first drive sector from `first` (in sectors of `sectorSize`) whose bytes in `read`
// differ from `image` with the bad sectors as zeros, or -1.
int64_t FirstWrongSector(const RangeRead& read, const std::vector<uint8_t>& image, uint32_t sectorSize,
                         const Areas& areas, uint64_t first = 0) {
    const std::vector<uint8_t> zeros(sectorSize, 0);
    for (uint64_t s = 0; s < read.bytes.size() / sectorSize; ++s) {
        const uint8_t* want = IsBad(areas, first + s) ? zeros.data() : image.data() + (first + s) * sectorSize;
        if (std::memcmp(read.bytes.data() + s * sectorSize, want, sectorSize) != 0) return int64_t(first + s);
    }
    return -1;
}

int64_t FirstWrongSector(const RangeRead& read, const std::vector<uint8_t>& image, const AreaCase& c) {
    return FirstWrongSector(read, image, c.sectorSize, {{c.areaFirst, c.areaCount}});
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
    const uint64_t units = c.sectors * (c.sectorSize / c.readUnit);
    const uint64_t unreadableUnits = c.areaCount * (c.sectorSize / c.readUnit);

    const RangeRead first = ReadRange(device, units, c.readUnit, c.chunk);
    EXPECT_EQ(FirstWrongSector(first, image, c), -1);
    EXPECT_EQ(first.unreadable, unreadableUnits);
    EXPECT_GT(first.incomplete, 0);
    const uint64_t failed = drive.Disk().FailedReads();
    EXPECT_GT(failed, 0u);
    EXPECT_LE(failed, c.maxFailedReads);
    EXPECT_FALSE(device.HasStoppedResponding());

    // The disk remembers the area: the same reads again ask nothing of it, nor reads that
    // start inside it or in other places.
    const RangeRead second = ReadRange(device, units, c.readUnit, c.chunk);
    EXPECT_EQ(FirstWrongSector(second, image, c), -1);
    EXPECT_EQ(second.unreadable, unreadableUnits);
    const uint64_t inside = (c.areaFirst + c.areaCount / 2) * (c.sectorSize / c.readUnit);
    const RangeRead shifted = ReadRange(device, units - inside, c.readUnit, 333, inside);
    EXPECT_EQ(FirstWrongSector(shifted, image, c.sectorSize, {{c.areaFirst, c.areaCount}},
                               c.areaFirst + c.areaCount / 2),
              -1);
    EXPECT_EQ(drive.Disk().FailedReads(), failed);
}

// The drive is 16,000 sectors of 512 bytes (8 MB) unless said otherwise; the scan reads it in
// blocks of 1,000 sectors, the recovery in reads of 128. A 4096-byte disk is searched in its
// own sectors whatever the reads name.
INSTANTIATE_TEST_SUITE_P(
    Areas, UnreadableAreaReadTest,
    ::testing::Values(AreaCase{"a 1 MiB area, read block by block", 512, 16000, 5123, 2048, 1000, 20, 512},
                      AreaCase{"a 1 MiB area, read in one read", 512, 16000, 5123, 2048, 16000, 20, 512},
                      AreaCase{"a 1 MiB area, read 128 sectors at a time", 512, 16000, 5123, 2048, 128, 20, 512},
                      AreaCase{"one sector, read block by block", 512, 16000, 7777, 1, 1000, 4, 512},
                      AreaCase{"one sector, read in one read", 512, 16000, 7777, 1, 16000, 4, 512},
                      AreaCase{"one sector at a block's end", 512, 16000, 3999, 1, 1000, 4, 512},
                      AreaCase{"one sector at a block's start", 512, 16000, 4000, 1, 1000, 4, 512},
                      AreaCase{"starting at a block's last sector", 512, 16000, 999, 300, 1000, 20, 512},
                      AreaCase{"ending at a block's end", 512, 16000, 700, 300, 1000, 20, 512},
                      AreaCase{"spanning two block edges", 512, 16000, 1900, 1200, 1000, 20, 512},
                      AreaCase{"the whole of a block", 512, 16000, 6000, 1000, 1000, 20, 512},
                      AreaCase{"at sector 0", 512, 16000, 0, 64, 1000, 20, 512},
                      AreaCase{"sector 0 alone", 512, 16000, 0, 1, 1000, 4, 512},
                      AreaCase{"the device's last sectors", 512, 16000, 15936, 64, 1000, 20, 512},
                      AreaCase{"the device's last sector alone", 512, 16000, 15999, 1, 1000, 4, 512},
                      AreaCase{"a 1 MiB area on 4096-byte sectors", 4096, 2000, 777, 256, 1000, 20, 4096},
                      AreaCase{"one 4096-byte sector", 4096, 2000, 1500, 1, 1000, 4, 4096},
                      AreaCase{"a 1 MiB area on 4096-byte sectors read in 512-byte units", 4096, 2000, 777, 256,
                               1000, 20, 512},
                      AreaCase{"one 4096-byte sector read in 512-byte units", 4096, 2000, 1500, 1, 1000, 4, 512},
                      AreaCase{"the last 4096-byte sector read in 512-byte units", 4096, 2000, 1999, 1, 1000, 4,
                               512}),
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
    const AreaCase none{"none", 512, 16000, 0, 0, 1000, 0, 512};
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

// A read that starts at the area's fifth sector finds the area from there on; a read that then
// meets the area at its first sector probes only what is not known yet, up to the known run.
TEST(UnreadableAreaReadTest, AnAreaMetInsideFirstIsNotProbedAgainWhenMetAtItsStart) {
    const std::vector<uint8_t> image = NumberedSectors(16000, 512);
    TemporaryImageFile file(image);
    const Areas area{{5123, 2048}};
    FaultyImageDrive drive(file.Path(), area);
    ASSERT_TRUE(drive.Opened());
    const RangeRead inside = ReadRange(drive.device, 1000, 512, 1000, 5127);
    EXPECT_EQ(FirstWrongSector(inside, image, 512, area, 5127), -1);
    EXPECT_EQ(inside.unreadable, 1000u);
    const uint64_t failed = drive.Disk().FailedReads();
    const RangeRead whole = ReadRange(drive.device, 16000, 512, 1000);
    EXPECT_EQ(FirstWrongSector(whole, image, 512, area), -1);
    EXPECT_EQ(whole.unreadable, 2048u);
    // The block's read, sector 5123 alone, the probe at 5124; 5127 on is known. Besides, the
    // samples that read again what the first search took without a read past its own read
    // (1,044 sectors: one sample in 128).
    EXPECT_LE(drive.Disk().FailedReads() - failed, 3u + 9u);
    EXPECT_LE(drive.Disk().FailedReads(), 20u);
}

struct BetweenCase {
    const char* what;
    Areas areas;
    uint64_t maxFailedReads;
};

// Areas with readable sectors between them, on a drive of 32,000 sectors: every readable
// sector is read, whether the range is read in blocks of 1,000, in reads of 128 or at once,
// and read again from inside an area nothing more is asked.
TEST(UnreadableAreaReadTest, ReadableSectorsBetweenAreasAreRead) {
    constexpr uint64_t kSectors = 32000, kB = 5123;
    Areas tenAreas, oneIn16;
    for (uint64_t i = 0; i < 10; ++i) tenAreas.emplace_back(kB + 2000 * i, 100);
    for (uint64_t i = 0; i < 128; ++i) oneIn16.emplace_back(kB + 16 * i, 1);
    const BetweenCase cases[] = {
        // 30 for the search, and up to 40 samples that read again what it took without a read.
        {"5000 bad, 3192 readable, 1 bad", {{kB, 5000}, {kB + 8192, 1}}, 70},
        {"600 bad, 400 readable, 100 bad", {{kB, 600}, {kB + 1000, 100}}, 40},
        {"ten areas of 100 bad sectors 2000 apart", tenAreas, 80},
        {"a 1 MiB area with a 64 KiB readable island in its middle", {{kB, 960}, {kB + 1088, 960}}, 40},
        {"one bad sector in 16 over 1 MiB", oneIn16, 2 * 128},
    };
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    for (const BetweenCase& c : cases) {
        for (const uint64_t chunk : {uint64_t(1000), uint64_t(128), kSectors}) {
            SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(chunk));
            FaultyImageDrive drive(file.Path(), c.areas);
            ASSERT_TRUE(drive.Opened());
            const RangeRead read = ReadRange(drive.device, kSectors, 512, chunk);
            EXPECT_EQ(FirstWrongSector(read, image, 512, c.areas), -1);
            EXPECT_EQ(read.unreadable, BadSectors(c.areas));
            const uint64_t failed = drive.Disk().FailedReads();
            EXPECT_LE(failed, c.maxFailedReads);
            const RangeRead again = ReadRange(drive.device, kSectors - kB - 7, 512, 333, kB + 7);
            EXPECT_EQ(FirstWrongSector(again, image, 512, c.areas, kB + 7), -1);
            EXPECT_EQ(drive.Disk().FailedReads(), failed);
            EXPECT_FALSE(drive.device.HasStoppedResponding());
        }
    }
}

// Three readers side by side over a 1 MiB area, as the three searches of a scan read the
// disk: what one finds, the others use.
TEST(UnreadableAreaReadTest, ReadersSideBySideShareWhatIsFound) {
    const std::vector<uint8_t> image = NumberedSectors(16000, 512);
    TemporaryImageFile file(image);
    const Areas area{{5123, 2048}};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        FaultyImageDrive drive(file.Path(), area);
        ASSERT_TRUE(drive.Opened());
        drive.Disk().SetFailedReadDelay(std::chrono::microseconds(500));
        struct Reader {
            uint64_t first, chunk;
            RangeRead read;
        };
        Reader readers[] = {{0, 1000, {}}, {5000, 128, {}}, {5127, 333, {}}};
        std::vector<std::thread> threads;
        for (Reader& r : readers)
            threads.emplace_back([&] { r.read = ReadRange(drive.device, 16000 - r.first, 512, r.chunk, r.first); });
        for (std::thread& t : threads) t.join();
        for (const Reader& r : readers) {
            EXPECT_EQ(FirstWrongSector(r.read, image, 512, area, r.first), -1) << r.first;
            EXPECT_EQ(r.read.unreadable, r.first <= 5123 ? 2048u : 2048u - (r.first - 5123)) << r.first;
        }
        // 20 for the search, and the samples that read again what it took without a read.
        EXPECT_LE(drive.Disk().FailedReads(), 20u + 16u);
    }
}

// The drive is pulled at each read of the search of a 1,500-sector area in turn, and plugged
// back in: whatever failed while it was out is no unreadable sector, and once reads are
// retried every readable sector reads and the area is found again.
TEST(UnreadableAreaReadTest, APullDuringTheSearchOfAnAreaMarksNothing) {
    constexpr uint64_t kSectors = 12000;
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    const Areas area{{5123, 1500}};
    uint64_t searchReads = 0;
    {
        FaultyImageDrive drive(file.Path(), area);
        ASSERT_TRUE(drive.Opened());
        ReadRange(drive.device, 5000, 512, 1000);
        const uint64_t before = drive.Disk().Reads();
        ReadRange(drive.device, 1000, 512, 1000, 5000);  // the block where the area starts
        searchReads = drive.Disk().Reads() - before;
    }
    ASSERT_GT(searchReads, 20u);
    std::vector<uint64_t> pulls;
    for (uint64_t k = 1; k <= searchReads + 1; ++k)
        if (k <= 40 || k % 61 == 0 || k + 3 > searchReads) pulls.push_back(k);
    using platform::ReadFault;
    for (const ReadFault fault : {ReadFault::kUnreadable, ReadFault::kGone}) {
        for (const uint64_t k : pulls) {
            SCOPED_TRACE(std::to_string(k) + (fault == ReadFault::kGone ? " gone" : " unreadable"));
            FaultyImageDrive drive(file.Path(), area);
            ASSERT_TRUE(drive.Opened());
            CDevice& device = drive.device;
            ReadRange(device, 5000, 512, 1000);
            drive.Disk().PullAtRead(k, fault);
            const RangeRead pulled = ReadRange(device, kSectors - 5000, 512, 1000, 5000);
            EXPECT_TRUE(device.HasStoppedResponding());
            if (k <= searchReads) {
                EXPECT_EQ(pulled.unreadable, 0u);
            }
            drive.Disk().PlugBackIn();
            device.RetryReads();
            const RangeRead back = ReadRange(device, kSectors, 512, 1000);
            EXPECT_EQ(FirstWrongSector(back, image, 512, area), -1);
            EXPECT_EQ(back.unreadable, 1500u);
            EXPECT_FALSE(device.HasStoppedResponding());
        }
    }
}

struct ScatteredCase {
    const char* what;
    Areas areas;
    double maxFailedReadsEach;  // per bad sector, over the whole read
};

Areas EveryNth(uint64_t first, uint64_t period, uint64_t length, uint64_t count, uint64_t end) {
    Areas areas;
    for (uint64_t s = first; s + length <= end && areas.size() < count; s += period) areas.emplace_back(s, length);
    return areas;
}

// Scattered bad sectors on a drive that fails as one behind the system's block layer does:
// nothing delivered from a failed read, and the cache's read-ahead unit of 128 KiB failing
// around a bad sector. The 16 MiB drive is read as a scan reads it, block by block. Where bad
// sectors lie close together, each costs one failed read, and a lone one at most four.
TEST(UnreadableAreaReadTest, ScatteredBadSectorsCostFewFailedReadsThroughTheBlockLayer) {
    constexpr uint64_t kSectors = 32768, kB = 5123;
    const ScatteredCase cases[] = {
        {"one in 16 over 4 MiB", EveryNth(kB, 16, 1, 512, kSectors), 1.05},
        {"one in 2,048 across the drive", EveryNth(2047, 2048, 1, 16, kSectors), 4},
        {"pairs, one in 64 over 4 MiB", EveryNth(kB, 64, 2, 128, kSectors), 2.1},
        {"pairs, one a MiB across the drive", EveryNth(1000, 2048, 2, 16, kSectors), 3},
        {"one lone sector", {{kB + 777, 1}}, 4},
    };
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    for (const ScatteredCase& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyImageDrive drive(file.Path(), c.areas);
        ASSERT_TRUE(drive.Opened());
        drive.Disk().SetKernelLike(128 << 10);
        const RangeRead read = ReadRange(drive.device, kSectors, 512, 1000);
        EXPECT_EQ(FirstWrongSector(read, image, 512, c.areas), -1);
        EXPECT_EQ(read.unreadable, BadSectors(c.areas));
        const uint64_t failed = drive.Disk().FailedReads();
        const double each = double(failed) / double(BadSectors(c.areas));
        std::printf("[ figures  ] %s: %llu failed reads for %llu bad sectors, %.2f each\n", c.what,
                    static_cast<unsigned long long>(failed), static_cast<unsigned long long>(BadSectors(c.areas)), each);
        EXPECT_LE(each, c.maxFailedReadsEach);
        EXPECT_FALSE(drive.device.HasStoppedResponding());
    }
}

// The drive drops out at each read of the search of a 1 MiB area in turn, and answers again
// by itself after 2 reads (150 ms, at 100 ms a failed read) or 10 (1 s), as a failing card on a
// loose contact does, with a drive that delivers up to its bad sector and one that fails as
// behind the system's block layer. The reads that failed while it was out are no unreadable
// sectors: exactly the area is unreadable, whether the search saw through the drop-out or
// stopped for it (the reads then retried once it is back, as a resumed scan does). The reads
// tried are those of the search up to its far probes, its last ones, and every 40th between
// (the reading back one sector at a time from the far probe).
TEST(UnreadableAreaReadTest, ADropOutDuringTheSearchOfAnAreaLeavesExactlyTheAreaUnreadable) {
    constexpr uint64_t kSectors = 12000;
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    const Areas area{{5123, 2048}};
    for (const bool kernelLike : {false, true}) {
        uint64_t searchReads = 0;
        {
            FaultyImageDrive drive(file.Path(), area);
            ASSERT_TRUE(drive.Opened());
            if (kernelLike) drive.Disk().SetKernelLike(128 << 10);
            ReadRange(drive.device, 5000, 512, 1000);
            const uint64_t before = drive.Disk().Reads();
            ReadRange(drive.device, 1000, 512, 1000, 5000);  // the block where the area starts
            searchReads = drive.Disk().Reads() - before;
        }
        ASSERT_GT(searchReads, 20u);
        for (const uint64_t lasting : {uint64_t(2), uint64_t(10)}) {
            int stopped = 0;
            int tried = 0;
            for (uint64_t k = 1; k <= searchReads; ++k) {
                if (k > 48 && k % 40 != 0 && k + 16 <= searchReads) continue;
                ++tried;
                SCOPED_TRACE("out at read " + std::to_string(k) + " for " + std::to_string(lasting) +
                             (kernelLike ? " reads, behind the block layer" : " reads"));
                FaultyImageDrive drive(file.Path(), area);
                ASSERT_TRUE(drive.Opened());
                if (kernelLike) drive.Disk().SetKernelLike(128 << 10);
                CDevice& device = drive.device;
                ReadRange(device, 5000, 512, 1000);
                drive.Disk().PullAtRead(k, platform::ReadFault::kUnreadable, lasting);
                const RangeRead first = ReadRange(device, kSectors - 5000, 512, 1000, 5000);
                if (device.HasStoppedResponding()) {
                    ++stopped;
                    EXPECT_LE(first.unreadable, 2048u);
                    drive.Disk().PlugBackIn();
                    device.RetryReads();
                } else {
                    EXPECT_EQ(FirstWrongSector(first, image, 512, area, 5000), -1);
                    EXPECT_EQ(first.unreadable, 2048u);
                }
                const RangeRead again = ReadRange(device, kSectors, 512, 1000);
                EXPECT_EQ(FirstWrongSector(again, image, 512, area), -1);
                EXPECT_EQ(again.unreadable, 2048u);
                EXPECT_FALSE(device.HasStoppedResponding());
                if (HasFailure()) return;
            }
            std::printf("[ figures  ] drop-outs of %llu reads%s: %d of %d stopped the reads\n",
                        static_cast<unsigned long long>(lasting), kernelLike ? " behind the block layer" : "", stopped,
                        tried);
        }
    }
}

// Bad sectors close together and apart, as on a worn card: {1000}, {1010, 1011}, {1100},
// 2000-2063, {2100} and {3000}, 70 in all, on an 8 MiB drive read block by block as a scan
// reads it, once the disk list has read sector 0. The drive drops out for 2, 3 and 5 reads (120-200 ms at 40 ms a failed read, a
// flaky reader or cable) from each read of the whole read in turn, with a drive that delivers
// up to its bad sector and one that fails as behind the system's block layer. The drive is
// waited for and answers within the wait: the read never stops, and exactly the 70 bad sectors
// are unreadable, every other sector read as the image holds it.
TEST(UnreadableAreaReadTest, ADropOutOfTwoReadsOrMoreAtAnyReadLeavesExactlyTheBadSectorsUnreadable) {
    constexpr uint64_t kSectors = 16384;
    const Areas bad{{1000, 1}, {1010, 2}, {1100, 1}, {2000, 64}, {2100, 1}, {3000, 1}};
    ASSERT_EQ(BadSectors(bad), 70u);
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    for (const bool kernelLike : {false, true}) {
        const char* const how = kernelLike ? " behind the block layer" : "";
        uint64_t reads = 0;
        {
            FaultyImageDrive drive(file.Path(), bad);
            ASSERT_TRUE(drive.Opened());
            if (kernelLike) drive.Disk().SetKernelLike(128 << 10);
            ReadRange(drive.device, 1, 512, 1);
            const uint64_t before = drive.Disk().Reads();
            const RangeRead read = ReadRange(drive.device, kSectors, 512, 1000);
            ASSERT_EQ(FirstWrongSector(read, image, 512, bad), -1);
            ASSERT_EQ(read.unreadable, 70u);
            reads = drive.Disk().Reads() - before;
            std::printf("[ figures  ] the whole read%s: %llu reads, %llu failed\n", how,
                        static_cast<unsigned long long>(reads),
                        static_cast<unsigned long long>(drive.Disk().FailedReads()));
        }
        for (const uint64_t lasting : {uint64_t(2), uint64_t(3), uint64_t(5)}) {
            for (uint64_t k = 1; k <= reads; ++k) {
                SCOPED_TRACE("out at read " + std::to_string(k) + " for " + std::to_string(lasting) + " reads" + how);
                FaultyImageDrive drive(file.Path(), bad);
                ASSERT_TRUE(drive.Opened());
                if (kernelLike) drive.Disk().SetKernelLike(128 << 10);
                ReadRange(drive.device, 1, 512, 1);
                drive.Disk().PullAtRead(k, platform::ReadFault::kUnreadable, lasting);
                const RangeRead read = ReadRange(drive.device, kSectors, 512, 1000);
                EXPECT_FALSE(drive.device.HasStoppedResponding());
                EXPECT_EQ(FirstWrongSector(read, image, 512, bad), -1);
                EXPECT_EQ(read.unreadable, 70u);
                if (HasFailure()) return;
            }
        }
    }
}

struct OutageCase {
    const char* what;
    Areas bad;
    uint64_t searchRead;  // the drive drops out at this read of the block from sector 5000 on
    bool kernelLike;
};

// The drive drops out, for good until plugged back in, at the block read from sector 5000 or
// at a read of the search of the bad area there, with a drive that delivers up to its bad
// sector and one that fails as behind the system's block layer.
std::vector<OutageCase> OutageCases() {
    std::vector<OutageCase> cases;
    for (const bool kernelLike : {false, true}) {
        cases.push_back({"in a sound stretch", {}, 1, kernelLike});
        cases.push_back({"at a bad area", {{5123, 2048}}, 1, kernelLike});
        cases.push_back({"in the search of a bad area", {{5123, 2048}}, 4, kernelLike});
        cases.push_back({"late in the search of a bad area", {{5123, 2048}}, 12, kernelLike});
    }
    return cases;
}

std::string OutageTrace(const OutageCase& c) {
    return std::string(c.what) + (c.kernelLike ? ", behind the block layer" : "");
}

// A drive that drops out for a second is waited for (on the test clock) and read on as if
// nothing happened: the read never stops and every sector reads as a drive that never dropped
// out reads it. One out for ten seconds is taken as stopped once the wait of about five
// seconds is over; plugged back in and retried, it reads whole.
TEST(UnreadableAreaReadTest, ADropOutOfASecondIsWaitedOutAndOneOfTenSecondsStopsTheReads) {
    constexpr uint64_t kSectors = 16000;
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    for (const OutageCase& c : OutageCases()) {
        for (const auto lasting : {std::chrono::milliseconds(1000), std::chrono::milliseconds(10000)}) {
            SCOPED_TRACE(OutageTrace(c) + ", out for " + std::to_string(lasting.count()) + " ms");
            FaultyImageDrive drive(file.Path(), c.bad);
            ASSERT_TRUE(drive.Opened());
            if (c.kernelLike) drive.Disk().SetKernelLike(128 << 10);
            CDevice& device = drive.device;
            ReadRange(device, 5000, 512, 1000);
            drive.Disk().PullAtRead(c.searchRead, platform::ReadFault::kUnreadable);
            drive.Clock().OnPause([&](std::chrono::milliseconds waited) {
                if (waited >= lasting) drive.Disk().PlugBackIn();
            });
            const RangeRead read = ReadRange(device, kSectors - 5000, 512, 1000, 5000);
            EXPECT_TRUE(drive.Clock().Pauses() > 0) << "the drive was waited for";
            if (lasting.count() == 1000) {
                EXPECT_FALSE(device.HasStoppedResponding());
                EXPECT_EQ(FirstWrongSector(read, image, 512, c.bad, 5000), -1);
                EXPECT_EQ(read.unreadable, BadSectors(c.bad));
                EXPECT_LT(drive.Clock().Waited().count(), 2000);
                continue;
            }
            EXPECT_TRUE(device.HasStoppedResponding());
            EXPECT_EQ(read.unreadable, 0u);
            EXPECT_GE(drive.Clock().Waited().count(), 4000);
            EXPECT_LE(drive.Clock().Waited().count(), 6000);
            drive.Disk().PlugBackIn();
            device.RetryReads();
            const RangeRead again = ReadRange(device, kSectors, 512, 1000);
            EXPECT_FALSE(device.HasStoppedResponding());
            EXPECT_EQ(FirstWrongSector(again, image, 512, c.bad), -1);
            EXPECT_EQ(again.unreadable, BadSectors(c.bad));
        }
    }
}

// Pause or Cancel asked while the drive is waited for ends the wait at once: no further pause
// and no further read of the drive. The read reports the drive stopped without taking it as
// stopped: once the drive is back, the next read goes on, and reads what a sound drive reads.
TEST(UnreadableAreaReadTest, AStopAskedWhileTheDriveIsWaitedForEndsTheWaitAtOnce) {
    constexpr uint64_t kSectors = 16000;
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    for (const OutageCase& c : OutageCases()) {
        SCOPED_TRACE(OutageTrace(c));
        FaultyImageDrive drive(file.Path(), c.bad);
        ASSERT_TRUE(drive.Opened());
        if (c.kernelLike) drive.Disk().SetKernelLike(128 << 10);
        CDevice& device = drive.device;
        ReadRange(device, 5000, 512, 1000);
        std::atomic<bool> asked{false};
        device.SetReadInterruption(std::make_shared<ReadInterruption>([&] { return asked.load(); }));
        drive.Disk().PullAtRead(c.searchRead, platform::ReadFault::kUnreadable);
        uint64_t readsWhenAsked = 0;
        drive.Clock().OnPause([&](std::chrono::milliseconds) {
            if (asked.exchange(true)) return;
            readsWhenAsked = drive.Disk().Reads();
        });
        std::vector<uint8_t> buffer(1000 * 512);
        const SectorReadReport report = device.ReadSectorsReporting(buffer.data(), 5000, 1000, 512);
        EXPECT_TRUE(report.stopped);
        EXPECT_EQ(report.unreadable, 0u);
        EXPECT_EQ(drive.Clock().Pauses(), 1u);
        EXPECT_EQ(drive.Disk().Reads(), readsWhenAsked) << "no read after the stop was asked";
        EXPECT_TRUE(device.HasStoppedResponding());

        asked = false;
        device.SetReadInterruption(std::make_shared<ReadInterruption>([&] { return asked.load(); }));
        drive.Disk().PlugBackIn();
        EXPECT_FALSE(device.HasStoppedResponding());
        const RangeRead again = ReadRange(device, kSectors, 512, 1000);
        EXPECT_FALSE(device.HasStoppedResponding());
        EXPECT_EQ(FirstWrongSector(again, image, 512, c.bad), -1);
        EXPECT_EQ(again.unreadable, BadSectors(c.bad));
    }
}

struct OutsideCase {
    const char* what;
    uint64_t first, count;
    int bps;
    uint64_t unreadable;  // of the `count` sectors, from the end of the read
};

// Nothing past the drive reads as success: such sectors are zeros and counted, whether the
// read starts past the end, reaches past it, or names a byte offset past any drive.
TEST(UnreadableAreaReadTest, SectorsPastTheDriveAreZerosAndCounted) {
    const std::vector<uint8_t> image = NumberedSectors(16001, 512);  // not whole 4096-byte sectors
    TemporaryImageFile file(image);
    FaultyImageDrive drive(file.Path());
    ASSERT_TRUE(drive.Opened());
    const uint64_t kMax = ~uint64_t(0);
    const OutsideCase cases[] = {
        {"the last sector", 16000, 1, 512, 0},
        {"the sector after the last", 16001, 1, 512, 1},
        {"reaching past the end", 15998, 5, 512, 2},
        {"a byte offset of 2^64", uint64_t(1) << 55, 2, 512, 2},
        {"a byte offset past 2^64", (uint64_t(1) << 55) + 12345, 3, 512, 3},
        {"the last sector number", kMax, 1, 512, 1},
        {"a range whose end overflows", kMax - 1, 4, 512, 4},
        {"the last whole 4096-byte sector", 1999, 1, 4096, 0},
        {"a 4096-byte sector half past the end", 2000, 1, 4096, 1},
        {"4096-byte sectors at a byte offset past 2^64", uint64_t(1) << 52, 2, 4096, 2},
    };
    for (const OutsideCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer(size_t(c.count) * size_t(c.bps), 0xAA);
        uint64_t unreadable = 0;
        EXPECT_EQ(ReadSectorsOrZero(drive.device, buffer.data(), c.first, c.count, c.bps, &unreadable),
                  c.unreadable == 0);
        EXPECT_EQ(unreadable, c.unreadable);
        const uint64_t read = c.count - c.unreadable;
        if (read > 0) {
            EXPECT_EQ(std::memcmp(buffer.data(), image.data() + c.first * uint64_t(c.bps), size_t(read * c.bps)), 0);
        }
        EXPECT_TRUE(std::all_of(buffer.begin() + std::ptrdiff_t(read * c.bps), buffer.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(drive.device.ReadSectors(buffer.data(), c.first, c.count, c.bps), c.unreadable == 0);
    }
    EXPECT_EQ(drive.Disk().FailedReads(), 0u);
    EXPECT_FALSE(drive.device.HasStoppedResponding());
}

}  // namespace

namespace {

struct WornCase {
    const char* what;
    uint64_t weakReads;  // the sectors kept to ask the drive by read this often, then fail (0: never)
    uint64_t oneIn;      // or fail one read in this many (0: never)
};

}  // namespace

// A worn card (194 bad sectors over 20,000) whose sectors that the drive is asked for after a
// failed read lie among the bad ones and are weak (they read once, then fail) or fail now and
// then: each failure of theirs costs one failed read and one read made again, never a wait,
// so the whole read goes on as with sound ones, within a tenth of their failed reads.
TEST(UnreadableAreaReadTest, WeakOrIntermittentSectorsAskedAfterAFailedReadCostNoWait) {
    constexpr uint64_t kSectors = 32768;
    const Areas bad = EveryNth(5000, 103, 1, 194, kSectors);
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    // What the drive keeps to be asked by: sector 0 and the first sector of each sixteenth
    // (of 2,049 sectors), those among the bad ones here.
    std::vector<uint64_t> asked;
    for (uint64_t s = kSectors / 16 + 1; s < kSectors; s += kSectors / 16 + 1)
        if (s >= 5000 && s < 25000 && !IsBad(bad, s)) asked.push_back(s);
    ASSERT_GE(asked.size(), 9u);
    const WornCase cases[] = {
        {"sound", 0, 0},           {"weak", 1, 0},         {"failing one read in 2", 0, 2},
        {"failing one read in 4", 0, 4}, {"failing one read in 10", 0, 10},
    };
    uint64_t soundFailedReads = 0;
    for (const WornCase& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyImageDrive drive(file.Path(), bad);
        ASSERT_TRUE(drive.Opened());
        for (const uint64_t s : asked) {
            if (c.weakReads > 0) drive.Disk().AddWeakSector(s, c.weakReads);
            if (c.oneIn > 0) drive.Disk().AddIntermittentSector(s, c.oneIn);
        }
        const RangeRead read = ReadRange(drive.device, kSectors, 512, 1000);
        EXPECT_FALSE(drive.device.HasStoppedResponding());
        EXPECT_LT(drive.Clock().Waited().count(), 2000);
        // A weak sector read again by the search around a bad one is unreadable by then.
        const std::vector<uint8_t> zeros(512, 0);
        for (uint64_t s = 0; s < kSectors; ++s) {
            const uint8_t* got = read.bytes.data() + s * 512;
            const bool mayBeZeros = std::find(asked.begin(), asked.end(), s) != asked.end();
            if (IsBad(bad, s) || (mayBeZeros && std::memcmp(got, zeros.data(), 512) == 0)) continue;
            ASSERT_EQ(std::memcmp(got, image.data() + s * 512, 512), 0) << "sector " << s;
        }
        EXPECT_GE(read.unreadable, BadSectors(bad));
        EXPECT_LE(read.unreadable, BadSectors(bad) + asked.size());
        const uint64_t failed = drive.Disk().FailedReads();
        std::printf("[ figures  ] %s: %llu failed reads, %lld ms waited\n", c.what,
                    static_cast<unsigned long long>(failed), static_cast<long long>(drive.Clock().Waited().count()));
        if (c.weakReads == 0 && c.oneIn == 0) soundFailedReads = failed;
        EXPECT_LE(double(failed), 1.1 * double(soundFailedReads));
    }
}

// A drive that drops out for a second and a half at 200 MiB while its own cache still answers
// reads of the last 8 MiB it delivered: the sectors it is asked for after the failed read are
// far from those and were not delivered lately, so it is seen not to answer and is waited for.
// Nothing readable is kept unreadable, and the reads go on without a pause.
TEST(UnreadableAreaReadTest, ADropOutAnsweredFromTheDrivesOwnCacheKeepsNothingUnreadable) {
    constexpr uint64_t kSectors = uint64_t(256) << 11, kAt = uint64_t(200) << 11;
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    for (const bool kernelLike : {false, true}) {
        SCOPED_TRACE(kernelLike ? "behind the block layer" : "a drive of its own");
        FaultyImageDrive drive(file.Path());
        ASSERT_TRUE(drive.Opened());
        if (kernelLike) drive.Disk().SetKernelLike(128 << 10);
        drive.Disk().SetDriveCache(uint64_t(8) << 20);
        ReadRange(drive.device, kAt, 512, 2048);
        drive.Disk().Pull(platform::ReadFault::kUnreadable);
        drive.Clock().OnPause([&](std::chrono::milliseconds waited) {
            if (waited.count() >= 1500) drive.Disk().PlugBackIn();
        });
        const RangeRead read = ReadRange(drive.device, kSectors - kAt, 512, 2048, kAt);
        EXPECT_FALSE(drive.device.HasStoppedResponding());
        EXPECT_EQ(FirstWrongSector(read, image, 512, {}, kAt), -1);
        EXPECT_EQ(read.unreadable, 0u);
        EXPECT_LT(drive.Clock().Waited().count(), 2000);
    }
}

// Failures that come and go, every other read failing for 20 and for 60 reads, in the middle
// of a read of the whole drive, near a bad sector and far from any: two reads in a row are
// asked of the drive after each failed one, so no failure of theirs is taken for a bad sector.
// Once the drive reads again, at most 64 readable sectors are unreadable (none here); a drive
// whose failures last beyond the wait is stopped, and read whole once let read again.
TEST(UnreadableAreaReadTest, FailuresThatComeAndGoKeepFewReadableSectorsUnreadable) {
    constexpr uint64_t kSectors = 65536;
    const std::vector<uint8_t> image = NumberedSectors(kSectors, 512);
    TemporaryImageFile file(image);
    for (const Areas& bad : {Areas{}, Areas{{30000, 1}}}) {
        for (const uint64_t reads : {uint64_t(20), uint64_t(60)}) {
            SCOPED_TRACE(std::to_string(reads) + " reads" + (bad.empty() ? "" : " after a bad sector"));
            FaultyImageDrive drive(file.Path(), bad);
            ASSERT_TRUE(drive.Opened());
            ReadRange(drive.device, 30000, 512, 1000);
            drive.Disk().FailEveryOtherRead(reads);
            ReadRange(drive.device, kSectors - 30000, 512, 1000, 30000);
            RangeRead again;
            for (int retry = 0; retry < 5; ++retry) {
                if (drive.device.HasStoppedResponding()) drive.device.RetryReads();
                again = ReadRange(drive.device, kSectors, 512, 1000);
                if (!drive.device.HasStoppedResponding()) break;
            }
            EXPECT_FALSE(drive.device.HasStoppedResponding());
            EXPECT_EQ(FirstWrongSector(again, image, 512, bad), -1);
            EXPECT_LE(again.unreadable, BadSectors(bad) + 64);
        }
    }
}
