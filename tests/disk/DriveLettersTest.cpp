/*
 * Checks how partition records are tied to mount-table entries: a record matches the entry whose
 * byte start equals its first sector times the sector size, and a mismatch, a zero sector size or
 * an empty table gives -1. QueryMountPointLetters copies a matched entry's mount point, leaves
 * unmatched records empty and sets no drive letter. A volume GUID is formatted as a path with its
 * bytes in stored order.
 */
#include "disk/DriveLetters.h"

#include <gtest/gtest.h>

namespace {

// Only firstSector is set; every other field keeps its default.
DiskPartitionRecord At(uint64_t firstSector) {
    DiskPartitionRecord record;
    record.firstSector = firstSector;
    return record;
}

TEST(DriveLettersTest, MatchesPartitionsByTheirStartInTheDisksSectors) {
    const std::vector<platform::PartitionMount> parts = {
        {1, 2048 * 512, "/media/card"}, {2, 8192 * 512, ""}, {3, 8193 * 512, "/odd"}};
    EXPECT_EQ(FindPartitionNumber(At(2048), parts, 512), 1);
    EXPECT_EQ(FindPartitionNumber(At(8192), parts, 512), 2);
    // Sector 4 is byte 2048, where no entry starts.
    EXPECT_EQ(FindPartitionNumber(At(4), parts, 512), -1);
    // With 4096-byte sectors the start 2048 x 512 bytes is sector 256; 8193 x 512 is no whole sector.
    EXPECT_EQ(FindPartitionNumber(At(256), parts, 4096), 1);
    EXPECT_EQ(FindPartitionNumber(At(1024), parts, 4096), 2);
    const std::vector<platform::PartitionMount> odd = {{3, 8193 * 512, "/odd"}};
    EXPECT_EQ(FindPartitionNumber(At(1024), odd, 4096), -1);
    EXPECT_EQ(FindPartitionNumber(At(1025), odd, 4096), -1);
    EXPECT_EQ(FindPartitionNumber(At(2048), parts, 0), -1);
    EXPECT_EQ(FindPartitionNumber(At(2048), {}, 512), -1);

    DiskPartitionList records = {At(2048), At(8192), At(77)};
    QueryMountPointLetters(parts, records, 512);
    EXPECT_EQ(records[0].mountPoint, "/media/card");
    EXPECT_EQ(records[1].mountPoint, "");
    EXPECT_EQ(records[2].mountPoint, "");
    for (const DiskPartitionRecord& r : records) EXPECT_EQ(r.driveLetter, 0);
}

TEST(DriveLettersTest, FormatsAVolumeGuidPathInStoredByteOrder) {
    const uint8_t guid[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    EXPECT_EQ(FormatVolumeGuidPath(guid), "\\\\?\\Volume{01234567-89ab-cdef-1032-547698badcfe}\\");
    EXPECT_EQ(GetVolumeGuidDriveLetter(guid), "") << "no dynamic volume of this GUID is mapped here";
}

}  // namespace
