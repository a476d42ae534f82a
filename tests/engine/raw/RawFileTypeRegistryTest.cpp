/*
 * Tests the raw file-type registry: the name and caption tables indexed by type id, the list of
 * ids built once, ClassifyExtension, and the two case-insensitive maps keyed by type name and by
 * image extension. ClassifyExtension both returns a type id and adds to the photo counters held by
 * the CDataBase singleton. Those counters outlive each test, so every test that checks them zeroes
 * them before or after. Registration is also global: RawTypesRegistered and RawTypeIdMap are
 * shared, and the tests expect ClassifyExtension to fill the map again after UnregisterRawTypes
 * has emptied it.
 */
#include "engine/raw/RawFileTypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "disk/CDataBase.h"

namespace {

// One expected table row. The id indexes RawTypeNameTable and RawTypeCaptionTable directly.
struct TypeRow {
    uint16_t id;
    const char* name;
    const char* caption;
};

// Every type as the carved-files tree names it: id, name, folder caption.
const TypeRow kTypeRows[] = {
        {0, "Raw", "Raw"},
        {1, "3GP", "3GP (3GP Video File)"},
        {2, "ADP", "ADP"},
        {3, "ANI", "ANI"},
        {4, "AI", "AI"},
        {5, "ASF", "ASF (Advanced Streaming Format)"},
        {6, "AU", "AU (Sun/NeXT audio data)"},
        {7, "AVI", "AVI (Advanced Streaming Format)"},
        {8, "BMP", "BMP (bitmap image)"},
        {9, "CAB", "CAB (Microsoft Cabinet archive)"},
        {10, "CDR", "CDR (CorelDRAW File"},
        {11, "CHM", "CHM (MS Windows HtmlHelp Data)"},
        {12, "CLK", "CLK"},
        {13, "CMX", "CMX"},
        {14, "CPT", "CPT"},
        {15, "CRW", "CRW (Canon Raw picture)"},
        {16, "CSL", "CSL"},
        {17, "CUR", "CUR (Cursor FIle)"},
        {18, "DBX", "DBX (Outlook Express)"},
        {19, "DOC", "DOC (Microsoft Office Document)"},
        {20, "DWG", "DWG (AutoCAD)"},
        {21, "DXF", "DXF (Drawing Interchange File)"},
        {22, "EMF", "EMF (Windows Enhanced MetaFile)"},
        {23, "EPS", "EPS (Encapsulated Post Script File)"},
        {24, "FLV", "FLV (Macromedia)"},
        {25, "GIF", "GIF (Graphic Interchange Format)"},
        {26, "GZ", "GZ (gzip compressed data)"},
        {27, "HTML", "HTML (HyperText Mark-up Language File)"},
        {28, "ICO", "ICO (Windows Icon)"},
        {29, "JPG", "JPG (JPG picture)"},
        {30, "JPG", "JPG (JPG photo)"},
        {31, "LZH", "LZH (lzh&LArc archive)"},
        {32, "MAX", "MAX (PaperPort)"},
        {33, "MID", "MID (Musical Instrument Digital Interface)"},
        {34, "MDB", "MDB (Access Data Base)"},
        {35, "MNY", "MNY"},
        {36, "MOF", "MOF"},
        {37, "MOV", "MOV (QuickTime Video)"},
        {38, "MP3", "MP3 (MP3 audio)"},
        {39, "MP4", "MP4 (MPEG-4 File)"},
        {40, "OGG", "OGG (OGG audio)"},
        {41, "MPP", "MPP"},
        {42, "OLE", "OLE"},
        {43, "ONE", "ONE (Microsoft OneNote)"},
        {44, "PDF", "PDF (Portable Document Format)"},
        {45, "PNG", "PNG (Portable Multiple-Image Network Graphics)"},
        {46, "PPT", "PPT (Microsoft Office Powerpoint)"},
        {47, "PUB", "PUB (Microsoft Office Publisher File)"},
        {48, "PSD", "PSD (Adobe Photoshop Image)"},
        {49, "PSP", "PSP (Paint Shop Pro Image File)"},
        {50, "PST", "PST (Outlook File)"},
        {51, "QPW", "QPW"},
        {52, "RAR", "RAR (Rar archive)"},
        {53, "RIFF", "RIFF (RIFF audio&video)"},
        {54, "RTF", "RTF (Text files with header)"},
        {55, "SHW", "SHW"},
        {56, "SWF", "SWF (Macromedia Flash)"},
        {57, "TAR", "TAR (tar archive)"},
        {58, "TIF", "TIF (Tag Image File Format)"},
        {59, "VSD", "VSD (Microsoft Office Visio)"},
        {60, "WAV", "WAV (Wave Audio Files)"},
        {61, "WPD", "WPD (OpenCanvas\xEF\xBC\x89"},
        {62, "WPG", "WPG"},
        {63, "WMF", "WMF (Microsoft Windows Metafile)"},
        {64, "XLS", "XLS (Microsoft Office Excel)"},
        {65, "ZIP", "ZIP (zip archive )"},
        {66, "XLSX", "XLSX (Microsoft Office Excel 2007)"},
        {67, "PPTX", "PPTX (Microsoft Office Powerpoint 2007)"},
        {68, "VSD", "VSD (Microsoft Office Visio)"},
        {69, "PAGES", "PAGES (Apple Office)"},
        {70, "NUMBERS", "NUMBERS (Apple Office)"},
        {71, "KEY", "KEY (Apple Office)"},
        {72, "WMV", "WMV (Windows Media Video)"},
        {73, "WMA", "WMA (Windows Media Audio)"},
        {74, "MKV", "MKV (Matroska Media)"},
        {75, "ARW", "ARW (SONY Raw picture)"},
        {76, "CR2", "CR2 (Canon Raw picture)"},
        {77, "NEF", "NEF (Nikon Raw picture)"},
        {78, "RAF", "RAF (fuji Raw picture)"},
        {79, "DNG", "DNG (Digital Negative)"},
        {80, "DNG", "DNG (Digital Negative)"},
        {81, "PEF", "PEF (PENTAX Raw picture)"},
        {82, "DAT", "DAT (IE History, Glavna Knjiga account data)"},
        {83, "IND", "IND"},
        {84, "DOCX", "DOCX (Microsoft Office Document 2007)"},
        {85, "HEIC", "HEIC (HEIC picture)"},
        {86, "HEIF", "HEIF (HEIF picture)"},
        {87, "AVIF", "AVIF (AVIF picture)"},
        {88, "CR3", "CR3 (Canon Raw picture)"},
        {89, "JXL", "JXL (JPEG XL picture)"},
        {90, "WEBP", "WEBP (WebP picture)"},
};

// Names and captions are compared byte for byte with EXPECT_STREQ, so any change to a caption's
// text must be made in kTypeRows too. The size check first guarantees that no id goes unchecked.
TEST(RawTypeTablesTest, EveryIdHasItsNameAndCaption) {
    ASSERT_EQ(std::size(kTypeRows), size_t{kRawTypeCount});
    for (const TypeRow& row : kTypeRows) {
        SCOPED_TRACE(row.id);
        EXPECT_STREQ(RawTypeNameTable[row.id], row.name);
        EXPECT_STREQ(RawTypeCaptionTable[row.id], row.caption);
    }
}

// strnlen is bounded by the slot size, so a result below the slot proves a terminator lies inside
// the slot. The loop includes kMaxRawTypeId itself and also id 0, whose caption must not be empty
// either.
TEST(RawTypeTablesTest, EveryTextFitsItsSlotAndNoCaptionOfARealTypeIsEmpty) {
    for (uint16_t id = 0; id <= kMaxRawTypeId; ++id) {
        SCOPED_TRACE(id);
        EXPECT_LT(strnlen(RawTypeNameTable[id], kRawTypeNameSlot), kRawTypeNameSlot);
        EXPECT_LT(strnlen(RawTypeCaptionTable[id], kRawTypeCaptionSlot), kRawTypeCaptionSlot);
        EXPECT_NE(RawTypeCaptionTable[id][0], '\0');
    }
}

// The last three bytes are the UTF-8 form the test name refers to. They must stay three bytes of
// UTF-8, not a single byte of another code page.
TEST(RawTypeTablesTest, TheOpenCanvasCaptionEndsInAFullWidthParenthesisInUtf8) {
    EXPECT_EQ(std::string(RawTypeCaptionTable[61]), std::string("WPD (OpenCanvas") + "\xEF\xBC\x89");
}

// Id 0 ("Raw") is left out of the list, so it holds exactly 90 ids in ascending order.
TEST(RawTypeIdListTest, HoldsIdsOneToNinetyInOrderAndIsBuiltOnce) {
    std::vector<uint32_t> expected;
    for (uint32_t id = 1; id <= 90; ++id) expected.push_back(id);
    EXPECT_EQ(BuildTypeIdList(), expected);

    // Each thread writes only its own slot, so the threads never race on the array. Equal
    // addresses afterwards show that all callers share one list instance.
    const std::vector<uint32_t>* seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) threads[i] = std::thread([&seen, i] { seen[i] = &GetRawTypeIdList(); });
    for (auto& t : threads) t.join();
    for (auto* list : seen) EXPECT_EQ(list, &GetRawTypeIdList());
    EXPECT_EQ(GetRawTypeIdList(), expected);
}

