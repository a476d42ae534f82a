/*
 * Holds the per-id name and caption tables and two locked name maps built from them. The type-name
 * map is filled lazily. ClassifyExtension turns an extension into an upper-case key of at most
 * five characters and bumps the CDataBase found-file counters by that key. Then, under the
 * registration lock, it registers the names if the flag shows an empty map and looks the key up.
 * RegisterRawTypes and UnregisterRawTypes change the map and the flag under that same lock, so the
 * two change together.
 */
#include "engine/raw/RawFileTypeRegistry.h"

#include <algorithm>
#include <iterator>

#include "disk/CDataBase.h"
#include "engine/model/Utf8Text.h"

// Registration inserts these in id order and keeps the first value of a key, so "JPG", "VSD" and
// "DNG" map to 29, 59 and 79; id 0 is never inserted. Keys are cut to five characters, so
// "NUMBERS" is stored as "NUMBE".
const char RawTypeNameTable[kRawTypeCount][kRawTypeNameSlot] = {
    "Raw",  "3GP",  "ADP",  "ANI",   "AI",      "ASF",  "AU",   "AVI",  "BMP",  "CAB",   //  0.. 9
    "CDR",  "CHM",  "CLK",  "CMX",   "CPT",     "CRW",  "CSL",  "CUR",  "DBX",  "DOC",   // 10..19
    "DWG",  "DXF",  "EMF",  "EPS",   "FLV",     "GIF",  "GZ",   "HTML", "ICO",  "JPG",   // 20..29
    "JPG",  "LZH",  "MAX",  "MID",   "MDB",     "MNY",  "MOF",  "MOV",  "MP3",  "MP4",   // 30..39
    "OGG",  "MPP",  "OLE",  "ONE",   "PDF",     "PNG",  "PPT",  "PUB",  "PSD",  "PSP",   // 40..49
    "PST",  "QPW",  "RAR",  "RIFF",  "RTF",     "SHW",  "SWF",  "TAR",  "TIF",  "VSD",   // 50..59
    "WAV",  "WPD",  "WPG",  "WMF",   "XLS",     "ZIP",  "XLSX", "PPTX", "VSD",  "PAGES", // 60..69
    "NUMBERS", "KEY", "WMV", "WMA",  "MKV",     "ARW",  "CR2",  "NEF",  "RAF",  "DNG",   // 70..79
    "DNG",  "PEF",  "DAT",  "IND",   "DOCX",    "HEIC", "HEIF", "AVIF", "CR3",  "JXL",   // 80..89
    "WEBP",                                                                              // 90
};

// Each row is a fixed 90-byte array with its NUL, so a literal longer than 89 bytes does not
// compile.
const char RawTypeCaptionTable[kRawTypeCount][kRawTypeCaptionSlot] = {
    "Raw",
    "3GP (3GP Video File)",
    "ADP",
    "ANI",
    "AI",
    "ASF (Advanced Streaming Format)",
    "AU (Sun/NeXT audio data)",
    "AVI (Advanced Streaming Format)",
    "BMP (bitmap image)",
    "CAB (Microsoft Cabinet archive)",
    "CDR (CorelDRAW File",  // 10; the closing parenthesis has always been missing
    "CHM (MS Windows HtmlHelp Data)",
    "CLK",
    "CMX",
    "CPT",
    "CRW (Canon Raw picture)",
    "CSL",
    "CUR (Cursor FIle)",
    "DBX (Outlook Express)",
    "DOC (Microsoft Office Document)",
    "DWG (AutoCAD)",  // 20
    "DXF (Drawing Interchange File)",
    "EMF (Windows Enhanced MetaFile)",
    "EPS (Encapsulated Post Script File)",
    "FLV (Macromedia)",
    "GIF (Graphic Interchange Format)",
    "GZ (gzip compressed data)",
    "HTML (HyperText Mark-up Language File)",
    "ICO (Windows Icon)",
    "JPG (JPG picture)",
    "JPG (JPG photo)",  // 30
    "LZH (lzh&LArc archive)",
    "MAX (PaperPort)",
    "MID (Musical Instrument Digital Interface)",
    "MDB (Access Data Base)",
    "MNY",
    "MOF",
    "MOV (QuickTime Video)",
    "MP3 (MP3 audio)",
    "MP4 (MPEG-4 File)",
    "OGG (OGG audio)",  // 40
    "MPP",
    "OLE",
    "ONE (Microsoft OneNote)",
    "PDF (Portable Document Format)",
    "PNG (Portable Multiple-Image Network Graphics)",
    "PPT (Microsoft Office Powerpoint)",
    "PUB (Microsoft Office Publisher File)",
    "PSD (Adobe Photoshop Image)",
    "PSP (Paint Shop Pro Image File)",
    "PST (Outlook File)",  // 50
    "QPW",
    "RAR (Rar archive)",
    "RIFF (RIFF audio&video)",
    "RTF (Text files with header)",
    "SHW",
    "SWF (Macromedia Flash)",
    "TAR (tar archive)",
    "TIF (Tag Image File Format)",
    "VSD (Microsoft Office Visio)",
    "WAV (Wave Audio Files)",  // 60
    // Ends in a full-width right parenthesis (U+FF09), first written in a Chinese code page.
    "WPD (OpenCanvas\xEF\xBC\x89",
    "WPG",
    "WMF (Microsoft Windows Metafile)",
    "XLS (Microsoft Office Excel)",
    "ZIP (zip archive )",
    "XLSX (Microsoft Office Excel 2007)",
    "PPTX (Microsoft Office Powerpoint 2007)",
    "VSD (Microsoft Office Visio)",
    "PAGES (Apple Office)",
    "NUMBERS (Apple Office)",  // 70
    "KEY (Apple Office)",
    "WMV (Windows Media Video)",
    "WMA (Windows Media Audio)",
    "MKV (Matroska Media)",
    "ARW (SONY Raw picture)",
    "CR2 (Canon Raw picture)",
    "NEF (Nikon Raw picture)",
    "RAF (fuji Raw picture)",
    "DNG (Digital Negative)",
    "DNG (Digital Negative)",  // 80
    "PEF (PENTAX Raw picture)",
    "DAT (IE History, Glavna Knjiga account data)",
    "IND",
    "DOCX (Microsoft Office Document 2007)",
    "HEIC (HEIC picture)",  // 85
    "HEIF (HEIF picture)",
    "AVIF (AVIF picture)",
    "CR3 (Canon Raw picture)",
    "JXL (JPEG XL picture)",
    "WEBP (WebP picture)",  // 90
};

