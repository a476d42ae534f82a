/*
 * Checks the extension and name helpers. GetFileCategory maps an upper-case dotted extension to
 * one of four category codes or to other, and IsPreviewableImage accepts the image extensions that
 * can be shown. IsNtfsSystemFileName matches NTFS metadata names, SplitExtension takes a short
 * extension off a file name, and ParseFolderNumber reads the number that follows "folder". The
 * four lists below are the full tables the first test walks, each expected to give its own code.
 */
#include "engine/model/FileTypeHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every extension of each category, in upper case with its dot.
const std::vector<std::string> kPictures = {
    ".3DS", ".3DM", ".ABR", ".ACB", ".ADO", ".ALBM", ".ANI", ".ARW", ".SRF", ".SR2", ".BLD", ".BMP", ".CUR", ".CRW",
    ".CAM", ".CAR", ".CR2", ".3RF", ".ARI", ".RAF", ".CSH", ".CTG", ".DCM", ".DCR", ".DNG", ".DP",  ".DPX", ".DSC",
    ".DWG", ".EPS", ".QXD", ".EMF", ".ERS", ".SHP", ".SHX", ".EXS", ".FH10", ".FH5", ".GIF", ".GP5", ".ICC", ".ICO",
    ".INDD", ".JNG", ".JPG", ".JPEG", ".PNG", ".LWS", ".PSD", ".RAW", ".TIFF", ".RW2", ".NEF", ".XV", ".WDP", ".WMF",
    ".X3F", ".PBM", ".PCT", ".PSB", ".PEF", ".PSP", ".PSF", ".PPM", ".MAX", ".CDR", ".MPO", ".MRW", ".ORF", ".TIF"};
const std::vector<std::string> kArchives = {".7Z",  ".A",   ".ACE", ".ARJ",  ".BKF", ".BZ2", ".CAB", ".DAR",
                                            ".DEB", ".DUMP", ".GZ", ".LZH",  ".LZO", ".PAR2", ".RAR", ".RPM",
                                            ".STU", ".TAR", ".VBM", ".WIM",  ".XZ",  ".ZIP"};
const std::vector<std::string> kMultimedia = {
    ".3G2", ".3GP", ".SC4", ".AEP", ".AIF", ".ALL", ".ALS", ".APE", ".ASF", ".ASL", ".AU",  ".AVI", ".CDA", ".CDD",
    ".CDL", ".CDT", ".CUE", ".DAD", ".DJV", ".DV",  ".FLAC", ".FLA", ".FLV", ".IDF", ".IDX", ".IFO", ".ISO", ".ITU",
    ".M2T", ".M2TS", ".M3U", ".MB", ".MFA", ".MID", ".MKV", ".MLV", ".MNG", ".MOV", ".MP3", ".MP4", ".RAM", ".MPG",
    ".WAV", ".WMA", ".MP",  ".OGG", ".OGM", ".OGV", ".PVP", ".WMV", ".SWF", ".SDR", ".TS",  ".TOD", ".SWC"};
const std::vector<std::string> kOffice = {
    ".AI",  ".CSV", ".CWK", ".DOC", ".DOCX", ".FB2", ".FP12", ".KMY", ".LYX", ".MDB", ".NJX",  ".ODG",
    ".ODP", ".ODS", ".ODT", ".ONE", ".PAGES", ".PAP", ".PPT", ".PPTX", ".PUB", ".PBB", ".QBW", ".QPW",
    ".RTF", ".SDA", ".SDC", ".SDD", ".SDW",  ".SLK", ".SAV", ".SNT", ".SXC", ".SXD", ".SXI",  ".SXW",
    ".TEX", ".TXT", ".VSD", ".WPD", ".WPS",  ".XLR", ".XLS", ".XLSX", ".WDB", ".WK4", ".WKS", ".PDF"};

