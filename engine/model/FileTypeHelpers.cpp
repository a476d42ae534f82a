/*
 * Classifies files by name. GetFileCategory looks up an upper-cased, dot-prefixed extension in a
 * table that is built on the first call and then kept for the process. IsPreviewableImage and
 * IsNtfsSystemFileName test names against fixed lists. SplitExtension cuts a short extension off a
 * name, and ParseFolderNumber reads the page number of a "FOLDER" name in any case, using
 * LeadingNumber to read digits the way atoi does but held to the range of int.
 */
#include "engine/model/FileTypeHelpers.h"

#include <algorithm>
#include <iterator>
#include <climits>
#include <initializer_list>
#include <unordered_map>

#include "engine/model/Utf8Text.h"

namespace {

using CategoryMap = std::unordered_map<std::string_view, FileCategoryCode>;

void AddCategory(CategoryMap& map, FileCategoryCode code, std::initializer_list<std::string_view> extensions) {
    // emplace never replaces an existing key, so the category added first keeps a shared
    // extension.
    for (std::string_view ext : extensions) map.emplace(ext, code);  // an earlier list keeps the extension
}

// Built in the order pictures, archives, multimedia, office: ".ARI" stands in the picture and the
// multimedia list, and the picture list wins.
CategoryMap MakeCategoryMap() {
    CategoryMap map;
    AddCategory(map, kCategoryPicture,
                {".3DS",  ".3DM", ".ABR",  ".ACB",  ".ADO", ".ALBM", ".ANI", ".ARW", ".SRF", ".SR2", ".BLD", ".BMP",
                 ".CUR",  ".CRW", ".CAM",  ".CAR",  ".CR2", ".3RF",  ".ARI", ".RAF", ".CSH", ".CTG", ".DCM", ".DCR",
                 ".DNG",  ".DP",  ".DPX",  ".DSC",  ".DWG", ".EPS",  ".QXD", ".EMF", ".ERS", ".SHP", ".SHX", ".EXS",
                 ".FH10", ".FH5", ".GIF",  ".GP5",  ".ICC", ".ICO",  ".INDD", ".JNG", ".JPG", ".JPEG", ".PNG", ".LWS",
                 ".PSD",  ".RAW", ".TIFF", ".RW2",  ".NEF", ".XV",   ".WDP", ".WMF", ".X3F", ".PBM", ".PCT", ".PSB",
                 ".PEF",  ".PSP", ".PSF",  ".PPM",  ".MAX", ".CDR",  ".MPO", ".MRW", ".ORF", ".TIF"});
    AddCategory(map, kCategoryArchive,
                {".7Z", ".A", ".ACE", ".ARJ", ".BKF", ".BZ2", ".CAB", ".DAR", ".DEB", ".DUMP", ".GZ",
                 ".LZH", ".LZO", ".PAR2", ".RAR", ".RPM", ".STU", ".TAR", ".VBM", ".WIM", ".XZ", ".ZIP"});
    AddCategory(map, kCategoryMultimedia,
                {".3G2", ".3GP", ".SC4", ".AEP", ".AIF", ".ALL", ".ALS", ".APE",  ".ARI", ".ASF", ".ASL", ".AU",
                 ".AVI", ".CDA", ".CDD", ".CDL", ".CDT", ".CUE", ".DAD", ".DJV",  ".DV",  ".FLAC", ".FLA", ".FLV",
                 ".IDF", ".IDX", ".IFO", ".ISO", ".ITU", ".M2T", ".M2TS", ".M3U", ".MB",  ".MFA", ".MID", ".MKV",
                 ".MLV", ".MNG", ".MOV", ".MP3", ".MP4", ".RAM", ".MPG", ".WAV",  ".WMA", ".MP",  ".OGG", ".OGM",
                 ".OGV", ".PVP", ".WMV", ".SWF", ".SDR", ".TS",  ".TOD", ".SWC"});
    AddCategory(map, kCategoryOffice,
                {".AI",  ".CSV", ".CWK", ".DOC", ".DOCX", ".FB2", ".FP12", ".KMY", ".LYX",  ".MDB", ".NJX", ".ODG",
                 ".ODP", ".ODS", ".ODT", ".ONE", ".PAGES", ".PAP", ".PPT", ".PPTX", ".PUB", ".PBB", ".QBW", ".QPW",
                 ".RTF", ".SDA", ".SDC", ".SDD", ".SDW", ".SLK", ".SAV", ".SNT", ".SXC", ".SXD", ".SXI", ".SXW",
                 ".TEX", ".TXT", ".VSD", ".WPD", ".WPS", ".XLR", ".XLS", ".XLSX", ".WDB", ".WK4", ".WKS", ".PDF"});
    return map;
}

template <size_t N>
bool IsOneOf(const std::string_view (&list)[N], std::string_view text) {
    // The comparison is exact and case-sensitive; callers rely on this to choose which spellings
    // match.
    return std::find(std::begin(list), std::end(list), text) != std::end(list);
}

// ".JPGE" has always been on this list in place of ".JPEG"; both are accepted.
constexpr std::string_view kPreviewableImages[] = {
    ".JPG", ".JPEG", ".JPGE", ".BMP", ".ICO", ".PNG", ".GIF", ".WMF", ".EMF",
    ".jpg", ".jpeg", ".jpge", ".bmp", ".ico", ".png", ".gif", ".wmf", ".emf",
};

// The picture types of today's phones and cameras, matched in any case: volumes hold them as
// ".heic", ".HEIC" and ".Heic" alike.
constexpr std::string_view kNewerPreviewableImages[] = {".HEIC", ".HEIF", ".AVIF", ".WEBP", ".JXL", ".CR3"};

constexpr std::string_view kNtfsSystemNames[] = {
    "$rmmetadata", "$tops",    "$repair",  "$attrdef",     "$badclus", "$badclus:$bad", "$bitmap", "$boot",
    "$logfile",    "$Txflog",  "$mft",     "$mftmirr",     "$secure",  "$upcase",       "$volume", "$extend",
    "$reparse",    "$objId",   "$usnjrnl", "$usnJrnl:$max", "$quota",  "pagefile.sys",  ".fseventsd",
};

// The value of the leading decimal number of text as atoi reads it (blanks, then an optional
// sign, then digits), held to the range of int instead of overflowing.
int LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The value is clamped at INT_MAX+1, which lets the negative case reach INT_MIN and keeps
        // long digit strings from overflowing long long. "99999999999" gives INT_MAX and
        // "-99999999999" gives INT_MIN.
        value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) return static_cast<int>(-value);
    return static_cast<int>(std::min<long long>(value, INT_MAX));
}

}  // namespace

