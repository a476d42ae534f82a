// The exFAT boot region and entry sets, read from the real card and then damaged one field at
// a time.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "disk/CExFatVolumeAnalyze.h"
#include "disk/FileSystemKind.h"
#include "disk/VolumeProbes.h"
#include "engine/exfat/CExFATBootSector.h"
#include "engine/exfat/ExFatEntrySet.h"
#include "engine/exfat/ExFatImages.h"
#include "engine/state/LittleEndian.h"

using namespace exfattest;

namespace {

// One boot region is sectors 0 to 10, which the checksum covers, plus sector 11, which holds it.
// The backup region follows at sector 12.
constexpr size_t kRegionBytes = 12 * 512;

// Copies the 12 sectors that begin at `sector` with no bounds check, so callers first assert the
// image is long enough.
std::vector<uint8_t> Region(const std::vector<uint8_t>& image, size_t sector = 0) {
    return std::vector<uint8_t>(image.begin() + sector * 512, image.begin() + sector * 512 + kRegionBytes);
}

// Puts the checksum of sectors 0-10 into sector 11, 128 times.
void Reseal(std::vector<uint8_t>& region) {
    const uint32_t sum = ExFatBootChecksum(ByteView(region.data(), region.size()));
    // Each 4-byte slot of sector 11 gets the same sum: 512 / 4 = 128 copies. A change to any
    // single copy is then a mismatch, as the damaged-copy case below expects.
    for (size_t off = 11 * 512; off < 12 * 512; off += 4) le::Put32(&region[off], sum);
}

// An entry set at the front of a buffer: File, Stream Extension and name entries for `units`,
// its checksum set.
std::vector<uint8_t> MakeSet(const std::u16string& units, uint8_t attributes = 0x20, uint32_t cluster = 5,
                             uint64_t length = 1000) {
    // Each name entry holds 15 UTF-16 units, so names rounds up: 12 units take 1 entry, 16 take 2
    // and 255 take 17. The set is then File + Stream Extension + names entries, 32 bytes each.
    const size_t names = (units.size() + 14) / 15;
    std::vector<uint8_t> set((2 + names) * 32, 0);
    set[0] = 0x85;
    set[1] = uint8_t(1 + names);
    set[4] = attributes;
    le::Put32(&set[12], 0x58EE9000u);  // 2024-07-14 18:00:00
    // The Stream Extension entry starts at byte 32. Set offset 35 holds the name length in units,
    // which the damaged-set cases below edit.
    set[32] = 0xC0;
    set[33] = 0x03;
    set[35] = uint8_t(units.size());
    // Both length fields get the same value, which is why the reader reports equal data and valid
    // data lengths.
    le::Put64(&set[40], length);
    le::Put32(&set[52], cluster);
    le::Put64(&set[56], length);
    for (size_t u = 0; u < units.size(); ++u) {
        // Unit u lands in name entry u / 15, two bytes per unit after the entry's first two bytes,
        // low byte first. For example, u = 16 gives (2 + 1) * 32 + 2 + 2 = 100.
        const size_t at = (2 + u / 15) * 32 + 2 + 2 * (u % 15);
        set[at] = uint8_t(units[u]);
        set[at + 1] = uint8_t(units[u] >> 8);
    }
    for (size_t k = 0; k < names; ++k) set[(2 + k) * 32] = 0xC1;
    // The checksum is written last because it must cover the final contents of every other byte.
    le::Put16(&set[2], exfatdir::EntrySetChecksum(ByteView(set.data(), set.size())));
    return set;
}

}  // namespace

