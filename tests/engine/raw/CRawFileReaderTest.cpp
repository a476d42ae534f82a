#include "engine/raw/CRawFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"

namespace {

// An image whose every byte tells its own offset: byte i is (i * 7 + i / 4099) & 0xFF.
std::vector<uint8_t> CountingBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 4099);
    return bytes;
}

class RawFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanState(512); }
};

TEST_F(RawFileReaderTest, OffsetsAcrossTheFirstWindowBoundary) {
    const size_t size = 3 * 524288;
    MemoryImageDevice device(CountingBytes(size), 512);
    CRawFileReader reader;
    reader.Init(&device, 0);

    const uint8_t* last = reader.ReadAt(524287);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, device.Bytes()[524287]);
    EXPECT_EQ(reader.GetLoadedWindow(), 0u);
    EXPECT_EQ(reader.GetSectorsLeft(), 1024u);  // the read loaded the window
    // Served from the loaded window: the sectors from the offset's sector to the window's end.
    reader.ReadAt(524287);
    EXPECT_EQ(reader.GetSectorsLeft(), 1u);
    EXPECT_EQ(reader.GetBytesLeft(), 1u);
    reader.ReadAt(1000);
    EXPECT_EQ(reader.GetSectorsLeft(), 1023u);
    // The byte after the window's last byte is the zero tail.
    EXPECT_EQ(last[1], 0);
    EXPECT_EQ(device.readCalls, 1u);

    const uint8_t* next = reader.ReadAt(524288);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(reader.GetLoadedWindow(), 1u);
    EXPECT_EQ(*next, device.Bytes()[524288]);
    EXPECT_EQ(device.readCalls, 2u);
}

TEST_F(RawFileReaderTest, WindowsCountFromTheCandidatesFirstSector) {
    MemoryImageDevice device(CountingBytes(4 * 524288), 512);
    CRawFileReader reader;
    reader.Init(&device, 100);
    const uint8_t* p = reader.ReadAt(524288 + 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, device.Bytes()[100 * 512 + 524288 + 3]);
}

TEST_F(RawFileReaderTest, ADeviceThatEndsInsideAWindow) {
    // 1500 sectors: window 1 holds only 476 of them.
    MemoryImageDevice device(CountingBytes(1500 * 512), 512);
    CRawFileReader reader;
    reader.Init(&device, 0);

    const uint8_t* p = reader.ReadAt(524288 + 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, device.Bytes()[524288 + 10]);
    EXPECT_EQ(reader.GetSectorsLeft(), 476u);
    EXPECT_EQ(reader.GetBytesLeft(), 476u * 512 - 10);
    EXPECT_EQ(p[476 * 512 - 11], device.Bytes().back());
    EXPECT_EQ(p[476 * 512 - 10], 0);  // zeros past the device's end
    reader.ReadAt(524288 + 470 * 512);
    EXPECT_EQ(reader.GetSectorsLeft(), 6u);
    const uint8_t* beyond = reader.ReadAt(524288 + 476 * 512 + 5);
    ASSERT_NE(beyond, nullptr);
    EXPECT_EQ(*beyond, 0);
    EXPECT_EQ(reader.GetBytesLeft(), 0u);
    EXPECT_EQ(reader.GetSectorsLeft(), 0u);
    // The window is kept: walking through it does not ask the device again.
    const uint64_t calls = device.readCalls;
    uint8_t b = 0;
    for (uint64_t off = 524288; off < 2 * 524288; off += 997) ASSERT_TRUE(reader.ReadByte(off, b));
    EXPECT_EQ(device.readCalls, calls);

    // A window that would start exactly at the device's end yields nothing.
    MemoryImageDevice exact(CountingBytes(2048 * 512), 512);
    reader.Init(&exact, 0);
    EXPECT_EQ(reader.ReadAt(2 * 524288), nullptr);
    EXPECT_NE(reader.ReadAt(2 * 524288 - 1), nullptr);
    uint64_t available = 0;
    EXPECT_EQ(reader.ReadSpan(2 * 524288, available), nullptr);
    EXPECT_EQ(available, 0u);
}

