/*
 * Checks the FAT directory-entry helpers against entries built by hand with ShortEntry and
 * LongNameSlot, joined into sectors by Sector and passed in as ByteView through View. It covers
 * how 8.3 names become UTF-8, the name character rules, the plausibility of single entries, DOS
 * date and time conversion, long-name slot conversion and the classification of whole 512-byte
 * sectors. The later tests check that ClassifyDirectorySector never accepts a sector that
 * MayBeDirectorySector turns down. They do this for hand-made first entries and for mutated
 * fixture images. The last tests check that AnalyseDirectorySector follows the largest folder
 * through a MemoryImageDevice and carries the "." high word into deleted entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fat/FatDirectoryEntry.h"
#include "engine/fat/FatImages.h"

using namespace fattest;

namespace {

// The view does not own the bytes, so the vector must outlive every use of the view.
ByteView View(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }

// Sector pads the entries with zeros to 512 bytes, so a list of fewer than 16 entries is followed
// by all-zero entries. The bool result is dropped, and callers read only the filled-in info.
DirectorySectorInfo Classify(const std::vector<std::vector<uint8_t>>& entries) {
    const std::vector<uint8_t> s = Sector(entries);
    DirectorySectorInfo info;
    ClassifyDirectorySector(View(s), info);
    return info;
}

// A "." entry of a folder at cluster 7; DirectorySectorKinds expects this 7 back as dotCluster.
const std::vector<uint8_t> kDot = ShortEntry(".", 0x10, 7, 0);
// A ".." entry with cluster 0, as in a folder whose parent is the root.
const std::vector<uint8_t> kDotDot = ShortEntry("..", 0x10, 0, 0);

}  // namespace

// An 8.3 entry with the case flags of byte 12.
std::vector<uint8_t> FlaggedEntry(const std::string& name11, uint8_t attributes, uint8_t caseFlags) {
    // Cluster 3 and size 1 stay fixed, so only the name, the attributes and byte 12 vary. Byte 12
    // is set after ShortEntry because ShortEntry leaves it 0.
    std::vector<uint8_t> e = ShortEntry(name11, attributes, 3, 1);
    e[12] = caseFlags;
    return e;
}

// True when the text is well-formed UTF-8 (no stray continuation byte, no cut character).
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte: below 0x80 gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3 and 11110xxx gives 4. Anything else, including a continuation byte
        // 10xxxxxx in lead position, gives 0. For example 0xC3 gives 2. Overlong forms and
        // surrogate code points are not checked.
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // Rejects a bad lead byte and a sequence cut off by the end of the text.
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The expected texts show these rules. Blanks are trimmed from the name and from the extension,
// and the dot appears only when an extension is left. A first byte 0xE5 shows as a blank. With
// noDot, as for labels, the trimmed name and extension are joined with no dot and inner blanks are
// kept: "MY DISK LAB" becomes "MY DISK" plus "LAB".
TEST(FatDirectoryEntryTest, ShortNames) {
    struct Case {
        const char* name11;
        uint8_t attributes, caseFlags;
        bool noDot;
        const char* shown;
    } cases[] = {
        {"PHOTO   JPG", 0x20, 0, false, "PHOTO.JPG"},
        {"\xE5HOTO   JPG", 0x20, 0, false, " HOTO.JPG"},
        {"\xE5       JPG", 0x20, 0, false, " .JPG"},
        {"README", 0x20, 0, false, "README"},
        {"MY DISK LAB", 0x08, 0, true, "MY DISKLAB"},
        {"PHOTOS  1  ", 0x08, 0, true, "PHOTOS1"},
        // Bytes above 0x7F in code page 437.
        {"CAF\x82    JPG", 0x20, 0, false, "CAFé.JPG"},
        {"\x90T\x90", 0x10, 0, false, "ÉTÉ"},
        {"\x80\x8E\x8F\x99\x9A\xA5\xE1\xFFJPG", 0x20, 0, false, "ÇÄÅÖÜÑß\u00A0.JPG"},
        {"\xB0\xC5\xDB\xE4\xE8\xF1\xFD\x9E", 0x20, 0, false, "░┼█ΣΦ±²₧"},
        // The small-letter flags: 0x08 the name, 0x10 the extension, also for the capitals of
        // the code page's upper half.
        {"\x90T\x90", 0x10, 0x08, false, "été"},
        {"PHOTO   JPG", 0x20, 0x08, false, "photo.JPG"},
        {"PHOTO   JPG", 0x20, 0x10, false, "PHOTO.jpg"},
        {"PHOTO   JPG", 0x20, 0x18, false, "photo.jpg"},
        {"CAF\x90    JPG", 0x20, 0x18, false, "café.jpg"},
        {"\x80\x8E\x8F\x92\x99\x9A\xA5\xE4JPG", 0x20, 0x08, false, "çäåæöüñσ.JPG"},
        {"\xE8\xE2\xE9\xEA_1-2", 0x20, 0x08, false, "φΓΘΩ_1-2"},  // Γ, Θ, Ω have no small form in 437
        {"IMG_0001JPG", 0x20, 0x01, false, "IMG_0001.JPG"},        // other bits of byte 12 change nothing
        {"\xE5HOTO   JPG", 0x20, 0x18, false, " hoto.jpg"},
        // A first byte 0x05 stands for 0xE5 (σ), which would mark the entry deleted; elsewhere
        // 0xE5 is itself.
        {"\x05MAS", 0x10, 0, false, "σMAS"},
        {"X\xE5", 0x10, 0, false, "Xσ"},
        // A volume label has no case flags.
        {"CARD \x90T\x90  ", 0x08, 0x18, true, "CARD ÉTÉ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The temporary vector from FlaggedEntry lives until the end of this full expression, so
        // the view stays valid for the call.
        const std::string shown = FormatShortName(View(FlaggedEntry(c.name11, c.attributes, c.caseFlags)), c.noDot);
        EXPECT_EQ(shown, c.shown);
    }
    // Every byte a name may hold gives well-formed UTF-8, in either case.
    for (int b = 0x1A; b <= 0xFF; ++b) {
        for (uint8_t flags : {0x00, 0x18}) {
            // The byte sits at index 1, at index 8 (the first extension byte) and at index 10. The
            // first byte stays 'A', so the 0xE5 and 0x05 first-byte rules never apply here.
            const std::string name11 = std::string("A") + char(b) + "      " + char(b) + "J" + char(b);
            const std::string shown = FormatShortName(View(FlaggedEntry(name11, 0x20, flags)), false);
            EXPECT_TRUE(IsUtf8(shown)) << b;
        }
    }
}

TEST(FatDirectoryEntryTest, NameCharacterRules) {
    EXPECT_TRUE(IsValidShortNameChars(View(ShortEntry("\xE5" "ELETED TXT", 0, 0, 0))));
    // 0x05 stands for 0xE5 in the first byte only.
    EXPECT_TRUE(IsValidShortNameChars(View(ShortEntry("\x05MAS", 0, 0, 0))));
    // The same 0x05 at the second byte is refused.
    EXPECT_FALSE(IsValidShortNameChars(View(ShortEntry("X\x05MAS", 0, 0, 0))));
    EXPECT_TRUE(IsPlausibleDirEntry(View(ShortEntry("\x05MAS", 0x10, 9, 0)), true));
    // A blank as the first name byte is refused.
    EXPECT_FALSE(IsValidShortNameChars(View(ShortEntry(" LEADING", 0, 0, 0))));
    // Each of these thirteen bytes, placed third after "AB", must make the name invalid.
    for (char bad : std::string("\"*/:<>?\\|\x01\x19\xFF", 13))
        EXPECT_FALSE(IsValidShortNameChars(View(ShortEntry(std::string("AB") + bad, 0, 0, 0)))) << int(bad);
    EXPECT_TRUE(IsValidLongName("Summer holiday.jpg"));
    // The empty long name is refused, as is any long name holding one of the nine characters
    // below.
    EXPECT_FALSE(IsValidLongName(""));
    for (const char* bad : {"a?b", "a*b", "a|b", "a\\b", "a/b", "a:b", "a\"b", "a<b", "a>b"})
        EXPECT_FALSE(IsValidLongName(bad)) << bad;
}