TEST(GetFileCategoryTest, EveryListedExtensionHasItsCategory) {
    const std::pair<const std::vector<std::string>*, FileCategoryCode> lists[] = {
        {&kPictures, kCategoryPicture},
        {&kArchives, kCategoryArchive},
        {&kMultimedia, kCategoryMultimedia},
        {&kOffice, kCategoryOffice}};
    for (const auto& [list, code] : lists)
        for (const std::string& ext : *list) EXPECT_EQ(GetFileCategory(ext), code) << ext;
}

TEST(GetFileCategoryTest, ComparesExactlyAndCallsEverythingElseOther) {
    EXPECT_EQ(GetFileCategory(".ARI"), kCategoryPicture);  // also a multimedia extension; pictures come first
    // The match is exact and case-sensitive: lower or mixed case, a missing dot, a trailing space
    // or dot, or an extra letter all give kCategoryOther. An empty extension also gives
    // kCategoryOther, not kCategoryUnnamed.
    const char* others[] = {"", ".", ".jpg", ".Jpg", "JPG", ".JPG ", ".JPGX", ".EXE", ".HTM", ".ZIP.", "..ZIP"};
    for (const char* ext : others) EXPECT_EQ(GetFileCategory(ext), kCategoryOther) << ext;
    // The codes are the fixed numbers 1022 to 1027, in this order.
    EXPECT_EQ(kCategoryPicture, 1022);
    EXPECT_EQ(kCategoryArchive, 1023);
    EXPECT_EQ(kCategoryMultimedia, 1024);
    EXPECT_EQ(kCategoryOffice, 1025);
    EXPECT_EQ(kCategoryUnnamed, 1026);
    EXPECT_EQ(kCategoryOther, 1027);
}

// For the classic image types the case must be all upper or all lower, so .Jpg and .jPEG fail, and
// .JPGE is accepted alongside .JPEG. .TIF, .CUR and .PSD are pictures to GetFileCategory yet are
// not previewable.
TEST(IsPreviewableImageTest, AcceptsAllUpperOrAllLowerImageExtensions) {
    for (const char* ext : {".JPG", ".JPEG", ".JPGE", ".BMP", ".ICO", ".PNG", ".GIF", ".WMF", ".EMF", ".jpg", ".jpeg",
                            ".jpge", ".bmp", ".ico", ".png", ".gif", ".wmf", ".emf"})
        EXPECT_TRUE(IsPreviewableImage(ext)) << ext;
    for (const char* ext : {"", ".", ".Jpg", ".jPEG", ".TIF", ".tiff", "JPG", ".JPG.", ".CUR", ".PSD"})
        EXPECT_FALSE(IsPreviewableImage(ext)) << ext;
}

// The newer formats match in any case, .Heic and .WebP included, but the leading dot and the whole
// extension, with nothing after it, are still required.
TEST(IsPreviewableImageTest, AcceptsTodaysPhoneAndCameraPicturesInAnyCase) {
    for (const char* ext : {".HEIC", ".heic", ".Heic", ".HEIF", ".heif", ".AVIF", ".avif", ".WEBP", ".webp", ".WebP",
                            ".JXL", ".jxl", ".CR3", ".cr3", ".Cr3"})
        EXPECT_TRUE(IsPreviewableImage(ext)) << ext;
    for (const char* ext : {"HEIC", ".HEIC.", ".HEI", ".CR2x", ".webpx", ".jx"}) EXPECT_FALSE(IsPreviewableImage(ext)) << ext;
}

// Each name must match exactly, case included, so $mft passes and $MFT fails, while $Txflog,
// $objId and $usnJrnl:$max need their inner capitals. pagefile.sys and .fseventsd are on the list;
// hiberfil.sys is not.
TEST(IsNtfsSystemFileNameTest, MatchesTheMetadataNamesExactly) {
    for (const char* name : {"$rmmetadata", "$tops", "$repair", "$attrdef", "$badclus", "$badclus:$bad", "$bitmap",
                             "$boot", "$logfile", "$Txflog", "$mft", "$mftmirr", "$secure", "$upcase", "$volume",
                             "$extend", "$reparse", "$objId", "$usnjrnl", "$usnJrnl:$max", "$quota", "pagefile.sys",
                             ".fseventsd"})
        EXPECT_TRUE(IsNtfsSystemFileName(name)) << name;
    for (const char* name : {"$MFT", "$Mft", "$txflog", "$objid", "$usnjrnl:$max", "$mft ", "mft", "", "$",
                             "hiberfil.sys", "PAGEFILE.SYS"})
        EXPECT_FALSE(IsNtfsSystemFileName(name)) << name;
}