// The field readers load a window only as far as they need.
TEST_F(RawFileReaderTest, FieldReadersLoadOnlyWhatTheyNeed) {
    for (int S : {512, 4096}) {
        ResetScanState(S);
        MemoryImageDevice device(CountingBytes(3000 * size_t(S)), S);
        CRawFileReader reader;
        reader.Init(&device, 7);
        uint8_t b = 0;
        ASSERT_TRUE(reader.ReadByte(100, b));
        EXPECT_EQ(b, device.Bytes()[7 * size_t(S) + 100]);
        EXPECT_EQ(device.sectorsRead, CRawFileReader::kFirstPieceSectors) << S;
        EXPECT_EQ(reader.GetSectorsLeft(), 1024u);  // the window was entered by this read
        uint64_t available = 0;
        const uint8_t* p = reader.ReadSpan(200, available);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(available, CRawFileReader::kFirstPieceSectors * uint64_t(S) - 200);
        // ReadAt loads the rest of the window, keeping what was loaded.
        p = reader.ReadAt(5);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(device.sectorsRead, 1024u) << S;
        EXPECT_EQ(p[1024 * size_t(S) - 6], device.Bytes()[(7 + 1024) * size_t(S) - 1]);
        EXPECT_EQ(p[1024 * size_t(S) - 5], 0);  // the zero tail
        // A long walk grows the loaded part at least twofold each time.
        reader.Init(&device, 0);
        device.readCalls = 0;
        for (uint64_t off = 0; off < 1024 * uint64_t(S); off += 64) ASSERT_TRUE(reader.ReadByte(off, b));
        EXPECT_LE(device.readCalls, 9u) << S;  // 4, 8, 16, ... 1024 sectors
    }
}

TEST_F(RawFileReaderTest, AReadErrorInsideTheDeviceServesTheSectorsBeforeIt) {
    MemoryImageDevice device(CountingBytes(5000 * 512), 512);
    device.failing.insert(1024 + 600);
    CRawFileReader reader;
    reader.Init(&device, 0);
    // The window of sectors 1024..2047 cannot be read whole; (5000 - 1024) mod 1024 = 904
    // sectors are tried, and they too contain the bad sector.
    EXPECT_EQ(reader.ReadAt(524288), nullptr);
    device.failing = {1024 + 950};
    const uint8_t* p = reader.ReadAt(524288);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reader.GetSectorsLeft(), 904u);
    EXPECT_EQ(p[903 * 512], device.Bytes()[(1024 + 903) * 512]);
    EXPECT_EQ(p[904 * 512], 0);
}

TEST_F(RawFileReaderTest, FourKilobyteSectorsMakeFourMegabyteWindows) {
    ResetScanState(4096);
    const size_t window = 1024 * 4096;
    MemoryImageDevice device(CountingBytes(2 * window + 4096 * 3), 4096);
    CRawFileReader reader;
    reader.Init(&device, 0);
    const uint8_t* p = reader.ReadAt(window - 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, device.Bytes()[window - 1]);
    EXPECT_EQ(reader.GetLoadedWindow(), 0u);
    for (int i = 1; i <= 4096; ++i) ASSERT_EQ(p[i], 0);  // a whole sector of zero tail
    ASSERT_NE(reader.ReadAt(window), nullptr);
    EXPECT_EQ(reader.GetLoadedWindow(), 1u);
    ASSERT_NE(reader.ReadAt(2 * window + 100), nullptr);
    EXPECT_EQ(reader.GetSectorsLeft(), 3u);
}

TEST_F(RawFileReaderTest, OtherSectorSizesAreNotServed) {
    ResetScanState(1024);
    MemoryImageDevice device(CountingBytes(8192), 1024);
    CRawFileReader reader;
    reader.Init(&device, 0);
    EXPECT_EQ(reader.ReadAt(0), nullptr);
    EXPECT_EQ(device.readCalls, 0u);
}

TEST_F(RawFileReaderTest, FieldsThatStraddleTwoWindowsAreReadWhole) {
    MemoryImageDevice device(CountingBytes(3 * 524288), 512);
    CRawFileReader reader;
    reader.Init(&device, 0);
    const auto& b = device.Bytes();
    uint32_t be = 0, le = 0;
    ASSERT_TRUE(reader.ReadBE32(524286, be));
    EXPECT_EQ(be, uint32_t(b[524286]) << 24 | uint32_t(b[524287]) << 16 | uint32_t(b[524288]) << 8 | b[524289]);
    ASSERT_TRUE(reader.ReadLE32(524285, le));
    EXPECT_EQ(le, uint32_t(b[524285]) | uint32_t(b[524286]) << 8 | uint32_t(b[524287]) << 16 | uint32_t(b[524288]) << 24);
    std::vector<uint8_t> run(600000);
    ASSERT_TRUE(reader.ReadBytes(100, run.data(), run.size()));
    EXPECT_TRUE(std::equal(run.begin(), run.end(), b.begin() + 100));
    // A field that runs past the data the device has is not read.
    uint16_t v = 0;
    EXPECT_FALSE(reader.ReadBE16(3 * 524288 - 1, v));
    EXPECT_EQ(CRawFileReader::ReadBigEndian32(0x11223344u), 0x44332211u);
}