// In strict mode a file needs both a cluster and a size, or neither; the non-strict mode accepts a
// cluster with size 0. A folder with a nonzero size passes only while its cluster fits the low
// word: 0x45 passes and 0x12345 does not. Dates follow the layout of the date lambda in the next
// test, so (45 << 9) | (13 << 5) | 1 is year field 45, month 13, day 1. Date 0 is accepted, but a
// real date with month 13 or day 0 is not.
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
    // The case name is printed on failure, since the table has several rows with the same entry.
    for (const Case& c : cases) EXPECT_EQ(IsPlausibleDirEntry(View(c.entry), c.strict), c.plausible) << c.what;
}

TEST(FatDirectoryEntryTest, DosTimesFailAsThePlatformDoes) {
    // Year minus 1980 goes in bits 9 to 15, the month in bits 5 to 8 and the day in bits 0 to 4.
    auto date = [](int y, int m, int d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); };
    // The seconds field holds two-second steps, so 58 s is stored as 29 and an odd second count
    // loses its last second.
    auto time = [](int h, int m, int s) { return uint16_t((h << 11) | (m << 5) | (s / 2)); };
    uint64_t ft = 0;
    ASSERT_TRUE(DosDateTimeToFileTime(date(1980, 1, 1), 0, ft));
    // The result is a count of 100 ns units; here 1980-01-01 midnight.
    EXPECT_EQ(ft, 119600064000000000ull);  // 1980-01-01 00:00:00
    ASSERT_TRUE(DosDateTimeToFileTime(date(2024, 2, 29), time(23, 59, 58), ft));
    // 23:59:58 is 23 × 3600 + 59 × 60 + 58 = 86398 seconds after midnight, added in 100 ns units.
    EXPECT_EQ(ft, (133536384000000000ull + 86398ull * 10000000ull));  // 2024-02-29 23:59:58
    struct Case {
        uint16_t d, t;
        // Each failing row names a day or time that does not exist: 29 February in 2023 and 2100,
        // 31 April, month 0 or 13, day 0, hour 24 and minute 60. A raw seconds field of 30 means
        // 60 seconds, and date 0 has month 0 and day 0.
        bool ok;
    } cases[] = {
        {date(2023, 2, 29), 0, false}, {date(2000, 2, 29), 0, true},  {date(2100, 2, 29), 0, false},
        {date(2024, 4, 31), 0, false}, {date(2024, 13, 1), 0, false}, {date(2024, 0, 1), 0, false},
        {date(2024, 1, 0), 0, false},  {date(2024, 1, 1), uint16_t(24 << 11), false},
        {date(2024, 1, 1), uint16_t(60 << 5), false}, {date(2024, 1, 1), 30, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        // v starts at 7 so a failing call can be seen to leave the output untouched.
        uint64_t v = 7;
        EXPECT_EQ(DosDateTimeToFileTime(c.d, c.t, v), c.ok) << c.d << " " << c.t;
        if (!c.ok) {
            EXPECT_EQ(v, 7u);
        }
    }
}

