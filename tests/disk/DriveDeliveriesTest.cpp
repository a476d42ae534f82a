// Where a drive delivered lately, and the places it cannot be holding in its own cache that a
// check asks to show that its media answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "disk/DriveDeliveries.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// A 512 MiB disk read from its start to 332 MiB, [400, 420) MiB known unreadable: the drive may
// hold its last 256 MiB of deliveries, [76, 332) MiB and the stretch after. Places delivered
// whole long ago ([0, 76) MiB) come first, then places never delivered; none is one the drive
// may hold or one known unreadable, and all are far from where it reads.
TEST(DriveDeliveriesTest, PlacesKnownReadableComeFirstAndNoneMayBeHeldOrIsUnreadable) {
    DriveDeliveries deliveries;
    deliveries.Reset(512 * kMiB, 512);
    for (uint64_t at = 0; at < 332 * kMiB; at += kMiB) deliveries.Note(at, kMiB);
    deliveries.NoteUnreadable(400 * kMiB, 420 * kMiB);
    const uint64_t near = 332 * kMiB - 512;
    for (uint64_t turn = 1; turn <= 50; ++turn) {
        const DriveDeliveries::Places found = deliveries.ProofPlaces(2, 4, turn, near);
        ASSERT_TRUE(found.anyUnheld);
        ASSERT_EQ(found.places.size(), 6u);
        for (size_t i = 0; i < found.places.size(); ++i) {
            const DriveDeliveries::Place& place = found.places[i];
            SCOPED_TRACE("turn " + std::to_string(turn) + ", place " + std::to_string(i));
            EXPECT_EQ(place.known, i < 2);
            EXPECT_EQ(place.offset % 512, 0u);
            EXPECT_FALSE(deliveries.MayBeHeld(place.offset));
            if (place.known) EXPECT_LT(place.offset, 76 * kMiB);
            else EXPECT_GE(place.offset, 332 * kMiB + DriveDeliveries::kFarBytes);
            EXPECT_FALSE(place.offset >= 400 * kMiB && place.offset < 420 * kMiB);
        }
    }
}

// On a 4 GiB disk the drive may hold its last 1 GiB of deliveries, as a drive caching 512 MiB
// does with room to spare: read to 700 MiB, nothing it delivered shows the media answering, and
// only places never delivered are asked; read on to 1100 MiB, its first MiB does again.
TEST(DriveDeliveriesTest, ALargeDiskAllowsForADriveCachingHundredsOfMiB) {
    DriveDeliveries deliveries;
    deliveries.Reset(4096 * kMiB, 512);
    for (uint64_t at = 0; at < 700 * kMiB; at += kMiB) deliveries.Note(at, kMiB);
    EXPECT_TRUE(deliveries.MayBeHeld(0));
    for (const DriveDeliveries::Place& place : deliveries.ProofPlaces(2, 4, 1, 700 * kMiB).places)
        EXPECT_FALSE(place.known) << place.offset;
    for (uint64_t at = 700 * kMiB; at < 1100 * kMiB; at += kMiB) deliveries.Note(at, kMiB);
    EXPECT_FALSE(deliveries.MayBeHeld(0));
    const DriveDeliveries::Places later = deliveries.ProofPlaces(2, 4, 1, 1100 * kMiB);
    ASSERT_FALSE(later.places.empty());
    EXPECT_TRUE(later.places[0].known);
    EXPECT_LT(later.places[0].offset, 76 * kMiB);
}

// The sector asked within a stretch moves with the check's turn, so that no pattern of bad
// sectors, here every 64th sector (in step with the disk's 64 KiB stretches), meets every
// place asked.
TEST(DriveDeliveriesTest, ThePlaceWithinAStretchMovesWithTheTurn) {
    DriveDeliveries deliveries;
    deliveries.Reset(64 * kMiB, 512);
    std::set<uint64_t> within;
    int inStep = 0;
    for (uint64_t turn = 1; turn <= 64; ++turn) {
        const DriveDeliveries::Places found = deliveries.ProofPlaces(0, 1, turn, 0);
        ASSERT_EQ(found.places.size(), 1u);
        const uint64_t sector = found.places[0].offset / 512;
        within.insert(sector % 128);
        inStep += sector % 64 == 0 ? 1 : 0;
    }
    EXPECT_GE(within.size(), 32u);
    EXPECT_LE(inStep, 6);
}

// On a disk of 64 GiB a stretch is 1 MiB: read in pieces one after another from its start it is
// known readable, and asked as such once the drive cannot be holding it any more; read with a
// gap, it is not. Places are whole sectors of the disk whatever its size.
TEST(DriveDeliveriesTest, AStretchReadInPiecesFromItsStartIsKnownReadable) {
    constexpr uint64_t kDisk = uint64_t(64) << 30, kStretch = uint64_t(1) << 20;
    DriveDeliveries deliveries;
    deliveries.Reset(kDisk, 512);
    for (uint64_t at = 0; at < kStretch; at += 128 << 10) deliveries.Note(at, 128 << 10);  // stretch 0
    deliveries.Note(kStretch, 512 << 10);                                                // half of stretch 1
    deliveries.Note(2 * kStretch + (512 << 10), 512 << 10);  // stretch 2 but its first half
    // Then more than the drive may cache.
    const uint64_t readTo = 8 * kStretch + DriveDeliveries::kMostCached + 44 * kMiB;
    for (uint64_t at = 8 * kStretch; at < readTo; at += kMiB) deliveries.Note(at, kMiB);
    const DriveDeliveries::Places found = deliveries.ProofPlaces(8, 0, 1, readTo + 100 * kMiB);
    ASSERT_FALSE(found.places.empty());
    for (const DriveDeliveries::Place& place : found.places) {
        EXPECT_TRUE(place.known);
        EXPECT_LT(place.offset, kStretch) << "only stretch 0 is known readable";
        EXPECT_EQ(place.offset % 512, 0u);
    }
    const DriveDeliveries::Places spread = deliveries.ProofPlaces(0, 8, 2, 0);
    for (const DriveDeliveries::Place& place : spread.places) EXPECT_EQ(place.offset % 512, 0u);
}

// A delivery tells whether it reached what was not delivered before, as far as what is kept
// tells: a stretch never delivered, or past what of a stretch was delivered one sector after
// another from its start. Only then did the media itself read it, not the drive's cache.
TEST(DriveDeliveriesTest, ADeliveryTellsWhetherItReadSomewhereNew) {
    DriveDeliveries deliveries;
    deliveries.Reset(8 * kMiB, 512);
    EXPECT_TRUE(deliveries.Note(0, 512));
    EXPECT_TRUE(deliveries.Note(512, 4096));  // on from there
    EXPECT_FALSE(deliveries.Note(0, 4096));   // again
    EXPECT_TRUE(deliveries.Note(16 << 10, 512));  // past a gap, as a search reads past a bad sector
    EXPECT_TRUE(deliveries.Note(60 << 10, 8 << 10));  // into the second stretch
    EXPECT_TRUE(deliveries.Note(0, 128 << 10));       // the first stretch whole
    EXPECT_FALSE(deliveries.Note(0, 128 << 10));
    EXPECT_FALSE(deliveries.Note(16 * kMiB, 512));  // past the disk
}

}  // namespace
