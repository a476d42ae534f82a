#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fat/FatDirectoryEntry.h"
#include "engine/fat/FatImages.h"

using namespace fattest;

namespace {

ByteView View(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }

DirectorySectorInfo Classify(const std::vector<std::vector<uint8_t>>& entries) {
    const std::vector<uint8_t> s = Sector(entries);
    DirectorySectorInfo info;
    ClassifyDirectorySector(View(s), info);
    return info;
}

const std::vector<uint8_t> kDot = ShortEntry(".", 0x10, 7, 0);
const std::vector<uint8_t> kDotDot = ShortEntry("..", 0x10, 0, 0);

}  // namespace

TEST(FatDirectoryEntryTest, ShortNames) {
    EXPECT_EQ(FormatShortName(View(ShortEntry("PHOTO   JPG", 0x20, 3, 1)), false), "PHOTO.JPG");
    EXPECT_EQ(FormatShortName(View(ShortEntry("\xE5HOTO   JPG", 0x20, 3, 1)), false), " HOTO.JPG");
    EXPECT_EQ(FormatShortName(View(ShortEntry("README", 0x20, 3, 1)), false), "README");
    EXPECT_EQ(FormatShortName(View(ShortEntry("MY DISK LAB", 0x08, 0, 0)), true), "MY DISKLAB");
    EXPECT_EQ(FormatShortName(View(ShortEntry("PHOTOS  1  ", 0x08, 0, 0)), true), "PHOTOS1");
    EXPECT_EQ(FormatShortName(View(ShortEntry("CAF\x82    JPG", 0x20, 3, 1)), false), "CAF_.JPG");
}

TEST(FatDirectoryEntryTest, NameCharacterRules) {
    EXPECT_TRUE(IsValidShortNameChars(View(ShortEntry("\xE5" "ELETED TXT", 0, 0, 0))));
    EXPECT_FALSE(IsValidShortNameChars(View(ShortEntry(" LEADING", 0, 0, 0))));
    for (char bad : std::string("\"*/:<>?\\|\x01\x19\xFF", 13))
        EXPECT_FALSE(IsValidShortNameChars(View(ShortEntry(std::string("AB") + bad, 0, 0, 0)))) << int(bad);
    EXPECT_TRUE(IsValidLongName("Summer holiday.jpg"));
    EXPECT_FALSE(IsValidLongName(""));
    for (const char* bad : {"a?b", "a*b", "a|b", "a\\b", "a/b", "a:b", "a\"b", "a<b", "a>b"})
        EXPECT_FALSE(IsValidLongName(bad)) << bad;
}