TEST(FatDirectoryEntryTest, LongNameSlotsBecomeUtf8) {
    std::string out;
    // Sequence 0x01 and 0x42 are each converted alone; the sequence byte does not change the text
    // taken.
    ASSERT_TRUE(LongNameSlotToAnsi(View(LongNameSlot(u"Summer holida", 0x01)), out));
    EXPECT_EQ(out, "Summer holida");
    // `out` is replaced, not appended to, since the second call yields only "y.jpg".
    ASSERT_TRUE(LongNameSlotToAnsi(View(LongNameSlot(u"y.jpg", 0x42)), out));
    EXPECT_EQ(out, "y.jpg");
    ASSERT_TRUE(LongNameSlotToAnsi(View(LongNameSlot(u"\u00C9t\u00E9 \U0001F600", 0x41)), out));
    // The output is UTF-8; the surrogate pair for U+1F600 becomes a single four-byte sequence.
    EXPECT_EQ(out, "\xC3\x89t\xC3\xA9 \xF0\x9F\x98\x80");
    ASSERT_TRUE(LongNameSlotToAnsi(View(LongNameSlot(std::u16string(1, char16_t(0xD800)) + u"x", 0x41)), out));
    EXPECT_EQ(out, "_x");  // a lone surrogate cannot be mapped
    // An empty view fails instead of giving an empty name.
    EXPECT_FALSE(LongNameSlotToAnsi(ByteView(), out));
}

