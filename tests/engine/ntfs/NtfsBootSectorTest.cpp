/*
 * Checks IsNtfsBootSector and CopyNtfsBootSector against fixture boot sectors. Acceptance depends
 * on the scan state's sector size, so the fixture sets that size to 512 around every test. One
 * test changes single bytes to find which fields decide acceptance.
 */
#include "engine/ntfs/NtfsBootSector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/ntfs/NtfsFixtures.h"
#include "support/ScanStateReset.h"

namespace {

using Bytes = std::vector<uint8_t>;

class BootSectorTest : public ::testing::Test {
protected:
    // Both SetUp and TearDown reset to 512, so a test that switches to 4096 cannot affect the next
    // test.
    void SetUp() override { ResetScanState(512); }
    void TearDown() override { ResetScanState(512); }
    static bool Accepts(const Bytes& b) { return IsNtfsBootSector(ByteView(b.data(), b.size())); }
};

TEST_F(BootSectorTest, AcceptsMkntfsBootSectorsOnlyForTheirSectorSize) {
    Bytes b512 = LoadNtfsFixture("boot512.bin");
    Bytes b4096 = LoadNtfsFixture("boot4096.bin");
    ASSERT_EQ(b512.size(), 512u);
    ASSERT_EQ(b4096.size(), 512u);
    EXPECT_TRUE(Accepts(b512));
    // The 4096-byte fixture is refused while the scan state says 512, and the 512-byte one is
    // refused after the switch.
    EXPECT_FALSE(Accepts(b4096));
    ResetScanState(4096);
    EXPECT_TRUE(Accepts(b4096));
    EXPECT_FALSE(Accepts(b512));
}

TEST_F(BootSectorTest, TestsTheFieldsThatTellNtfsFromFat) {
    const Bytes good = LoadNtfsFixture("boot512.bin");
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        bool accepted;
    };
    // Each case changes one byte of a good sector. For example, 3 or 0 sectors per cluster is
    // refused, while 128 is accepted.
    std::vector<Case> cases = {{"OEM id in lower case", 3, 'n', true},
                               {"OEM id", 6, 'X', false},
                               {"reserved sectors", 14, 1, false},
                               {"reserved sectors high byte", 15, 1, false},
                               {"3 sectors per cluster", 13, 3, false},
                               {"0 sectors per cluster", 13, 0, false},
                               {"128 sectors per cluster", 13, 128, true},
                               {"media byte", 21, 0x12, true},
                               {"sectors per track", 24, 0x3F, true},
                               {"hidden sectors", 28, 0x80, true},
                               {"signature", 510, 0x56, false},
                               {"signature", 511, 0xAB, false}};
    // These bytes are zero in the good sector, and setting any one of them to 1 must cause
    // refusal.
    for (size_t off : {16, 17, 18, 19, 20, 22, 23, 32, 33, 34, 35}) cases.push_back({"FAT field", off, 1, false});
    for (const Case& c : cases) {
        Bytes b = good;
        b[c.offset] = c.value;
        // The lower-case case replaces all eight bytes of the OEM id with "ntfs    " and still
        // expects acceptance.
        if (c.offset == 3) std::memcpy(&b[3], "ntfs    ", 8);
        EXPECT_EQ(Accepts(b), c.accepted) << c.what << " at " << c.offset;
    }
}

TEST_F(BootSectorTest, ShortBuffersAreRefused) {
    Bytes b = LoadNtfsFixture("boot512.bin");
    // One byte short of 512 is enough for refusal.
    EXPECT_FALSE(IsNtfsBootSector(ByteView(b.data(), 511)));
    EXPECT_FALSE(IsNtfsBootSector(ByteView()));
}

TEST_F(BootSectorTest, CopyTouchesTheDestinationOnlyWhenAccepted) {
    Bytes b = LoadNtfsFixture("boot512.bin");
    uint8_t dest[512];
    std::memset(dest, 0xEE, sizeof dest);
    // With 3 sectors per cluster the sector is refused, so dest must keep its 0xEE filler.
    b[13] = 3;
    EXPECT_FALSE(CopyNtfsBootSector(dest, ByteView(b.data(), b.size())));
    EXPECT_EQ(dest[0], 0xEE);
    EXPECT_EQ(dest[511], 0xEE);
    // With 4 sectors per cluster the sector is accepted and all 512 bytes are copied.
    b[13] = 4;
    EXPECT_TRUE(CopyNtfsBootSector(dest, ByteView(b.data(), b.size())));
    EXPECT_EQ(std::memcmp(dest, b.data(), 512), 0);
}

}  // namespace