TEST(ExFatBootRegionTest, TheCardsRegionsHoldAndFieldsMatchFsstat) {
    const std::vector<uint8_t> image = LoadImage("card");
    ASSERT_GE(image.size(), kRegionBytes * 2);
    // The main region at sector 0 and the backup at sector 12 must each hold.
    for (size_t at : {size_t(0), size_t(12)}) {
        const std::vector<uint8_t> region = Region(image, at);
        EXPECT_TRUE(IsValidExFatBootRegion(ByteView(region.data(), region.size()))) << at;
    }
    const CExFATBootSector boot(ByteView(image.data(), 512));
    ASSERT_TRUE(boot.IsValid());
    EXPECT_EQ(int64_t(boot.GetClusterHeapOffset()), FsstatNumber("card", "** Cluster Heap: "));
    EXPECT_EQ(int64_t(boot.GetFatOffset()), FsstatNumber("card", "* FAT 1: "));
    EXPECT_EQ(int64_t(boot.GetClusterCount()) + 1, FsstatNumber("card", "Cluster Range: 2 - "));
    EXPECT_EQ(boot.GetSerialNumber(), 0x1A2B3C4Du);
    // The first sector alone is enough to classify the volume as exFAT.
    EXPECT_EQ(FileSystemKindFromBootSector(ByteView(image.data(), 512)), kFsExFat);
    EXPECT_STREQ(GetVolumeFileSystemName(kFsExFat), "exFAT");
}

// One field changed at a time: the checksum leaves out only the volume flags and the percent
// in use; the fields must describe a volume that fits.
TEST(ExFatBootRegionTest, DamagedRegionsAreRefused) {
    const std::vector<uint8_t> image = LoadImage("card");
    ASSERT_GE(image.size(), kRegionBytes);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        bool reseal;
        bool valid;
    };
    // With reseal false, the stored checksum stays as written. The volume flags and percent in use
    // still pass because the sum skips them, while a changed boot code byte or checksum copy
    // fails. With reseal true, the checksum is made right again, so only the field checks can
    // refuse the region.
    const Case cases[] = {
        {"volume flags", [](auto& r) { r[106] ^= 0x02; }, false, true},
        {"percent in use", [](auto& r) { r[112] = 77; }, false, true},
        {"a byte of boot code", [](auto& r) { r[3 * 512 + 7] ^= 1; }, false, false},
        {"one copy of the checksum", [](auto& r) { r[11 * 512 + 200] ^= 1; }, false, false},
        {"the name", [](auto& r) { r[4] = 'Y'; }, true, false},
        {"a must-be-zero byte", [](auto& r) { r[40] = 1; }, true, false},
        {"4096-byte sectors", [](auto& r) { r[108] = 12; }, true, false},
        {"clusters above 32 MiB", [](auto& r) { r[109] = 17; }, true, false},
        {"three FATs", [](auto& r) { r[110] = 3; }, true, false},
        {"more clusters than the heap holds", [](auto& r) { le::Put32(&r[92], 0x00100000); }, true, false},
        {"a FAT inside the boot regions", [](auto& r) { le::Put32(&r[80], 20); }, true, false},
        {"a heap inside the FAT", [](auto& r) { le::Put32(&r[88], le::Get32(&r[80]) + 1); }, true, false},
        {"the root past the last cluster", [](auto& r) { le::Put32(&r[96], le::Get32(&r[92]) + 2); }, true, false},
        {"the root at cluster 1", [](auto& r) { le::Put32(&r[96], 1); }, true, false},
        {"a volume shorter than its heap", [](auto& r) { le::Put64(&r[72], 100); }, true, false},
        {"no signature", [](auto& r) { r[511] = 0; }, true, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> region = Region(image);
        c.change(region);
        if (c.reseal) Reseal(region);
        EXPECT_EQ(IsValidExFatBootRegion(ByteView(region.data(), region.size())), c.valid) << c.what;
    }
    // A region cut short is no region.
    const std::vector<uint8_t> region = Region(image);
    // The same good region viewed one byte short is refused.
    EXPECT_FALSE(IsValidExFatBootRegion(ByteView(region.data(), kRegionBytes - 1)));
}

// A partition of type 0x07 holding exFAT is listed as exFAT, with its label and size.
TEST(ExFatBootRegionTest, APartitionOfType07HoldingExFatIsExFat) {
    const std::vector<uint8_t> image = LoadImage("mbr");
    ASSERT_GT(image.size(), 2048u * 512);
    // Byte 4 of the first MBR entry, at offset 446, is the partition type.
    EXPECT_EQ(image[446 + 4], 0x07);
    MemoryImageDevice disk(image, 512);
    // The probe classifies the volume at sector 2048 by its boot sector, not by the table's type
    // byte, which on its own maps to NTFS as the last check shows.
    const VolumeProbeResult probe = ProbeVolume(&disk, 2048);
    EXPECT_EQ(probe.fileSystemKind, kFsExFat);
    EXPECT_STREQ(probe.label, "PARTITION1");
    EXPECT_EQ(int64_t(probe.totalSectors) - 1, FsstatNumber("mbr", "Range: 0 - "));
    EXPECT_EQ(FileSystemKindFromPartitionType(0x07), kFsNtfs);  // the type alone says NTFS
}

