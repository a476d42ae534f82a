#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Helpers on file names and extensions shared by the found-file model and the user interface.
// Names are UTF-8; a "character" is a code point.

// The category of a file by its extension.
enum FileCategoryCode : uint16_t {
    kCategoryPicture = 1022,
    kCategoryArchive = 1023,
    kCategoryMultimedia = 1024,
    kCategoryOffice = 1025,
    kCategoryUnnamed = 1026,  // a carved record before it is named
    kCategoryOther = 1027,
};

// The category of an extension given with its dot. The comparison is exact and case-sensitive:
// callers pass the extension in upper case (".JPG"). Anything unknown, or no text, is "other".
FileCategoryCode GetFileCategory(std::string_view extension);

// True for the image extensions the preview can show: ".JPG", ".JPEG", ".JPGE", ".BMP", ".ICO",
// ".PNG", ".GIF", ".WMF", ".EMF", all in upper or all in lower case (mixed case is refused);
// ".HEIC", ".HEIF", ".AVIF", ".WEBP", ".JXL" and ".CR3" in any case.
bool IsPreviewableImage(std::string_view extension);

// True for the exact, case-sensitive names of NTFS metadata files (and a few names that the
// systems create on every volume) that are never listed as found files.
bool IsNtfsSystemFileName(std::string_view name);

// The extension of a name without its dot: found after the last '.', when that dot is not the
// first character, the name is longer than two characters and the extension has at most four
// characters. True with the extension in `extension`; false (and `extension` untouched) else.
bool SplitExtension(std::string_view name, std::string& extension);

// The page number of a search-result folder named "Folder" followed by a number: the decimal
// value of the leading digits after the first six characters when the name begins with
// "FOLDER" in any case; 0 otherwise. The caller's text is not changed.
int ParseFolderNumber(std::string_view name);