// ---------------------------------------------------------------------------------------------

struct Counters {
    // One field per CDataBase counter, in the order ReadCounters fills them.
    uint64_t photos, png, jpg, gif, bmp, cameraRaw;
    bool operator==(const Counters& o) const {
        return photos == o.photos && png == o.png && jpg == o.jpg && gif == o.gif && bmp == o.bmp &&
               cameraRaw == o.cameraRaw;
    }
};

std::ostream& operator<<(std::ostream& os, const Counters& c) {
    return os << "{photos " << c.photos << ", png " << c.png << ", jpg " << c.jpg << ", gif " << c.gif << ", bmp "
              << c.bmp << ", raw " << c.cameraRaw << "}";
}

Counters ReadCounters() {
    CDataBase* db = CDataBase::GetInstance();
    return {db->m_nFoundPhotos, db->m_nFoundPng, db->m_nFoundJpg, db->m_nFoundGif, db->m_nFoundBmp,
            db->m_nFoundCameraRaw};
}

// Resets only the six counters these tests read; other CDataBase state is left alone.
void ZeroCounters() {
    CDataBase* db = CDataBase::GetInstance();
    db->m_nFoundPhotos = 0;
    db->m_nFoundPng = 0;
    db->m_nFoundJpg = 0;
    db->m_nFoundGif = 0;
    db->m_nFoundBmp = 0;
    db->m_nFoundCameraRaw = 0;
}