// ---------------------------------------------------------------------------------------------
// TypeNameMap

std::string TypeNameMap::MakeKey(std::string_view text) { return AsciiUpperCopy(Utf8Prefix(text, kKeyChars)); }

bool TypeNameMap::Insert(std::string_view name, uint16_t value) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // emplace leaves an existing key alone and reports false; during registration, id 30's "JPG"
    // meets the key of id 29 and is dropped.
    return m_Map.emplace(MakeKey(name), value).second;
}

bool TypeNameMap::Find(std::string_view text, uint16_t& value) const {
    // The key is made before the lock is taken, so only the lookup runs under it; on a miss
    // `value` is left untouched.
    const std::string key = MakeKey(text);
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_Map.find(key);
    if (it == m_Map.end()) return false;
    value = it->second;
    return true;
}

bool TypeNameMap::Contains(std::string_view text) const {
    uint16_t ignored = 0;
    return Find(text, ignored);
}

void TypeNameMap::Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Map.clear();
}

size_t TypeNameMap::Size() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Counts distinct keys: after registration the 90 names give 87, since three names repeat.
    return m_Map.size();
}

// ---------------------------------------------------------------------------------------------
// Type-name map and classification

std::atomic<int> RawTypesRegistered{0};

namespace {

// Serialises filling and emptying the type-name map together with its flag.
std::mutex& RegistrationLock() {
    // A function-local static, so the mutex exists before the first thread that locks it.
    static std::mutex lock;
    return lock;
}

// Extensions counted as pictures without a format counter of their own.
constexpr std::string_view kPictureExtensions[] = {
    "3DS", "3DM", "ABR", "ACB",  "ADO", "ALBM", "ANI", "BLD", "CAM", "CAR", "CSH", "CTG", "DCM",
    "DP",  "DPX", "DSC", "DWG",  "EMF", "ERS",  "EXS", "FH10", "FH5", "GP5", "ICC", "ICO", "INDD",
    "JNG", "PSD", "XV",  "WDP",  "WMF", "PBM",  "PCT", "PSB", "PSP", "PSF", "MAX", "MPO", "TIF",
    "HEIC", "HEIF", "AVIF", "JXL", "WEBP",
};

// Camera makers' raw formats.
constexpr std::string_view kCameraRawExtensions[] = {
    "3FR", "ARI", "ARW", "SRF", "SR2", "BAY", "CRW", "CR2", "CAP", "IIQ", "EIP", "DCS",
    "DCR", "DRF", "K25", "KDC", "DNG", "ERF", "FFF", "MEF", "MOS", "MRW", "NEF", "NRW",
    "ORF", "PEF", "PXN", "R3D", "RAF", "RAW", "RW2", "RWL", "RWZ", "SRW", "X3F", "CR3",
};

// Ties each list to a fixed count, so adding or dropping an extension fails to compile until the
// count is changed too.
static_assert(std::size(kPictureExtensions) == 44 && std::size(kCameraRawExtensions) == 36);

template <size_t N>
bool IsOneOf(const std::string_view (&list)[N], std::string_view text) {
    // Exact, case-sensitive match by linear search; callers pass the upper-cased key.
    return std::find(std::begin(list), std::end(list), text) != std::end(list);
}

// Callers must hold RegistrationLock. The flag is set only after every insert, so a caller that
// reads 1 under the lock finds the full map. Running this again on a full map changes nothing.
void RegisterRawTypesLocked() {
    for (uint16_t id = 1; id <= kMaxRawTypeId; ++id) RawTypeIdMap().Insert(RawTypeNameTable[id], id);
    RawTypesRegistered = 1;
}

void CountFoundFile(const std::string& upper) {
    CDataBase* db = CDataBase::GetInstance();
    // The two lists share no extension, so a key adds to at most one branch, and an extension in
    // none of them, such as "MP3", counts nothing. "JPG" raises the photo and JPG counters by one
    // each.
    if (IsOneOf(kPictureExtensions, upper)) {
        ++db->m_nFoundPhotos;
    } else if (upper == "PNG") {
        ++db->m_nFoundPhotos;
        ++db->m_nFoundPng;
    } else if (upper == "GIF") {
        ++db->m_nFoundPhotos;
        ++db->m_nFoundGif;
    } else if (upper == "JPG") {
        ++db->m_nFoundPhotos;
        ++db->m_nFoundJpg;
    } else if (upper == "BMP") {
        ++db->m_nFoundPhotos;
        ++db->m_nFoundBmp;
    } else if (IsOneOf(kCameraRawExtensions, upper)) {
        ++db->m_nFoundPhotos;
        ++db->m_nFoundCameraRaw;
    }
}

}  // namespace

