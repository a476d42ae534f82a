#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The vocabulary of file types on the carving side. Every type the program can name has a
// small id (1..90), a short upper-case name (used as the extension of carved files) and a
// caption (the folder name of its carved files). Id 0 is a placeholder that no hit carries.
//
// Names and extensions are UTF-8 on this platform; the tables themselves are plain ASCII
// except one caption.

constexpr uint16_t kRawTypeCount = 91;  // ids 0..90
constexpr uint16_t kMaxRawTypeId = 90;
constexpr size_t kRawTypeNameSlot = 10;     // bytes per name, NUL included
constexpr size_t kRawTypeCaptionSlot = 90;  // bytes per caption, NUL included

// Indexed by type id. Three names occur twice ("JPG" 29/30, "VSD" 59/68, "DNG" 79/80): only
// the id tells those types apart.
extern const char RawTypeNameTable[kRawTypeCount][kRawTypeNameSlot];
extern const char RawTypeCaptionTable[kRawTypeCount][kRawTypeCaptionSlot];

// An ordered map from a type name or extension to a 16-bit value. Keys are the first five
// characters of the text and compare without regard to ASCII case, so "jpg", "JPG" and "Jpg"
// are one key. Inserting never replaces a key already present: the first value wins.
// All operations take a lock, so the scan thread and the user-interface thread may share it.
class TypeNameMap {
public:
    static constexpr size_t kKeyChars = 5;

    // The key of a text: at most kKeyChars characters (UTF-8 code points), ASCII upper-cased.
    static std::string MakeKey(std::string_view text);

    // Adds the key of name with value unless the key is already present; true when added.
    bool Insert(std::string_view name, uint16_t value);
    // True, with the value, when the key of text is present.
    bool Find(std::string_view text, uint16_t& value) const;
    bool Contains(std::string_view text) const;
    void Clear();
    size_t Size() const;

private:
    mutable std::mutex m_Lock;
    std::map<std::string, uint16_t> m_Map;
};

// The process-wide type-name map (names of ids 1..90 to their ids), created empty on first use.
TypeNameMap& RawTypeIdMap();

// 1 while RawTypeIdMap holds the type names, 0 while it is empty.
extern std::atomic<int> RawTypesRegistered;

// Inserts the names of ids 1..90 into RawTypeIdMap in id order (keys already present stay,
// so a duplicated name keeps its first id) and sets RawTypesRegistered to 1.
void RegisterRawTypes();
// Empties RawTypeIdMap and sets RawTypesRegistered to 0 (what tearing down an NTFS search
// controller does); the next classification registers the names again.
void UnregisterRawTypes();

// The type id of an extension given without its dot (as SplitExtension delivers it, at most
// four characters), or 0 when no type has that name. Also counts the file in the found-file
// counters of CDataBase by its extension: pictures, PNG, GIF, JPG, BMP and camera raw. The
// counting depends on the extension only, not on whether a type id was found.
uint16_t ClassifyExtension(std::string_view extension);

// The ids 1..90 in ascending order.
std::vector<uint32_t> BuildTypeIdList();
// The same list, built once on first use (thread-safe) and kept until the process ends.
const std::vector<uint32_t>& GetRawTypeIdList();

// The process-wide image-extension map: the extensions the FAT and NTFS file-record builders
// accept as images, each with its position in the fixed list. Filled on first use.
TypeNameMap& ImageExtensionMap();
// Inserts the image extensions with their positions into ImageExtensionMap; repeated calls
// change nothing.
void BuildImageExtensionMap();