// file1 and file2 sit at different clusters (9 and 12), because two live entries on one cluster
// reject a sector, as the check against "C" below shows.
TEST(FatDirectoryEntryTest, DirectorySectorKinds) {
    const auto file1 = ShortEntry("A       JPG", 0x20, 9, 100);
    const auto file2 = ShortEntry("B       JPG", 0x20, 12, 100);
    const auto garbage = std::vector<uint8_t>(32, 0x01);

    DirectorySectorInfo i = Classify({kDot, kDotDot, file1, file2});
    EXPECT_EQ(i.kind, DirectorySectorInfo::kFirstSector);
    // entryCount counts the two files and neither of the dot entries.
    EXPECT_EQ(i.entryCount, 2u);
    EXPECT_EQ(i.dotCluster, 7u);
    EXPECT_EQ(i.dotDotCluster, 0u);
    // largestCluster is the larger of the file clusters 9 and 12.
    EXPECT_EQ(i.largestCluster, 12u);

    // One implausible entry among valid ones rejects the whole sector.
    EXPECT_EQ(Classify({kDot, kDotDot, file1, garbage}).kind, DirectorySectorInfo::kNone);
    EXPECT_EQ(Classify({kDot, kDotDot}).kind, DirectorySectorInfo::kFirstSector);
    // Two live files sharing cluster 9 make the sector implausible.
    EXPECT_EQ(Classify({file1, ShortEntry("C       JPG", 0x20, 9, 100)}).kind, DirectorySectorInfo::kNone);
    // A deleted entry may share its cluster with a live one.
    EXPECT_EQ(Classify({file1, ShortEntry("\xE5       JPG", 0x20, 9, 100)}).kind, DirectorySectorInfo::kEntries);
    // The long-name slot is accepted but not counted, so entryCount stays 2 and, with no "."
    // entry, dotCluster stays 0.
    i = Classify({LongNameSlot(u"x.jpg", 0x41), file1, file2});
    EXPECT_EQ(i.kind, DirectorySectorInfo::kEntries);
    EXPECT_EQ(i.entryCount, 2u);
    EXPECT_EQ(i.dotCluster, 0u);
    // An all-zero sector, or a lone slot, is not a directory sector.
    EXPECT_EQ(Classify({}).kind, DirectorySectorInfo::kNone);
    EXPECT_EQ(Classify({LongNameSlot(u"x.jpg", 0x41)}).kind, DirectorySectorInfo::kNone);
    // "." only counts at index 0, ".." only at index 1.
    EXPECT_EQ(Classify({file1, kDot, kDotDot}).kind, DirectorySectorInfo::kEntries);
}

// The scan refuses a sector as a directory sector on its first entry before it walks the
// entries: every sector that ClassifyDirectorySector accepts must pass that quick test.
TEST(FatDirectoryEntryTest, EveryDirectorySectorPassesTheQuickTest) {
    const auto file = ShortEntry("A       JPG", 0x20, 9, 100);
    // `e` is taken by value, so each call changes a copy and `file` stays as built.
    auto with = [](std::vector<uint8_t> e, size_t off, uint8_t v) {
        e[off] = v;
        return e;
    };
    // ShortEntry writes `date` into all three date fields, so every date in the entry carries the
    // value under test.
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
        // The "." case needs ".." behind it. Every other case gets a file at cluster 20, so no
        // cluster clash decides the result.
        const std::vector<uint8_t> s = Sector({c.first, c.first == kDot ? kDotDot : second});
        DirectorySectorInfo info;
        EXPECT_EQ(ClassifyDirectorySector(View(s), info), c.accepted) << c.what;
        // The quick test gets only a pointer, and the two answers must agree for each hand-made
        // case.
        EXPECT_EQ(MayBeDirectorySector(s.data()), c.accepted) << c.what;
    }
    // Every directory sector of the images, and the first of each kind in each image with each
    // byte of its first entry in turn given every value.
    for (const char* image : {"fat12", "fat16", "fat32", "mbr", "reformatted"}) {
        SCOPED_TRACE(image);
        std::vector<uint8_t> bytes = LoadImage(image);
        size_t accepted = 0;
        // swept is indexed by info.kind, so each kind value used must be below 3.
        bool swept[3] = {};
        // Only whole 512-byte sectors are tried; a shorter tail is skipped.
        for (size_t off = 0; off + 512 <= bytes.size(); off += 512) {
            DirectorySectorInfo info;
            if (!ClassifyDirectorySector(ByteView(bytes.data() + off, 512), info)) continue;
            EXPECT_TRUE(MayBeDirectorySector(bytes.data() + off)) << off / 512;
            ++accepted;
            // Only the first accepted sector of each kind in each image is mutated. That is 32
            // bytes × 256 values of classification per swept sector.
            if (swept[info.kind]) continue;
            swept[info.kind] = true;
            for (size_t i = 0; i < fatdir::kEntryBytes; ++i) {
                const uint8_t kept = bytes[off + i];
                for (int v = 0; v < 256; ++v) {
                    bytes[off + i] = uint8_t(v);
                    const bool directory = ClassifyDirectorySector(ByteView(bytes.data() + off, 512), info);
                    // The check runs one way only: whenever the full classifier accepts, the quick
                    // test must too. The quick test may still pass sectors that the classifier
                    // rejects. ASSERT stops at the first failure instead of reporting thousands.
                    ASSERT_TRUE(!directory || MayBeDirectorySector(bytes.data() + off)) << i << " " << v;
                }
                // Putting the byte back keeps later bytes and later sectors measured against the
                // image as loaded.
                bytes[off + i] = kept;
            }
        }
        // Each fixture must hold more than ten directory sectors for the sweep to mean anything.
        EXPECT_GT(accepted, 10u);
        EXPECT_TRUE(swept[DirectorySectorInfo::kEntries] && swept[DirectorySectorInfo::kFirstSector]);
    }
}