TEST_F(RawFileReaderTest, OffsetsFarBeyondTheDeviceYieldNothing) {
    MemoryImageDevice device(CountingBytes(4096), 512);
    CRawFileReader reader;
    reader.Init(&device, 5);
    EXPECT_EQ(reader.ReadAt(~uint64_t(0)), nullptr);
    EXPECT_EQ(reader.ReadAt(uint64_t(1) << 40), nullptr);
    reader.Init(&device, ~uint64_t(0) - 10);
    EXPECT_EQ(reader.ReadAt(uint64_t(1) << 62), nullptr);
    reader.Init(nullptr, 0);
    EXPECT_EQ(reader.ReadAt(0), nullptr);
}

}  // namespace

namespace {

// A field far from the walk is read from its own sector, and the walk's window stays.
TEST(RawFileReaderAsideTest, ReadingAsideKeepsTheWindow) {
    ResetScanState(512);
    MemoryImageDevice device(CountingBytes(3000 * 512), 512);
    CRawFileReader reader;
    reader.Init(&device, 10);
    uint8_t b = 0;
    ASSERT_TRUE(reader.ReadByte(100, b));
    const uint64_t reads = device.sectorsRead;
    uint8_t field[64] = {};
    const uint64_t far = 1500 * 512 + 500;  // straddles two sectors of window 1
    ASSERT_TRUE(reader.ReadBytesAside(far, field, sizeof field));
    EXPECT_TRUE(std::equal(field, field + 64, device.Bytes().begin() + long(10 * 512 + far)));
    EXPECT_EQ(device.sectorsRead, reads + 2);
    EXPECT_EQ(reader.GetLoadedWindow(), 0u);
    // Past the device's end, inside a window that begins before it: zeros; in a window that
    // begins past it: nothing.
    ASSERT_TRUE(reader.ReadBytesAside((3000 - 10) * 512 + 100, field, sizeof field));
    EXPECT_EQ(field[0], 0);
    EXPECT_FALSE(reader.ReadBytesAside(3072 * 512, field, 4));
}

}  // namespace

namespace {

// Whatever a walk reads, a reader serves the same bytes and the same counts whether the
// device holds the sectors in memory or not: for a candidate at sector 1000, the held sectors
// cover window 0 and run on into window 1, where they end before the device does.
TEST(RawFileReaderHeldTest, HeldSectorsServeTheDevicesBytes) {
    ResetScanState(512);
    const auto bytes = CountingBytes(2700 * 512 + 512);
    MemoryImageDevice held(bytes, 512), plain(bytes, 512);
    held.heldFrom = 700;
    held.heldTo = 2500;
    CRawFileReader a, b;
    a.Init(&held, 1000);
    b.Init(&plain, 1000);
    const uint64_t end = (2701 - 1000) * 512 + 3000;  // reads past the device's end too
    for (uint64_t at = 0; at < end; at += 509) {
        SCOPED_TRACE(at);
        uint64_t na = 0, nb = 0;
        const uint8_t* pa = a.ReadSpan(at, na);
        const uint8_t* pb = b.ReadSpan(at, nb);
        ASSERT_EQ(pa == nullptr, pb == nullptr);
        if (pa == nullptr) continue;
        ASSERT_GE(na, 1u);
        const uint64_t n = std::min(na, nb);
        ASSERT_TRUE(std::equal(pa, pa + n, pb));
        EXPECT_EQ(a.GetBytesLeft(), b.GetBytesLeft());
        EXPECT_EQ(a.GetSectorsLeft(), b.GetSectorsLeft());
        // A span never runs past its window.
        const uint64_t window = CRawFileReader::kWindowSectors * 512;
        EXPECT_LE(at % window + na, window);
    }
    // Spans of held sectors are not read from the device.
    EXPECT_LT(held.sectorsRead, plain.sectorsRead);
    // Fields are read into the window buffer, between spans served from memory.
    for (uint64_t at = 0; at < end; at += 4001) {
        SCOPED_TRACE(at);
        uint8_t fa[700], fb[700];
        ASSERT_EQ(a.ReadBytes(at, fa, sizeof fa), b.ReadBytes(at, fb, sizeof fb));
        EXPECT_TRUE(std::equal(fa, fa + sizeof fa, fb));
        uint64_t na = 0, nb = 0;
        const uint8_t* pa = a.ReadSpan(at + 350, na);
        const uint8_t* pb = b.ReadSpan(at + 350, nb);
        ASSERT_EQ(pa == nullptr, pb == nullptr);
        if (pa != nullptr) {
            EXPECT_TRUE(std::equal(pa, pa + std::min(na, nb), pb));
        }
        EXPECT_EQ(a.GetBytesLeft(), b.GetBytesLeft());
        EXPECT_EQ(a.GetSectorsLeft(), b.GetSectorsLeft());
    }
}

}  // namespace