TEST(ExFatEntrySetTest, ReadsAWholeSet) {
    // This name is 19 UTF-16 units, the camera emoji counting as a surrogate pair. (19 + 14) / 15
    // = 2 name entries, so the set is 4 entries and entryCount must be 4.
    const std::u16string name = u"Église – été 📷.jpg";
    std::vector<uint8_t> set = MakeSet(name, 0x21, 77, 123456);
    ExFatEntrySet out;
    ASSERT_EQ(ReadEntrySet(ByteView(set.data(), set.size()), 0, out), ExFatSetCheck::kSet);
    EXPECT_EQ(out.name, "Église – été 📷.jpg");
    EXPECT_EQ(out.attributes, 0x21);
    EXPECT_EQ(out.firstCluster, 77u);
    EXPECT_EQ(out.dataLength, 123456u);
    EXPECT_EQ(out.validDataLength, 123456u);
    EXPECT_TRUE(out.noFatChain);
    EXPECT_FALSE(out.deleted);
    EXPECT_EQ(out.entryCount, set.size() / 32);
    EXPECT_TRUE(StartsWithEntrySet(ByteView(set.data(), set.size())));
    // Deleted: every InUse bit cleared, the checksum still the one written in use.
    for (size_t off = 0; off < set.size(); off += 32) set[off] &= 0x7F;
    ASSERT_EQ(ReadEntrySet(ByteView(set.data(), set.size()), 0, out), ExFatSetCheck::kSet);
    EXPECT_TRUE(out.deleted);
    EXPECT_TRUE(StartsWithEntrySet(ByteView(set.data(), set.size())));
}