struct SplitCase {
    const char* name;
    bool found;
    const char* extension;
};

class SplitExtensionTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitExtensionTest, TakesAtMostFourCharactersAfterTheLastDot) {
    const SplitCase& c = GetParam();
    std::string extension = "unchanged";
    EXPECT_EQ(SplitExtension(c.name, extension), c.found);
    // When the result is false, the output string is left as it was.
    EXPECT_EQ(extension, c.found ? c.extension : "unchanged");
}

// The part after the last dot may have up to four characters, so .tiff1 and .jpeg2 fail. The cases
// also show that a name needs at least three characters ("a.b" passes, "a." fails) and that a dot
// in first place does not start an extension, as ".ab" shows. "dir.d/file" fails as well, with six
// characters after its last dot.
INSTANTIATE_TEST_SUITE_P(
    Names, SplitExtensionTest,
    ::testing::Values(SplitCase{"a.jpeg", true, "jpeg"}, SplitCase{"photo.jpg", true, "jpg"},
                      SplitCase{"IMG_0001.JPG", true, "JPG"}, SplitCase{"archive.tar.gz", true, "gz"},
                      SplitCase{"a.b", true, "b"}, SplitCase{"name.", true, ""},  // a dot at the end: empty extension
                      SplitCase{"photo.tiff1", false, ""}, SplitCase{"photo.jpeg2", false, ""},
                      SplitCase{".bashrc", false, ""}, SplitCase{".ab", false, ""}, SplitCase{"ab", false, ""},
                      SplitCase{"a.", false, ""}, SplitCase{".a", false, ""}, SplitCase{"", false, ""},
                      SplitCase{"noextension", false, ""}, SplitCase{"dir.d/file", false, ""},
                      // Characters, not bytes: a four-letter Cyrillic extension is eight bytes.
                      SplitCase{"\xD1\x84.\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE", true, "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE"},
                      SplitCase{"a.\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE\xD0\xBE", false, ""},
                      SplitCase{"\xC3\xA9.", false, ""}));  // three bytes but only two characters: too short

struct FolderCase {
    const char* name;
    int number;
};

class ParseFolderNumberTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ParseFolderNumberTest, ReadsTheNumberAfterFolderWithoutChangingTheName) {
    const std::string original = GetParam().name;
    std::string name = original;
    // The name is passed by non-const reference, and the check that follows shows it comes back
    // unchanged.
    EXPECT_EQ(ParseFolderNumber(name), GetParam().number);
    EXPECT_EQ(name, original);
}

// The "folder" prefix matches in any case but only at the start, so MYFOLDER3 gives 0. After the
// prefix, spaces and one sign are allowed, leading zeros are dropped, and reading stops at the
// first non-digit. A number beyond the int range is clamped to 2147483647 or -2147483648, and
// anything without digits gives 0.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseFolderNumberTest,
    ::testing::Values(FolderCase{"folder12", 12}, FolderCase{"Folder1", 1}, FolderCase{"FOLDER200", 200},
                      FolderCase{"FOLDERX", 0}, FolderCase{"MYFOLDER3", 0}, FolderCase{"FOLDER", 0},
                      FolderCase{"FOLDE", 0}, FolderCase{"", 0}, FolderCase{"Folder7abc", 7},
                      FolderCase{"Folder 42", 42}, FolderCase{"Folder-3", -3}, FolderCase{"Folder+5", 5},
                      FolderCase{"Folder007", 7}, FolderCase{"Found Files", 0},
                      FolderCase{"Folder99999999999999999999", 2147483647},
                      FolderCase{"Folder-99999999999999999999", -2147483647 - 1}));

}  // namespace