TEST(FatDirectoryEntryTest, PlausibleEntries) {
    struct Case {
        const char* what;
        std::vector<uint8_t> entry;
        bool strict, plausible;
    } cases[] = {
        {"file with cluster 5 and size 0", ShortEntry("A       JPG", 0x20, 5, 0), true, false},
        {"the same, not strict", ShortEntry("A       JPG", 0x20, 5, 0), false, true},
        {"file with a size but no cluster", ShortEntry("A       JPG", 0x20, 0, 9), true, false},
        {"empty file", ShortEntry("A       JPG", 0x20, 0, 0), true, true},
        {"folder of size 0", ShortEntry("DIR", 0x10, 0x12345, 0), true, true},
        {"folder with a size and a high word", ShortEntry("DIR", 0x10, 0x12345, 512), true, false},
        {"folder with a size, low word only", ShortEntry("DIR", 0x10, 0x45, 512), true, true},
        {"reserved attribute bit", ShortEntry("A       JPG", 0x60, 5, 9), false, false},
        {"month 13", ShortEntry("A       JPG", 0x20, 5, 9, uint16_t((45 << 9) | (13 << 5) | 1)), false, false},
        {"day 0", ShortEntry("A       JPG", 0x20, 5, 9, uint16_t((45 << 9) | (3 << 5))), false, false},
        {"date 0", ShortEntry("A       JPG", 0x20, 5, 9, 0), false, true},
        {"label with any name", ShortEntry("a:b", 0x08, 0, 0), true, true},
        {"long-name slot", LongNameSlot(u"??", 0x41), true, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlausibleDirEntry(View(c.entry), c.strict), c.plausible) << c.what;
}

TEST(FatDirectoryEntryTest, DosTimesFailAsThePlatformDoes) {
    auto date = [](int y, int m, int d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); };
    auto time = [](int h, int m, int s) { return uint16_t((h << 11) | (m << 5) | (s / 2)); };
    uint64_t ft = 0;
    ASSERT_TRUE(DosDateTimeToFileTime(date(1980, 1, 1), 0, ft));
    EXPECT_EQ(ft, 119600064000000000ull);  // 1980-01-01 00:00:00
    ASSERT_TRUE(DosDateTimeToFileTime(date(2024, 2, 29), time(23, 59, 58), ft));
    EXPECT_EQ(ft, (133536384000000000ull + 86398ull * 10000000ull));  // 2024-02-29 23:59:58
    struct Case {
        uint16_t d, t;
        bool ok;
    } cases[] = {
        {date(2023, 2, 29), 0, false}, {date(2000, 2, 29), 0, true},  {date(2100, 2, 29), 0, false},
        {date(2024, 4, 31), 0, false}, {date(2024, 13, 1), 0, false}, {date(2024, 0, 1), 0, false},
        {date(2024, 1, 0), 0, false},  {date(2024, 1, 1), uint16_t(24 << 11), false},
        {date(2024, 1, 1), uint16_t(60 << 5), false}, {date(2024, 1, 1), 30, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        uint64_t v = 7;
        EXPECT_EQ(DosDateTimeToFileTime(c.d, c.t, v), c.ok) << c.d << " " << c.t;
        if (!c.ok) {
            EXPECT_EQ(v, 7u);
        }
    }
}

TEST(FatDirectoryEntryTest, LongNameSlotsBecomeUtf8) {
    std::string out;
    ASSERT_TRUE(LongNameSlotToAnsi(View(LongNameSlot(u"Summer holida", 0x01)), out));
    EXPECT_EQ(out, "Summer holida");
    ASSERT_TRUE(LongNameSlotToAnsi(View(LongNameSlot(u"y.jpg", 0x42)), out));
    EXPECT_EQ(out, "y.jpg");
    ASSERT_TRUE(LongNameSlotToAnsi(View(LongNameSlot(u"\u00C9t\u00E9 \U0001F600", 0x41)), out));
    EXPECT_EQ(out, "\xC3\x89t\xC3\xA9 \xF0\x9F\x98\x80");
    ASSERT_TRUE(LongNameSlotToAnsi(View(LongNameSlot(std::u16string(1, char16_t(0xD800)) + u"x", 0x41)), out));
    EXPECT_EQ(out, "_x");  // a lone surrogate cannot be mapped
    EXPECT_FALSE(LongNameSlotToAnsi(ByteView(), out));
}

TEST(FatDirectoryEntryTest, DirectorySectorKinds) {
    const auto file1 = ShortEntry("A       JPG", 0x20, 9, 100);
    const auto file2 = ShortEntry("B       JPG", 0x20, 12, 100);
    const auto garbage = std::vector<uint8_t>(32, 0x01);

    DirectorySectorInfo i = Classify({kDot, kDotDot, file1, file2});
    EXPECT_EQ(i.kind, DirectorySectorInfo::kFirstSector);
    EXPECT_EQ(i.entryCount, 2u);
    EXPECT_EQ(i.dotCluster, 7u);
    EXPECT_EQ(i.dotDotCluster, 0u);
    EXPECT_EQ(i.largestCluster, 12u);

    EXPECT_EQ(Classify({kDot, kDotDot, file1, garbage}).kind, DirectorySectorInfo::kNone);
    EXPECT_EQ(Classify({kDot, kDotDot}).kind, DirectorySectorInfo::kFirstSector);
    EXPECT_EQ(Classify({file1, ShortEntry("C       JPG", 0x20, 9, 100)}).kind, DirectorySectorInfo::kNone);
    // A deleted entry may share its cluster with a live one.
    EXPECT_EQ(Classify({file1, ShortEntry("\xE5       JPG", 0x20, 9, 100)}).kind, DirectorySectorInfo::kEntries);
    i = Classify({LongNameSlot(u"x.jpg", 0x41), file1, file2});
    EXPECT_EQ(i.kind, DirectorySectorInfo::kEntries);
    EXPECT_EQ(i.entryCount, 2u);
    EXPECT_EQ(i.dotCluster, 0u);
    EXPECT_EQ(Classify({}).kind, DirectorySectorInfo::kNone);
    EXPECT_EQ(Classify({LongNameSlot(u"x.jpg", 0x41)}).kind, DirectorySectorInfo::kNone);
    // "." only counts at index 0, ".." only at index 1.
    EXPECT_EQ(Classify({file1, kDot, kDotDot}).kind, DirectorySectorInfo::kEntries);
}

// The scan refuses a sector as a directory sector on its first entry before it walks the
// entries: every sector that ClassifyDirectorySector accepts must pass that quick test.
TEST(FatDirectoryEntryTest, EveryDirectorySectorPassesTheQuickTest) {
    const auto file = ShortEntry("A       JPG", 0x20, 9, 100);
    auto with = [](std::vector<uint8_t> e, size_t off, uint8_t v) {
        e[off] = v;
        return e;
    };
    auto dated = [](uint16_t date) { return ShortEntry("B       JPG", 0x20, 12, 100, date); };
    // First entries that just pass, and ones that just fail both tests.
    struct Case {
        const char* what;
        std::vector<uint8_t> first;
        bool accepted;
    } cases[] = {
        {"long-name slot with no valid field", with(std::vector<uint8_t>(32, 0x01), 11, 0x0F), true},
        {"label with a control-character name", ShortEntry("\x01:?", 0x08, 0, 0), true},
        {"first byte 0x1A", with(file, 0, 0x1A), true},
        {"first byte 0x19", with(file, 0, 0x19), false},
        {"first byte a blank", with(file, 0, ' '), false},
        {"deleted", with(file, 0, 0xE5), true},
        {"attributes 0xBF", ShortEntry("DIR", 0xBF, 0, 0), true},
        {"attributes 0x4F", ShortEntry("DIR", 0x4F, 0, 0), false},
        {"dates 0", dated(0), true},
        {"dates of January 1st", dated(uint16_t((45 << 9) | (1 << 5) | 1)), true},
        {"dates of December 31st", dated(uint16_t((45 << 9) | (12 << 5) | 31)), true},
        {"month 13", dated(uint16_t((45 << 9) | (13 << 5) | 1)), false},
        {"month 0", dated(uint16_t((45 << 9) | 1)), false},
        {"day 0", dated(uint16_t((45 << 9) | (12 << 5))), false},
        {"\".\" entry", kDot, true},
    };
    const auto second = ShortEntry("C       JPG", 0x20, 20, 1);
    for (const Case& c : cases) {
        const std::vector<uint8_t> s = Sector({c.first, c.first == kDot ? kDotDot : second});
        DirectorySectorInfo info;
        EXPECT_EQ(ClassifyDirectorySector(View(s), info), c.accepted) << c.what;
        EXPECT_EQ(MayBeDirectorySector(s.data()), c.accepted) << c.what;
    }
    // Every directory sector of the images, and the first of each kind in each image with each
    // byte of its first entry in turn given every value.
    for (const char* image : {"fat12", "fat16", "fat32", "mbr", "reformatted"}) {
        SCOPED_TRACE(image);
        std::vector<uint8_t> bytes = LoadImage(image);
        size_t accepted = 0;
        bool swept[3] = {};
        for (size_t off = 0; off + 512 <= bytes.size(); off += 512) {
            DirectorySectorInfo info;
            if (!ClassifyDirectorySector(ByteView(bytes.data() + off, 512), info)) continue;
            EXPECT_TRUE(MayBeDirectorySector(bytes.data() + off)) << off / 512;
            ++accepted;
            if (swept[info.kind]) continue;
            swept[info.kind] = true;
            for (size_t i = 0; i < fatdir::kEntryBytes; ++i) {
                const uint8_t kept = bytes[off + i];
                for (int v = 0; v < 256; ++v) {
                    bytes[off + i] = uint8_t(v);
                    const bool directory = ClassifyDirectorySector(ByteView(bytes.data() + off, 512), info);
                    ASSERT_TRUE(!directory || MayBeDirectorySector(bytes.data() + off)) << i << " " << v;
                }
                bytes[off + i] = kept;
            }
        }
        EXPECT_GT(accepted, 10u);
        EXPECT_TRUE(swept[DirectorySectorInfo::kEntries] && swept[DirectorySectorInfo::kFirstSector]);
    }
}

TEST(FatDirectoryEntryTest, AnalysisDescendsAlongTheLargestFolderAndStops) {
    // Data area at sector 100, one sector per cluster. Cluster 7 holds "." (7), ".." (0) and
    // folder SUB at cluster 9; cluster 9 is an empty folder, its own largest cluster.
    std::vector<uint8_t> disk(512 * 120, 0);
    const auto c7 = Sector({kDot, kDotDot, ShortEntry("SUB", 0x10, 9, 0), ShortEntry("A       JPG", 0x20, 8, 10)});
    const auto c9 = Sector({ShortEntry(".", 0x10, 9, 0), ShortEntry("..", 0x10, 7, 0)});
    std::copy(c7.begin(), c7.end(), disk.begin() + 105 * 512);
    std::copy(c9.begin(), c9.end(), disk.begin() + 107 * 512);
    MemoryImageDevice device(disk, 512);
    std::vector<uint8_t> start = c7;
    DirectorySectorInfo info;
    ASSERT_TRUE(AnalyseDirectorySector(start.data(), 100, 1, &device, info));
    EXPECT_EQ(info.kind, DirectorySectorInfo::kFirstSector);
    EXPECT_EQ(info.dotCluster, 9u);
    EXPECT_EQ(info.largestCluster, 9u);
    EXPECT_EQ(info.largestIsFolder, 1u);
    EXPECT_EQ(device.readCalls, 1u);  // sector 107 once; seeing itself again ends the descent
}

TEST(FatDirectoryEntryTest, AnalysisGivesDeletedEntriesTheDotHighWord) {
    std::vector<uint8_t> s = Sector({ShortEntry(".", 0x10, 0x30007, 0), kDotDot,
                                     ShortEntry("\xE5" "ELETED JPG", 0x20, 0x0040, 100),
                                     ShortEntry("LIVE    JPG", 0x20, 0x0040, 100)});
    DirectorySectorInfo info;
    ASSERT_TRUE(AnalyseDirectorySector(s.data(), 0, 1, nullptr, info));
    EXPECT_EQ(info.dotHighWord, 3);
    EXPECT_EQ(fatdir::Cluster(ByteView(s.data() + 64, 32)), 0x30040u);
    EXPECT_EQ(info.largestCluster, 0x30040u);
}