struct ClassifyCase {
    const char* extension;
    uint16_t id;
    Counters counted;  // what one classification adds
};

// Counters are zeroed on both sides, so a case never inherits counts from earlier tests and leaves
// none behind.
class ClassifyExtensionTest : public ::testing::TestWithParam<ClassifyCase> {
protected:
    void SetUp() override { ZeroCounters(); }
    void TearDown() override { ZeroCounters(); }
};

// The second call must add the same amount again. For "png", the counters go from {1,1,0,0,0,0}
// after the first call to {2,2,0,0,0,0} after the second, so the counting is additive and never a
// one-time flag.
TEST_P(ClassifyExtensionTest, ReturnsTheFirstIdOfTheNameAndCountsByExtension) {
    const ClassifyCase& c = GetParam();
    EXPECT_EQ(ClassifyExtension(c.extension), c.id);
    EXPECT_EQ(ReadCounters(), c.counted);
    EXPECT_EQ(ClassifyExtension(c.extension), c.id);
    const Counters twice{c.counted.photos * 2, c.counted.png * 2, c.counted.jpg * 2,
                         c.counted.gif * 2,    c.counted.bmp * 2, c.counted.cameraRaw * 2};
    EXPECT_EQ(ReadCounters(), twice);
}

// Every counted picture adds to photos, and at most one of the specific counters is added as well.
constexpr Counters kNone{0, 0, 0, 0, 0, 0};
constexpr Counters kPicture{1, 0, 0, 0, 0, 0};
constexpr Counters kPng{1, 1, 0, 0, 0, 0};
constexpr Counters kJpg{1, 0, 1, 0, 0, 0};
constexpr Counters kGif{1, 0, 0, 1, 0, 0};
constexpr Counters kBmp{1, 0, 0, 0, 1, 0};
constexpr Counters kRaw{1, 0, 0, 0, 0, 1};