FileCategoryCode GetFileCategory(std::string_view extension) {
    // The keys are upper case with a leading dot, so ".jpg" or "JPG" gets kCategoryOther; callers
    // must pass the upper-cased form.
    static const CategoryMap categories = MakeCategoryMap();
    auto it = categories.find(extension);
    return it == categories.end() ? kCategoryOther : it->second;
}

bool IsPreviewableImage(std::string_view extension) {
    // The first list matches only all-upper or all-lower spellings, so ".Jpg" fails; the second
    // list is matched after upper-casing, so ".Heic" passes as ".HEIC".
    return IsOneOf(kPreviewableImages, extension) || IsOneOf(kNewerPreviewableImages, AsciiUpperCopy(extension));
}

// Matching is exact, so "$MFT" does not count while "$mft" does.
bool IsNtfsSystemFileName(std::string_view name) { return IsOneOf(kNtfsSystemNames, name); }

bool SplitExtension(std::string_view name, std::string& extension) {
    // Names of one or two characters never yield an extension. Lengths are counted in UTF-8
    // characters, not bytes.
    if (Utf8CharCount(name) <= 2) return false;
    const size_t dot = name.rfind('.');
    // A leading dot alone, as in ".bashrc", is not an extension; the output is left untouched on
    // false.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    // The extension excludes the dot and must be at most four characters: "photo.jpeg" gives
    // "jpeg", "page.html5" gives false, and "ab." gives true with an empty extension.
    if (Utf8CharCount(ext) >= 5) return false;
    extension.assign(ext);
    return true;
}

int ParseFolderNumber(std::string_view name) {
    const std::string upper = AsciiUpperCopy(name);
    constexpr std::string_view kPrefix = "FOLDER";
    // A name shorter than the prefix compares unequal and returns 0, as does any name not starting
    // with FOLDER.
    if (upper.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
    // For example, "folder12" gives 12, "FOLDER" or "FOLDERX" gives 0, and "Folder-3" gives -3;
    // callers treat values of 0 or below as no page.
    return LeadingNumber(std::string_view(upper).substr(kPrefix.size()));
}
