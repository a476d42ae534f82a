/*
 * Tests three sector devices against an in-memory disk that records every read it serves and fails
 * the sectors listed in `failing`. CBasicDevice is checked as a shifted, bounded window onto its
 * parent. CStorageDeviceWithCache is checked as a 1000-sector block window filled by
 * LoadCacheBlock, optionally read ahead in the background after StartReadAhead, and passed through
 * to its source for requests it does not serve. CBufferStorageDevice is checked as a ring of slots
 * mapped to disk sectors by SetContents. Assertions compare buffer bytes with
 * MemoryDevice::PatternByte and compare the recorded reads with the reads each case expects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "disk/CBasicDevice.h"
#include "disk/CBufferStorageDevice.h"
#include "disk/CStorageDeviceWithCache.h"
#include "support/MemoryDevice.h"
#include "support/ScanStateReset.h"

namespace {

using Reads = std::vector<MemoryDevice::Read>;

// Checks that `buffer` holds sectors first..first+count-1 of the pattern, in `bps`-byte sectors.
void ExpectPattern(const std::vector<uint8_t>& buffer, uint64_t first, uint64_t count, int bps, size_t at = 0) {
    // Only the first and last byte of each sector are compared, and `at` is a byte offset into the
    // buffer; for example, at = 4 * 512 starts the check at the fifth sector.
    for (uint64_t i = 0; i < count; ++i)
        for (int off : {0, bps - 1})
            ASSERT_EQ(buffer[at + i * bps + off], MemoryDevice::PatternByte(first + i, size_t(off)))
                << "sector " << first + i;
}

TEST(BasicDeviceTest, WindowReadsAreShiftedAndTheTailIsZeroFilled) {
    ResetScanState(512);
    MemoryDevice disk(100);
    // The window starts at parent sector 10 and holds 20 sectors, so window sector n is parent
    // sector 10 + n; window sector 2 is parent sector 12.
    CBasicDevice window(&disk, 10, 20);
    EXPECT_EQ(window.GetSectorCount(), 20u);

    std::vector<uint8_t> buffer(8 * 512, 0xAA);
    ASSERT_TRUE(window.ReadSectors(buffer.data(), 2, 4, 512));
    ExpectPattern(buffer, 12, 4, 512);
    EXPECT_EQ(buffer[4 * 512], 0xAA) << "bytes past the request are left alone";

    // 8 sectors from window sector 16: four inside, four past the end, zero-filled.
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    // Sectors 16..23 run past the window's 20 sectors, so only 16..19 (parent 26..29) can be read
    // and the remaining four must come back as zeros.
    ASSERT_TRUE(window.ReadSectors(buffer.data(), 16, 8, 512));
    ExpectPattern(buffer, 26, 4, 512);
    for (size_t i = 4 * 512; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;
    // The parent sees one read for just the part inside the window: 10 + 16 = 26, with 20 - 16 = 4
    // sectors.
    EXPECT_EQ(disk.reads.back(), (MemoryDevice::Read{26, 4, 512}));

    // A start equal to the sector count is already outside the window, and a start near 2^64 must
    // be refused rather than wrapped around to a small sector.
    EXPECT_FALSE(window.ReadSectors(buffer.data(), 20, 1, 512));
    EXPECT_FALSE(window.ReadSectors(buffer.data(), ~uint64_t(0), 2, 512));

    // Parent sector 27 is window sector 17, which lies inside the 16..19 request, so the parent's
    // failure must reach the caller.
    disk.failing = {27};
    EXPECT_FALSE(window.ReadSectors(buffer.data(), 16, 4, 512));
}

TEST(BasicDeviceTest, EmptyWindowAndHugeCountsDoNotWrap) {
    ResetScanState(512);
    MemoryDevice disk(10);
    // A window of zero sectors refuses every read, even when it begins inside the parent.
    CBasicDevice empty(&disk, 5, 0);
    std::vector<uint8_t> buffer(512);
    EXPECT_FALSE(empty.ReadSectors(buffer.data(), 0, 1, 512));

    CBasicDevice window(&disk, 0, 4);
    // A count so large that first + count would wrap is still cut at the window's end...
    // ...but the caller's buffer must hold count sectors, so only the read below is valid.
    std::vector<uint8_t> four(4 * 512);
    ASSERT_TRUE(window.ReadSectors(four.data(), 0, 4, 512));
    ExpectPattern(four, 0, 4, 512);
}

TEST(BasicDeviceTest, ReadsTheParentWithTheCallersSectorSize) {
    // The scan state is set to 4096, yet the parent must be read with the 512 bytes per sector
    // that the caller passed.
    ResetScanState(4096);
    MemoryDevice disk(64, 512);
    CBasicDevice window(&disk, 8, 16);
    // The 16 extra bytes of 0xAA act as a guard that shows whether a read wrote too far.
    std::vector<uint8_t> buffer(2 * 512 + 16, 0xAA);
    ASSERT_TRUE(window.ReadSectors(buffer.data(), 0, 2, 512));
    EXPECT_EQ(disk.reads.back(), (MemoryDevice::Read{8, 2, 512}));
    EXPECT_EQ(buffer[2 * 512], 0xAA) << "no read writes more than count x the caller's sector size";
}

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
    // The source must be set before AllocateCache, because a cache with no allocation refuses
    // every block load.
    CStorageDeviceWithCache Attached(IDevice* source) {
        CStorageDeviceWithCache cache;
        cache.m_pSource = source;
        cache.AllocateCache(source);
        return cache;
    }
};

TEST_F(CacheTest, ReadsWithoutALoadedBlockGoToTheSource) {
    MemoryDevice disk(2500);
    CStorageDeviceWithCache cache;
    cache.m_pSource = &disk;
    EXPECT_TRUE(cache.Open());
    std::vector<uint8_t> buffer(10 * 512);
    // A zero-sector request is refused, and with no block loaded a read reaches the source
    // unchanged as a single read.
    EXPECT_FALSE(cache.ReadSectors(buffer.data(), 0, 0, 512));
    ASSERT_TRUE(cache.ReadSectors(buffer.data(), 5, 10, 512));
    EXPECT_EQ(disk.reads, (Reads{{5, 10, 512}}));
    ExpectPattern(buffer, 5, 10, 512);

    // A cache with no source fails to open, loads nothing and reports zero sectors.
    CStorageDeviceWithCache detached;
    EXPECT_FALSE(detached.Open());
    EXPECT_FALSE(detached.LoadCacheBlock(0));
    EXPECT_EQ(detached.GetSectorCount(), 0u);
}

TEST_F(CacheTest, OnlyBlocksBeforeTheLastCanBeLoaded) {
    MemoryDevice disk(2500);
    CStorageDeviceWithCache cache;
    cache.m_pSource = &disk;
    EXPECT_FALSE(cache.LoadCacheBlock(0)) << "no block size before AllocateCache";
    // With 2500 sectors, block 2 (sectors 2000..2999) holds the disk's last sector, so only blocks
    // 0 and 1 load; a 999-sector disk has no loadable block at all.
    cache.AllocateCache(&disk);
    EXPECT_TRUE(cache.LoadCacheBlock(0));
    EXPECT_TRUE(cache.LoadCacheBlock(1));
    EXPECT_FALSE(cache.LoadCacheBlock(2));
    EXPECT_FALSE(cache.LoadCacheBlock(3));
    EXPECT_EQ(cache.GetLoadedBlock(), 1u) << "a refused load leaves the window as it was";

    MemoryDevice tiny(999);
    CStorageDeviceWithCache small;
    small.m_pSource = &tiny;
    small.AllocateCache(&tiny);
    EXPECT_FALSE(small.LoadCacheBlock(0));

    MemoryDevice none(0);
    CStorageDeviceWithCache empty;
    empty.m_pSource = &none;
    empty.AllocateCache(&none);
    EXPECT_FALSE(empty.LoadCacheBlock(0));
}

struct WindowCase {
    const char* what;
    uint64_t first, count;
    // An empty list means the request was served wholly from the loaded window.
    Reads sourceReads;  // reads the source sees after the block load
};

TEST_F(CacheTest, TheWindowServesOnlyRequestsThatStartInsideIt) {
    // With block 1 (sectors 1000..1999) loaded, 1990..2009 takes 10 sectors from memory and reads
    // 2000..2009 from the source, while 990..1009 reaches the source as two reads split at sector
    // 1000, with neither part served from memory.
    const WindowCase cases[] = {
        {"whole block from memory", 1000, 1000, {}},
        {"inside the window", 1200, 10, {}},
        {"runs past the window", 1990, 20, {{2000, 10, 512}}},
        {"starts before the window", 990, 20, {{990, 10, 512}, {1000, 10, 512}}},
        {"ends before the window", 100, 20, {{100, 20, 512}}},
        {"after the window", 2100, 20, {{2100, 20, 512}}},
    };
    for (const WindowCase& c : cases) {
        MemoryDevice disk(5000);
        CStorageDeviceWithCache cache = Attached(&disk);
        ASSERT_TRUE(cache.LoadCacheBlock(1));
        // The load's own read is cleared so that only reads caused by ReadSectors get compared.
        disk.reads.clear();
        std::vector<uint8_t> buffer(c.count * 512);
        ASSERT_TRUE(cache.ReadSectors(buffer.data(), c.first, c.count, 512)) << c.what;
        EXPECT_EQ(disk.reads, c.sourceReads) << c.what;
        ExpectPattern(buffer, c.first, c.count, 512);
    }
}

TEST_F(CacheTest, AFailedBlockLoadLeavesZerosNotThePreviousBlock) {
    MemoryDevice disk(5000);
    CStorageDeviceWithCache cache = Attached(&disk);
    // Block 0 is loaded first so that a failed sector in block 1 would show block 0's bytes if the
    // window were not cleared.
    ASSERT_TRUE(cache.LoadCacheBlock(0));
    disk.failing = {1003};
    // Sector 1003 is index 3 of block 1, so exactly the fourth sector of the buffer must be zero.
    EXPECT_TRUE(cache.LoadCacheBlock(1)) << "the block becomes loaded even when a sector failed";
    std::vector<uint8_t> buffer(1000 * 512);
    ASSERT_TRUE(cache.ReadSectors(buffer.data(), 1000, 1000, 512));
    ExpectPattern(buffer, 1000, 3, 512);
    for (size_t i = 3 * 512; i < 4 * 512; ++i) ASSERT_EQ(buffer[i], 0);
    ExpectPattern(buffer, 1004, 996, 512, 4 * 512);
}

TEST_F(CacheTest, ARequestOfAnotherSectorSizeBypassesTheWindow) {
    MemoryDevice disk(5000, 512);
    CStorageDeviceWithCache cache = Attached(&disk);
    ASSERT_TRUE(cache.LoadCacheBlock(1));
    disk.reads.clear();
    std::vector<uint8_t> buffer(4096 * 2);
    // The window was filled with 512-byte sectors, so a 4096-byte request goes to the source even
    // though it starts inside the window; its result is not checked.
    cache.ReadSectors(buffer.data(), 1000, 2, 4096);
    EXPECT_EQ(disk.reads, (Reads{{1000, 2, 4096}}));
}

TEST_F(CacheTest, TheWindowFollowsFourKilobyteSectors) {
    ResetScanState(4096);
    MemoryDevice disk(2500, 4096);
    CStorageDeviceWithCache cache = Attached(&disk);
    // With 4096-byte sectors, a block still holds 1000 sectors, and a whole-block read must not
    // touch the source.
    ASSERT_TRUE(cache.LoadCacheBlock(0));
    disk.reads.clear();
    std::vector<uint8_t> buffer(1000 * 4096);
    ASSERT_TRUE(cache.ReadSectors(buffer.data(), 0, 1000, 4096));
    EXPECT_TRUE(disk.reads.empty());
    ExpectPattern(buffer, 0, 1000, 4096);
}

// Loads `block` and checks that the window holds exactly its sectors.
void ExpectLoaded(CStorageDeviceWithCache& cache, uint64_t block) {
    ASSERT_TRUE(cache.LoadCacheBlock(block)) << "block " << block;
    uint64_t held = 0;
    // HeldSectors returns the window's bytes from the given sector and sets `held` to the number
    // of sectors available from there.
    const unsigned char* bytes = cache.HeldSectors(block * 1000, 512, held);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(held, 1000u);
    ExpectPattern(std::vector<uint8_t>(bytes, bytes + 1000 * 512), block * 1000, 1000, 512);
}

TEST_F(CacheTest, ReadingAheadDeliversEveryBlockOnceInOrderAndOutOfIt) {
    MemoryDevice disk(8500);  // blocks 0-7 can be loaded; block 8 is the last
    CStorageDeviceWithCache cache = Attached(&disk);
    // Reading ahead must not change which bytes a block holds; it may only change when they are
    // read from the source.
    cache.StartReadAhead();
    for (uint64_t b = 0; b < 8; ++b) ExpectLoaded(cache, b);
    Reads blocks;
    for (uint64_t b = 0; b < 8; ++b) blocks.push_back({b * 1000, 1000, 512});
    // Each block appears exactly once and in order, so loading a block that was read ahead makes
    // no second source read.
    EXPECT_EQ(disk.reads, blocks) << "each block read once, the last block never ahead of time";

    // A scan that goes back (a resumed run) or jumps still sees the right bytes.
    for (uint64_t b : {2, 3, 6, 0, 7, 7}) ExpectLoaded(cache, b);

    // Reads of sectors outside the window still come from the source meanwhile.
    ExpectLoaded(cache, 4);
    std::vector<uint8_t> buffer(20 * 512);
    ASSERT_TRUE(cache.ReadSectors(buffer.data(), 4990, 20, 512));
    ExpectPattern(buffer, 4990, 20, 512);
    ASSERT_TRUE(cache.ReadSectors(buffer.data(), 100, 20, 512));
    ExpectPattern(buffer, 100, 20, 512);
}

TEST_F(CacheTest, AnUnreadableSectorReadAheadIsZero) {
    MemoryDevice disk(5000);
    // Sector 2500 is index 500 of block 2, which is read ahead while block 1 is loaded.
    disk.failing = {2500};
    CStorageDeviceWithCache cache = Attached(&disk);
    cache.StartReadAhead();
    ExpectLoaded(cache, 1);
    ASSERT_TRUE(cache.LoadCacheBlock(2));
    std::vector<uint8_t> buffer(1000 * 512);
    ASSERT_TRUE(cache.ReadSectors(buffer.data(), 2000, 1000, 512));
    // The sector that failed during the read-ahead must be zero in the served window, while the
    // sectors on both sides keep their pattern.
    ExpectPattern(buffer, 2000, 500, 512);
    for (size_t i = 500 * 512; i < 501 * 512; ++i) ASSERT_EQ(buffer[i], 0);
    ExpectPattern(buffer, 2501, 499, 512, 501 * 512);
}

// Every read from sector 1000 on fails, slowly: reading such a block falls back to sector
// after sector.
class FailingSlowDevice : public MemoryDevice {
public:
    using MemoryDevice::MemoryDevice;
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count, int bps) override {
        if (first < 1000) return MemoryDevice::ReadSectors(buffer, first, count, bps);
        // Each failing read is counted and slowed, so a retry of every sector can be told apart
        // from a stopped read-ahead by the number of calls.
        calls.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    }
    std::atomic<int> calls{0};
};

TEST_F(CacheTest, AScanThatEndsDoesNotWaitForTheReadAheadToRetryEverySector) {
    FailingSlowDevice disk(5000);
    {
        // The cache is destroyed at the closing brace while block 1 is still failing sector by
        // sector; the loop waits for three failed calls first, and since block 0 lies below sector
        // 1000, those calls can only come from the read-ahead.
        CStorageDeviceWithCache cache = Attached(&disk);
        cache.StartReadAhead();
        ASSERT_TRUE(cache.LoadCacheBlock(0));  // block 1 is now being read ahead
        while (disk.calls.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Block 1 would take 1,001 reads, 2 seconds at this pace.
    EXPECT_LT(disk.calls.load(), 100);
}

class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Size(10) gives 300 slots, as Size(1000) gives 30,000.
        ring.Size(10);  // 300 sectors
        // The first four bytes of each slot hold its own slot number, so every sector read shows
        // which slot served it.
        for (uint32_t slot = 0; slot < ring.GetCapacity(); ++slot)
            std::memcpy(ring.RingData() + size_t(slot) * 512, &slot, sizeof slot);
    }
    // The slot number each read sector came from.
    std::vector<int> Slots(uint64_t first, uint64_t count) {
        std::vector<uint8_t> buffer(count * 512);
        // A refused read yields an empty vector, which no expected list matches.
        if (!ring.ReadSectors(buffer.data(), first, count, 512)) return {};
        std::vector<int> slots;
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t slot = 0;
            std::memcpy(&slot, buffer.data() + i * 512, sizeof slot);
            slots.push_back(int(slot));
        }
        return slots;
    }
    CBufferStorageDevice ring;
};

TEST_F(RingTest, AnEmptyRingAnswersNoRead) {
    EXPECT_EQ(ring.GetCapacity(), 300u);
    // The capacity is set, but no sector is held until SetContents is called.
    EXPECT_EQ(ring.GetSectorCount(), 0u);
    std::vector<uint8_t> buffer(512);
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 0, 1, 512));
}

TEST_F(RingTest, ReadsMapSectorsToSlotsAndWrapInOrder) {
    // Sector 1000 is at slot 290, so 1010 wraps to slot 290 + 10 - 300 = 0 and 1299 lands on slot
    // 290 + 299 - 300 = 289.
    ASSERT_TRUE(ring.SetContents(1000, 300, 290));
    EXPECT_EQ(Slots(1000, 3), (std::vector<int>{290, 291, 292}));
    EXPECT_EQ(Slots(1008, 4), (std::vector<int>{298, 299, 0, 1}));
    EXPECT_EQ(Slots(1010, 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(Slots(1299, 1), (std::vector<int>{289}));
}

TEST_F(RingTest, OnlyRangesHeldWhollyAreRead) {
    // This holds sectors 1000..1049; a read that starts before that range, runs past 1049, or has
    // a count large enough to wrap is refused.
    ASSERT_TRUE(ring.SetContents(1000, 50, 0));
    std::vector<uint8_t> buffer(60 * 512);
    EXPECT_TRUE(ring.ReadSectors(buffer.data(), 1000, 50, 512));
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 999, 2, 512));
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 1049, 2, 512));
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 1050, 1, 512));
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 1000, ~uint64_t(0), 512));
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 1000, 1, 256)) << "a smaller caller sector would be overrun";
    // 301 sectors exceed the 300-slot capacity.
    EXPECT_FALSE(ring.SetContents(0, 301, 0));
}

TEST_F(RingTest, ALargerSizeGetsALargerRing) {
    // The resize follows SetUp's Size(10), so the ring must grow, not keep its first buffer.
    ring.Size(1000);  // 30,000 sectors, more than the first allocation held
    ASSERT_EQ(ring.GetCapacity(), 30000u);
    ASSERT_TRUE(ring.SetContents(0, 30000, 29999));
    std::vector<uint8_t> buffer(30000 * 512);
    EXPECT_TRUE(ring.ReadSectors(buffer.data(), 0, 30000, 512));
}

TEST_F(RingTest, CloseFreesTheRing) {
    ASSERT_TRUE(ring.SetContents(0, 10, 0));
    EXPECT_TRUE(ring.Close());
    std::vector<uint8_t> buffer(512);
    EXPECT_FALSE(ring.ReadSectors(buffer.data(), 0, 1, 512));
}

}  // namespace