// Counting depends on the extension, not on the id found. "FH10" and "x3f" return 0 yet still
// count, while "html" returns 27 without counting. "vsd" returns 59, not 68, because the first id
// of a duplicated name wins. The empty string and a non-ASCII extension both give 0 and count
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Extensions, ClassifyExtensionTest,
    ::testing::Values(
        // Case never matters; the first id of a duplicated name wins.
        ClassifyCase{"JPG", 29, kJpg}, ClassifyCase{"jpg", 29, kJpg}, ClassifyCase{"Jpg", 29, kJpg},
        ClassifyCase{"vsd", 59, kNone}, ClassifyCase{"dng", 79, kRaw}, ClassifyCase{"PNG", 45, kPng},
        ClassifyCase{"gif", 25, kGif}, ClassifyCase{"bmp", 8, kBmp},
        // Counting is by extension, independent of the lookup.
        ClassifyCase{"tif", 58, kPicture}, ClassifyCase{"psd", 48, kPicture}, ClassifyCase{"ico", 28, kPicture},
        ClassifyCase{"FH10", 0, kPicture}, ClassifyCase{"xv", 0, kPicture}, ClassifyCase{"dwg", 20, kPicture},
        ClassifyCase{"cr2", 76, kRaw}, ClassifyCase{"arw", 75, kRaw}, ClassifyCase{"nef", 77, kRaw},
        ClassifyCase{"raf", 78, kRaw}, ClassifyCase{"pef", 81, kRaw}, ClassifyCase{"crw", 15, kRaw},
        ClassifyCase{"x3f", 0, kRaw}, ClassifyCase{"3fr", 0, kRaw}, ClassifyCase{"ari", 0, kRaw},
        ClassifyCase{"jpeg", 0, kNone}, ClassifyCase{"tiff", 0, kNone}, ClassifyCase{"xyz", 0, kNone},
        ClassifyCase{"htm", 0, kNone}, ClassifyCase{"html", 27, kNone}, ClassifyCase{"docx", 84, kNone},
        ClassifyCase{"xlsx", 66, kNone}, ClassifyCase{"pptx", 67, kNone}, ClassifyCase{"3gp", 1, kNone},
        // Today's phone and camera pictures.
        ClassifyCase{"heic", 85, kPicture}, ClassifyCase{"HEIF", 86, kPicture}, ClassifyCase{"avif", 87, kPicture},
        ClassifyCase{"cr3", 88, kRaw}, ClassifyCase{"jxl", 89, kPicture}, ClassifyCase{"webp", 90, kPicture},
        ClassifyCase{"avi", 7, kNone}, ClassifyCase{"wav", 60, kNone},
        ClassifyCase{"riff", 53, kNone}, ClassifyCase{"gz", 26, kNone}, ClassifyCase{"ind", 83, kNone},
        ClassifyCase{"", 0, kNone}, ClassifyCase{"\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE", 0, kNone}));

// Only names of up to four characters are tried. Ids 30, 68 and 80 are second copies of JPG, VSD
// and DNG, and PAGES (69) and NUMBERS (70) are longer names, so none of these five ids can be
// reached by this loop.
TEST(ClassifyExtensionIdsTest, NoExtensionEverReturnsASecondIdOfADuplicatedNameOrALongName) {
    std::set<uint16_t> reached;
    for (uint16_t id = 0; id <= kMaxRawTypeId; ++id) {
        std::string name = RawTypeNameTable[id];
        if (name.size() <= 4) reached.insert(ClassifyExtension(name));
    }
    // The loop's own calls, such as "JPG" and "BMP", added to the counters, so they are cleared
    // before later tests read them.
    ZeroCounters();
    for (uint16_t never : {30, 68, 69, 70, 80}) EXPECT_EQ(reached.count(never), 0u) << never;
    EXPECT_EQ(ClassifyExtension("PAGES"), 69);  // a five-character key still exists
    EXPECT_EQ(ClassifyExtension("NUMBE"), 70);  // "NUMBERS" is keyed by its first five characters
    EXPECT_EQ(ClassifyExtension("NUMBERS"), 70);
}

// 90 names for ids 1 to 90, minus the repeats of JPG, VSD and DNG, gives 87 keys.
TEST(ClassifyExtensionIdsTest, TheMapIsFilledAgainAfterItWasEmptied) {
    RegisterRawTypes();
    EXPECT_EQ(RawTypesRegistered.load(), 1);
    EXPECT_EQ(RawTypeIdMap().Size(), 87u);  // 90 names, three of them repeats

    UnregisterRawTypes();
    EXPECT_EQ(RawTypesRegistered.load(), 0);
    EXPECT_EQ(RawTypeIdMap().Size(), 0u);

    // The first call after emptying registers the types again, which sets the flag back to 1.
    EXPECT_EQ(ClassifyExtension("jpg"), 29);
    EXPECT_EQ(ClassifyExtension("mkv"), 74);
    EXPECT_EQ(RawTypesRegistered.load(), 1);
    ZeroCounters();
}