// Names up to 255 units; an unpaired surrogate becomes U+FFFD and never cuts the name.
TEST(ExFatEntrySetTest, NamesOfEveryLengthAndBrokenSurrogates) {
    // The 255-unit name needs 17 name entries and gives 510 UTF-8 bytes. Each lone surrogate,
    // whether high or low, in the middle, at the front or at the end, becomes EF BF BD, and the
    // units after it are kept.
    const struct {
        std::u16string units;
        std::string name;
    } cases[] = {
        {u"a", "a"},
        {std::u16string(255, u'é'), [] { std::string s; for (int i = 0; i < 255; ++i) s += "é"; return s; }()},
        {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b"},
        {std::u16string{char16_t(0xDC00), u'x'}, "\xEF\xBF\xBDx"},
        {std::u16string{u'x', char16_t(0xD83D)}, "x\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> set = MakeSet(c.units);
        ExFatEntrySet out;
        ASSERT_EQ(ReadEntrySet(ByteView(set.data(), set.size()), 0, out), ExFatSetCheck::kSet);
        EXPECT_EQ(out.name, c.name);
    }
}

TEST(ExFatEntrySetTest, DamagedSetsAreRefusedAndSteppedOver) {
    // A 12-unit name gives 3 entries, 96 bytes. Byte 70 lies in the name entry (bytes 64-95), and
    // the counts 18 and 19 both reach past this 3-entry buffer.
    const std::vector<uint8_t> good = MakeSet(u"IMG_0001.JPG");
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        ExFatSetCheck result;
    };
    const Case cases[] = {
        {"a name byte", [](auto& s) { s[70] ^= 1; }, ExFatSetCheck::kDamaged},
        {"the checksum", [](auto& s) { s[2] ^= 1; }, ExFatSetCheck::kDamaged},
        {"one secondary", [](auto& s) { s[1] = 1; }, ExFatSetCheck::kDamaged},
        {"nineteen secondaries", [](auto& s) { s[1] = 19; }, ExFatSetCheck::kDamaged},
        {"a count past the folder", [](auto& s) { s[1] = 18; }, ExFatSetCheck::kDamaged},
        {"no stream extension", [](auto& s) { s[32] = 0xC1; }, ExFatSetCheck::kDamaged},
        {"a name of no units", [](auto& s) { s[35] = 0; }, ExFatSetCheck::kDamaged},
        {"a name longer than its entries", [](auto& s) { s[35] = 16; }, ExFatSetCheck::kDamaged},
        {"a label entry", [](auto& s) { s[0] = 0x83; }, ExFatSetCheck::kNone},
        {"the end of the folder", [](auto& s) { s[0] = 0; }, ExFatSetCheck::kNone},
    };
    // A label entry or a zero type byte at the front gives kNone rather than kDamaged. In no case
    // does StartsWithEntrySet accept the edited copy.
    for (const Case& c : cases) {
        std::vector<uint8_t> set = good;
        c.change(set);
        ExFatEntrySet out;
        EXPECT_EQ(ReadEntrySet(ByteView(set.data(), set.size()), 0, out), c.result) << c.what;
        EXPECT_FALSE(StartsWithEntrySet(ByteView(set.data(), set.size()))) << c.what;
    }
}

// Timestamps with their 10 ms steps and UTC offsets (quarter hours, signed 7 bits).
TEST(ExFatEntrySetTest, TimesTakeTheirStepsAndOffsets) {
    const uint32_t stamp = 0x58EE9000u;  // 2024-07-14 18:00:00
    // base is the tick count the stamp gives with no step and no offset, as the first case shows.
    // An hour is 3600 * 10^7 = 36000000000 ticks, and 199 steps of 10 ms give 19900000.
    const uint64_t base = 133654536000000000ull;
    const struct {
        uint8_t tenMs, offset;
        int64_t ticks;  // from base
    } cases[] = {
        {0, 0, 0},
        {199, 0, 19900000},
        {200, 0, 0},                               // no step beyond 1.99 s
        {0, 0x80 | 8, -2 * 36000000000ll},         // UTC+2: local 18:00 is 16:00 UTC
        {0, 0x80 | 0x7C, 36000000000ll},           // UTC-1
        {0, 0x08, 0},                              // an offset not marked valid
    };
    // Offset 0x80 | 8 is 8 quarter hours east. In 0x80 | 0x7C, 0x7C is read as signed 7 bits, 124
    // - 128 = -4 quarter hours, so local 18:00 is 19:00 UTC. Without bit 7 the offset is ignored.
    for (const auto& c : cases) {
        uint64_t t = 0;
        ASSERT_TRUE(ExFatTimeToFileTime(stamp, c.tenMs, c.offset, t));
        EXPECT_EQ(int64_t(t - base), c.ticks) << int(c.tenMs) << " " << int(c.offset);
    }
    // On failure t must stay as it was, so it is primed with 7.
    uint64_t t = 7;
    EXPECT_FALSE(ExFatTimeToFileTime(0, 0, 0, t));  // month 0
    EXPECT_EQ(t, 7u);
}

// A folder's later cluster may begin with the last entries of a set begun in the cluster
// before: the scan still takes it for a directory cluster by the set that follows them.
TEST(ExFatEntrySetTest, ADirectoryClusterMayBeginInsideASet) {
    // Up to 18 leading secondaries of type 0xC0, 0xC1 or 0x41 still let the set after them mark a
    // directory cluster. Nineteen of them, a leading 0x85 or a leading 0x20 do not.
    const std::vector<uint8_t> set = MakeSet(u"IMG_0043.JPG");
    const struct {
        size_t leading;  // secondary entries ahead of the set
        uint8_t type;
        bool directory;
    } cases[] = {{0, 0xC1, true}, {1, 0xC1, true}, {2, 0xC0, true}, {18, 0x41, true}, {19, 0xC1, false},
                 {1, 0x85, false}, {1, 0x20, false}};
    for (const auto& c : cases) {
        // Each leading entry is 32 zero bytes with only its type byte set, placed before the whole
        // good set.
        std::vector<uint8_t> bytes(c.leading * 32, 0);
        for (size_t i = 0; i < c.leading; ++i) bytes[i * 32] = c.type;
        bytes.insert(bytes.end(), set.begin(), set.end());
        EXPECT_EQ(BeginsDirectoryCluster(ByteView(bytes.data(), bytes.size())), c.directory)
            << c.leading << " " << int(c.type);
    }
}
