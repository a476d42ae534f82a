/*
 * Tests the update-sequence-array fixup routines and the ScopedFixups guard, using a real MFT
 * record from the fixtures and records built in memory. OnDiskRecord builds records in their
 * on-disk form, so every covered stride end starts out holding the sequence number. The tests
 * check that applying moves saved words into stride ends, that unapplying restores the exact
 * bytes, and that each failure case shown leaves the buffer unchanged.
 */
#include "engine/ntfs/NtfsFixups.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/ntfs/NtfsFixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a little-endian 16-bit word, the same byte order PutU16 writes.
uint16_t U16(const Bytes& b, size_t off) { return static_cast<uint16_t>(b[off] | (b[off + 1] << 8)); }

// A record of `size` bytes whose array at `usaOffset` holds `count` words: sequence number
// 0xABCD, saved words 0x1100 + i, and every stride end holding the sequence number.
Bytes OnDiskRecord(size_t size, uint16_t usaOffset, uint16_t count) {
    Bytes b(size, 0x5A);
    PutU16(b, 4, usaOffset);
    PutU16(b, 6, count);
    PutU16(b, usaOffset, 0xABCD);
    for (uint16_t i = 1; i < count; ++i) {
        PutU16(b, usaOffset + 2 * i, static_cast<uint16_t>(0x1100 + i));
        // Only stride ends that fit in the record are stamped. For size 1024 and count 3, i=1
        // writes offset 510 and i=2 writes offset 1022.
        if (512u * i <= size) PutU16(b, 512u * i - 2, 0xABCD);
    }
    return b;
}

TEST(FixupsTest, RealRecordRoundTrips) {
    Bytes record = LoadNtfsFixture("record_mft.bin");
    ASSERT_EQ(record.size(), 1024u);
    const Bytes onDisk = record;
    uint16_t usa = U16(record, 4);
    ASSERT_EQ(U16(record, 6), 3);

    EXPECT_TRUE(CheckFixups(record.data(), record.size()));
    ASSERT_TRUE(ApplyFixups(record.data(), record.size()));
    // Each 512-byte stride's last word now holds the saved word from the array that follows the
    // sequence number.
    EXPECT_EQ(U16(record, 510), U16(onDisk, usa + 2));
    EXPECT_EQ(U16(record, 1022), U16(onDisk, usa + 4));
    // Check fails after applying because the stride ends no longer hold the sequence number.
    EXPECT_FALSE(CheckFixups(record.data(), record.size()));

    EXPECT_TRUE(UnapplyFixups(record.data(), record.size()));
    EXPECT_EQ(record, onDisk);
}

TEST(FixupsTest, MismatchedStrideEndLeavesTheRecordUnchanged) {
    Bytes record = OnDiskRecord(1024, 48, 3);
    PutU16(record, 1022, 0xABCE);
    const Bytes before = record;
    EXPECT_FALSE(CheckFixups(record.data(), record.size()));
    EXPECT_FALSE(ApplyFixups(record.data(), record.size()));
    EXPECT_EQ(record, before);
}

TEST(FixupsTest, CountsOfZeroAndOneHaveNothingToDo) {
    for (uint16_t count : {0, 1}) {
        Bytes record = OnDiskRecord(1024, 48, count);
        // With count 0 or 1 there are no saved words, so a stride end that does not match is still
        // accepted and left alone.
        PutU16(record, 510, 0x7777);
        const Bytes before = record;
        EXPECT_TRUE(CheckFixups(record.data(), record.size()));
        EXPECT_TRUE(ApplyFixups(record.data(), record.size()));
        EXPECT_TRUE(UnapplyFixups(record.data(), record.size()));
        EXPECT_EQ(record, before) << count;
    }
}

TEST(FixupsTest, TouchesOnlyStridesInsideTheBuffer) {
    // A 1024-byte record given as its first 512 bytes: the second stride is not the callee's.
    Bytes record = OnDiskRecord(1024, 48, 3);
    const Bytes before = record;
    // A length of 512 limits the work to the first stride, so its end gets saved word 0x1101.
    ASSERT_TRUE(ApplyFixups(record.data(), 512));
    EXPECT_EQ(U16(record, 510), 0x1101);
    EXPECT_EQ(U16(record, 1022), 0xABCD);
    EXPECT_TRUE(std::equal(record.begin() + 512, record.end(), before.begin() + 512));
    UnapplyFixups(record.data(), 512);
    EXPECT_EQ(record, before);

    // A count far above what the buffer holds: the two strides inside are handled.
    Bytes big = OnDiskRecord(1024, 48, 3);
    // With count 0xFFFF, only the two strides inside 1024 bytes are compared, so the check still
    // passes.
    PutU16(big, 6, 0xFFFF);
    EXPECT_TRUE(CheckFixups(big.data(), big.size()));

    // A 4096-byte record (nine words) read as its first 1024 bytes.
    Bytes large = OnDiskRecord(4096, 48, 9);
    const Bytes largeBefore = large;
    // Nine words are the sequence number plus eight saved words for eight strides; 1024 bytes
    // cover only the first two.
    ASSERT_TRUE(ApplyFixups(large.data(), 1024));
    EXPECT_EQ(U16(large, 510), 0x1101);
    EXPECT_EQ(U16(large, 1022), 0x1102);
    EXPECT_TRUE(std::equal(large.begin() + 1024, large.end(), largeBefore.begin() + 1024));
    ASSERT_TRUE(UnapplyFixups(large.data(), 1024));
    EXPECT_EQ(large, largeBefore);
    ASSERT_TRUE(ApplyFixups(large.data(), large.size()));
    // The eighth stride ends at offset 4094 and gets saved word 0x1100 + 8.
    EXPECT_EQ(U16(large, 4094), 0x1108);
}

TEST(FixupsTest, ArrayOutsideTheBufferCannotBeChecked) {
    Bytes record = OnDiskRecord(1024, 48, 3);
    // Offset 1023 puts the sequence number at bytes 1023 and 1024, past the end of the buffer.
    // Unapply still reports success but changes nothing.
    PutU16(record, 4, 1023);  // the sequence number would straddle the end
    const Bytes before = record;
    EXPECT_FALSE(CheckFixups(record.data(), record.size()));
    EXPECT_FALSE(ApplyFixups(record.data(), record.size()));
    EXPECT_TRUE(UnapplyFixups(record.data(), record.size()));
    EXPECT_EQ(record, before);
    // Seven bytes end inside the count word at offsets 6 and 7.
    EXPECT_FALSE(CheckFixups(record.data(), 7));
}

TEST(FixupsTest, ScopedFixupsPutsTheWordsBack) {
    Bytes record = LoadNtfsFixture("record_root.bin");
    const Bytes onDisk = record;
    {
        ScopedFixups fixups(record.data(), record.size());
        EXPECT_TRUE(fixups.Applied());
        EXPECT_NE(record, onDisk);
    }
    EXPECT_EQ(record, onDisk);

    // Zeroing offset 510 breaks the first stride's match, so the guard does not apply the fixups
    // and leaves the record untouched.
    PutU16(record, 510, 0);
    const Bytes damaged = record;
    {
        ScopedFixups fixups(record.data(), record.size());
        EXPECT_FALSE(fixups.Applied());
    }
    EXPECT_EQ(record, damaged);
}

}  // namespace