// The map is emptied first, so all three threads may race on re-registration as well as on
// counting. With 2000 calls per thread, both photos and png must reach 6000, which shows that no
// increment is lost. Each thread writes only its own allFound entry.
TEST(ClassifyExtensionIdsTest, ClassifyingFromSeveralThreadsCountsEveryFile) {
    ZeroCounters();
    UnregisterRawTypes();
    constexpr int kPerThread = 2000;
    std::thread threads[3];
    bool allFound[3] = {true, true, true};
    for (int i = 0; i < 3; ++i) {
        threads[i] = std::thread([i, &allFound] {
            for (int n = 0; n < kPerThread; ++n) allFound[i] = allFound[i] && ClassifyExtension("png") == 45;
        });
    }
    for (auto& t : threads) t.join();
    for (bool found : allFound) EXPECT_TRUE(found);
    EXPECT_EQ(ReadCounters(), (Counters{3 * kPerThread, 3 * kPerThread, 0, 0, 0, 0}));
    ZeroCounters();
}

// ---------------------------------------------------------------------------------------------

TEST(TypeNameMapTest, KeysAreTheFirstFiveCharactersWithoutRegardToCase) {
    // A key is the name in upper case, cut to its first five characters. The UTF-8 case below has
    // six two-byte letters and keeps five of them, ten bytes, so a letter is never split.
    EXPECT_EQ(TypeNameMap::MakeKey("jpg"), "JPG");
    EXPECT_EQ(TypeNameMap::MakeKey("Numbers"), "NUMBE");
    EXPECT_EQ(TypeNameMap::MakeKey(""), "");
    // Characters, not bytes: five two-byte letters stay whole.
    EXPECT_EQ(TypeNameMap::MakeKey("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");

    // Insert refuses a key that is already present in any case and keeps the first value: 6, not
    // 18. Find and Contains compare whole keys, so the prefix "ep" and the longer "epsx" both
    // miss.
    TypeNameMap map;
    EXPECT_TRUE(map.Insert("eps", 6));
    EXPECT_FALSE(map.Insert("EPS", 18));
    uint16_t value = 0;
    EXPECT_TRUE(map.Find("Eps", value));
    EXPECT_EQ(value, 6);
    EXPECT_FALSE(map.Contains("ep"));
    EXPECT_FALSE(map.Contains("epsx"));
}

// Building twice still leaves 32 entries, so a second build adds no duplicates.
TEST(ImageExtensionMapTest, HoldsTheThirtyTwoImageExtensionsWithTheirFirstPositions) {
    BuildImageExtensionMap();
    BuildImageExtensionMap();
    EXPECT_EQ(ImageExtensionMap().Size(), 32u);

    // The positions are not contiguous (18, 23 and 26 are absent), so a value cannot serve as an
    // index into the map's 32 entries.
    const std::pair<const char*, uint16_t> expected[] = {
        {"psd", 0},  {"bmp", 1},  {"cda", 2},   {"crw", 3},  {"cdr", 4},  {"cdd", 5},  {"eps", 6},
        {"emf", 7},  {"gif", 8},  {"shp", 9},   {"shx", 10}, {"jpg", 11}, {"jpeg", 12}, {"lws", 13},
        {"psp", 14}, {"max", 15}, {"png", 16},  {"ppm", 17}, {"qxd", 19}, {"raf", 20}, {"dng", 21},
        {"x3f", 22}, {"nef", 24}, {"cr2", 25},  {"3rf", 27}, {"ari", 28}, {"heic", 29}, {"heif", 30},
        {"avif", 31}, {"cr3", 32}, {"jxl", 33}, {"webp", 34},
    };
    for (const auto& [ext, position] : expected) {
        // Starting from 0xFFFF means that a Find reporting success without writing a value fails
        // the position check.
        uint16_t value = 0xFFFF;
        EXPECT_TRUE(ImageExtensionMap().Find(ext, value)) << ext;
        EXPECT_EQ(value, position) << ext;
    }
    // Lookups ignore case; "EPS" finds the entry stored for "eps".
    uint16_t eps = 0;
    EXPECT_TRUE(ImageExtensionMap().Find("EPS", eps));
    EXPECT_EQ(eps, 6);
    EXPECT_TRUE(ImageExtensionMap().Contains("JPEG"));
    // "jpeg" is present but "tiff" is not, and neither a prefix such as "jp" nor the empty string
    // matches any entry.
    for (const char* absent : {"arw", "srf", "sr2", "tiff", "wmf", "tif", "jp", ""})
        EXPECT_FALSE(ImageExtensionMap().Contains(absent)) << absent;
}

}  // namespace