TEST(FatDirectoryEntryTest, AnalysisDescendsAlongTheLargestFolderAndStops) {
    // Data area at sector 100, one sector per cluster. Cluster 7 holds "." (7), ".." (0) and
    // folder SUB at cluster 9; cluster 9 is an empty folder, its own largest cluster.
    std::vector<uint8_t> disk(512 * 120, 0);
    // With the data area at sector 100 and one sector per cluster, cluster N lies at sector 100 +
    // N − 2. So cluster 7 is sector 105 and cluster 9 is sector 107.
    const auto c7 = Sector({kDot, kDotDot, ShortEntry("SUB", 0x10, 9, 0), ShortEntry("A       JPG", 0x20, 8, 10)});
    const auto c9 = Sector({ShortEntry(".", 0x10, 9, 0), ShortEntry("..", 0x10, 7, 0)});
    std::copy(c7.begin(), c7.end(), disk.begin() + 105 * 512);
    std::copy(c9.begin(), c9.end(), disk.begin() + 107 * 512);
    MemoryImageDevice device(disk, 512);
    // The first sector comes from the caller's buffer, not the device, so readCalls counts only
    // the descent.
    std::vector<uint8_t> start = c7;
    DirectorySectorInfo info;
    ASSERT_TRUE(AnalyseDirectorySector(start.data(), 100, 1, &device, info));
    EXPECT_EQ(info.kind, DirectorySectorInfo::kFirstSector);
    // The result describes the folder the descent ended in (cluster 9), not the starting sector.
    EXPECT_EQ(info.dotCluster, 9u);
    EXPECT_EQ(info.largestCluster, 9u);
    EXPECT_EQ(info.largestIsFolder, 1u);
    EXPECT_EQ(device.readCalls, 1u);  // sector 107 once; seeing itself again ends the descent
}

TEST(FatDirectoryEntryTest, AnalysisGivesDeletedEntriesTheDotHighWord) {
    // The "." cluster 0x30007 has high word 3, and both files at 0x0040 have high word 0.
    std::vector<uint8_t> s = Sector({ShortEntry(".", 0x10, 0x30007, 0), kDotDot,
                                     ShortEntry("\xE5" "ELETED JPG", 0x20, 0x0040, 100),
                                     ShortEntry("LIVE    JPG", 0x20, 0x0040, 100)});
    DirectorySectorInfo info;
    // No device is given, and the call must succeed without reading.
    ASSERT_TRUE(AnalyseDirectorySector(s.data(), 0, 1, nullptr, info));
    EXPECT_EQ(info.dotHighWord, 3);
    // The analysis writes the high word 3 into the deleted third entry inside `s` itself. Reading
    // back offset 64 gives 0x30040.
    EXPECT_EQ(fatdir::Cluster(ByteView(s.data() + 64, 32)), 0x30040u);
    EXPECT_EQ(info.largestCluster, 0x30040u);
}