TypeNameMap& RawTypeIdMap() {
    // Constructed on the first call and empty until registration fills it.
    static TypeNameMap map;
    return map;
}

void RegisterRawTypes() {
    std::lock_guard<std::mutex> guard(RegistrationLock());
    RegisterRawTypesLocked();
}

void UnregisterRawTypes() {
    std::lock_guard<std::mutex> guard(RegistrationLock());
    // Clearing the map and resetting the flag under the lock that ClassifyExtension takes keeps it
    // from reading 1 with an empty map.
    RawTypeIdMap().Clear();
    RawTypesRegistered = 0;
}

// Example: "dng" gives the key "DNG", counts one photo and one camera raw, and returns 79, the
// first id of that name; "xyz" counts nothing and returns 0. Counting runs before any lock is
// taken.
uint16_t ClassifyExtension(std::string_view extension) {
    const std::string key = TypeNameMap::MakeKey(extension);  // also the upper-case copy
    CountFoundFile(key);

    // The map may have been emptied since the last call (see UnregisterRawTypes).
    std::lock_guard<std::mutex> guard(RegistrationLock());
    // In this file the registration lock is always taken before the map's own lock, both here and
    // in registration.
    if (!RawTypesRegistered.load()) RegisterRawTypesLocked();
    uint16_t id = 0;
    return RawTypeIdMap().Find(key, id) ? id : 0;
}

// ---------------------------------------------------------------------------------------------
// Type id list

std::vector<uint32_t> BuildTypeIdList() {
    std::vector<uint32_t> ids;
    // Id 0 is left out, so the list holds exactly 90 ids.
    ids.reserve(kMaxRawTypeId);
    for (uint32_t id = 1; id <= kMaxRawTypeId; ++id) ids.push_back(id);
    return ids;
}

const std::vector<uint32_t>& GetRawTypeIdList() {
    static const std::vector<uint32_t> ids = BuildTypeIdList();
    return ids;
}

// ---------------------------------------------------------------------------------------------
// Image-extension map

namespace {

// The image extensions in their fixed order; a position is the value of its extension.
// "eps" and "crw" repeat and keep their first position.
constexpr std::string_view kImageExtensions[] = {
    "psd", "bmp", "cda", "crw", "cdr", "cdd", "eps", "emf", "gif", "shp", "shx", "jpg", "jpeg", "lws", "psp",
    "max", "png", "ppm", "eps", "qxd", "raf", "dng", "x3f", "crw", "nef", "cr2", "crw", "3rf", "ari",
    "heic", "heif", "avif", "cr3", "jxl", "webp",
};

// Positions run 0..34. Insert drops the repeats at 18 ("eps") and at 23 and 26 ("crw"), leaving 32
// keys, with "eps" at 6 and "crw" at 3.
static_assert(std::size(kImageExtensions) == 35);

void InsertImageExtensions(TypeNameMap& map) {
    // The position is the value; i stays below 35, so the cast to 16 bits never truncates.
    for (size_t i = 0; i < std::size(kImageExtensions); ++i) map.Insert(kImageExtensions[i], static_cast<uint16_t>(i));
}

}  // namespace

TypeNameMap& ImageExtensionMap() {
    struct Filled {
        // Filling in the wrapper's constructor makes it part of the static's one-time
        // initialisation, so no caller gets the map before it is filled.
        Filled() { InsertImageExtensions(map); }
        TypeNameMap map;
    };
    static Filled filled;  // built on first use (thread-safe)
    return filled.map;
}

// ImageExtensionMap has already filled the map on its first use, so these inserts all meet keys
// that are present and return false.
void BuildImageExtensionMap() { InsertImageExtensions(ImageExtensionMap()); }
