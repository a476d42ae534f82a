/*
 * Holds one found FAT file or folder record: name and extension, size, attributes, times, status,
 * clusters and packed data runs. Save writes these fields and Load reads them back in one fixed
 * little-endian order. CreateFileFromDirEntries gathers long-name slots and hands the short entry
 * to CreateFileFromShortEntry. That function builds a record only for a folder or for a file whose
 * extension is in the image map. Save and Load must keep the same field order.
 */
#include "engine/fat/CFATFileAttribute.h"

#include <cstring>
#include <new>

#include "engine/fat/FatDirectoryEntry.h"
#include "engine/model/CPackedDataRun.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/Utf8Text.h"
#include "engine/raw/RawFileTypeRegistry.h"
#include "engine/state/CRSException.h"
#include "engine/state/IRSData.h"
#include "engine/state/SectionNumbers.h"

namespace {

using section::ReadLe;
using section::WriteLe;

std::string ReadText(IRSData& stream, uint16_t length) {
    std::string text(length, '\0');
    // Reads exactly `length` bytes; a zero length reads nothing and gives an empty string.
    if (length > 0) stream.Read(text.data(), length);
    return text;
}

uint64_t EntryTime(ByteView entry, size_t dateOffset, size_t timeOffset) {
    uint64_t fileTime = 0;
    // A timeOffset of 0 marks a field with a date only (the access date), so time 0 is used; an
    // invalid date gives 0.
    const uint16_t time = timeOffset != 0 ? entry.U16(timeOffset) : 0;
    return DosDateTimeToFileTime(entry.U16(dateOffset), time, fileTime) ? fileTime : 0;
}

bool IsImageName(const std::string& name) {
    std::string extension;
    // A name with no extension is never taken as an image.
    if (!SplitExtension(name, extension)) return false;
    return ImageExtensionMap().Contains(extension);
}

}  // namespace

CFATFileAttribute::CFATFileAttribute() = default;
CFATFileAttribute::~CFATFileAttribute() = default;

// With nothrow, a failed allocation gives null, which the callers check.
CFATFileAttribute* CreateFATFileAttribute() { return new (std::nothrow) CFATFileAttribute(); }

const char* CFATFileAttribute::GetExtension() {
    // An owned extension wins; otherwise the pointer goes into m_strName at the last dot, so it
    // stays valid only until the name changes.
    if (m_bExtensionOwned) return m_strOwnedExtension.c_str();
    if (!m_bHasName || m_nExtensionOffset == std::string::npos) return nullptr;
    return m_strName.c_str() + m_nExtensionOffset;
}

uint32_t CFATFileAttribute::SetMark(uint32_t mark) {
    // Only the low 8 bits of the mark are kept.
    m_nMark = static_cast<uint8_t>(mark);
    return 1;
}

void CFATFileAttribute::SetName(const char* name) {
    m_strName = name != nullptr ? name : "";
    m_bHasName = true;
    // Saved as a 16-bit length, so the count is clamped at 65535.
    m_nNameLength = static_cast<uint16_t>(m_strName.size() > UINT16_MAX ? UINT16_MAX : m_strName.size());
    m_bExtensionOwned = false;
    m_strOwnedExtension.clear();
    // The extension starts at the last dot and includes it: "a.b.jpg" gives ".JPG".
    m_nExtensionOffset = m_strName.rfind('.');
    // With m_bKeepNameCase the name stays as given and an uppercased copy becomes the owned
    // extension; otherwise the name's own tail is uppercased in place, so GetExtension can point
    // into it.
    if (m_nExtensionOffset != std::string::npos && m_bKeepNameCase) {
        m_strExtensionText = AsciiUpperCopy(std::string_view(m_strName).substr(m_nExtensionOffset));
        m_strOwnedExtension = m_strExtensionText;
        m_bExtensionOwned = true;
    } else if (m_nExtensionOffset != std::string::npos) {
        for (size_t i = m_nExtensionOffset; i < m_strName.size(); ++i) m_strName[i] = AsciiUpper(m_strName[i]);
        m_strExtensionText = m_strName.substr(m_nExtensionOffset);
    } else {
        m_strExtensionText.clear();
    }
    // The category is looked up from the uppercased extension text, which is empty when the name
    // has no dot.
    m_nCategoryCode = GetFileCategory(m_strExtensionText);
}

void CFATFileAttribute::SetExtension(const char* text) {
    // A null text leaves the current extension as it was.
    if (text == nullptr) return;
    m_strExtensionText = AsciiUpperCopy(text);
    m_strOwnedExtension = m_strExtensionText;
    m_bExtensionOwned = true;
}

void CFATFileAttribute::SetTimes(uint64_t creation, uint64_t lastWrite, uint64_t lastAccess) {
    m_nCreationTime = creation;
    m_nLastWriteTime = lastWrite;
    m_nLastAccessTime = lastAccess;
}

void CFATFileAttribute::SetPosition(uint64_t volumeStart, uint8_t sectorsPerCluster) {
    m_nVolumeStart = volumeStart;
    m_nSectorsPerCluster = sectorsPerCluster;
}

void CFATFileAttribute::SetDataRuns(const IDataRunList* runs) { m_pPackedRuns = PackDataRuns(runs); }

std::unique_ptr<IDataRunList> CFATFileAttribute::GetDataRuns() {
    // Null when no runs have been set.
    return m_pPackedRuns ? UnpackDataRuns(m_pPackedRuns.get()) : nullptr;
}

// Field order must match Load exactly. An extension longer than 65535 bytes is cut to fit its
// 16-bit length.
int CFATFileAttribute::Save(IRSData& stream) {
    const char* extension = GetExtension();
    const size_t fullLength = extension != nullptr ? std::strlen(extension) : 0;
    const uint16_t extensionLength = static_cast<uint16_t>(fullLength > UINT16_MAX ? UINT16_MAX : fullLength);
    WriteLe<uint16_t>(stream, extensionLength);
    if (extensionLength > 0) stream.Write(extension, extensionLength);
    WriteLe<uint16_t>(stream, m_nNameLength);
    if (m_nNameLength > 0) stream.Write(m_strName.data(), m_nNameLength);
    WriteLe<uint16_t>(stream, m_nCategoryCode);
    WriteLe<uint64_t>(stream, m_nSize);
    WriteLe<uint16_t>(stream, m_nAttributes);
    WriteLe<uint64_t>(stream, m_nCreationTime);
    WriteLe<uint64_t>(stream, m_nLastWriteTime);
    WriteLe<uint64_t>(stream, m_nLastAccessTime);
    WriteLe<uint8_t>(stream, m_nStatusFlags);
    WriteLe<uint32_t>(stream, m_nFirstCluster);
    WriteLe<uint32_t>(stream, m_nParentCluster);
    WriteLe<uint8_t>(stream, m_nSectorsPerCluster);
    WriteLe<uint64_t>(stream, m_nVolumeStart);
    // A 32-bit flag tells Load whether packed runs follow.
    WriteLe<uint32_t>(stream, m_pPackedRuns ? 1 : 0);
    if (m_pPackedRuns) SavePackedRuns(*m_pPackedRuns, stream);
    return 1;
}

int CFATFileAttribute::Load(IRSData& stream) {
    // The text is read at its full stored length, so the stream stays in step even if the text is
    // cut below.
    const std::string extension = ReadText(stream, ReadLe<uint16_t>(stream));
    m_bExtensionOwned = !extension.empty();
    m_strOwnedExtension = extension.c_str();  // a text ends at its first zero
    const std::string name = ReadText(stream, ReadLe<uint16_t>(stream));
    m_strName = name.c_str();
    m_bHasName = true;
    // The length is taken after the cut at the first zero, so it can be less than what was saved.
    m_nNameLength = static_cast<uint16_t>(m_strName.size());
    // With no offset into the name, the extension comes only from the owned copy; GetExtension
    // answers null when none was saved.
    m_nExtensionOffset = std::string::npos;
    m_nCategoryCode = ReadLe<uint16_t>(stream);
    m_nSize = ReadLe<uint64_t>(stream);
    m_nAttributes = ReadLe<uint16_t>(stream);
    m_nCreationTime = ReadLe<uint64_t>(stream);
    m_nLastWriteTime = ReadLe<uint64_t>(stream);
    m_nLastAccessTime = ReadLe<uint64_t>(stream);
    m_nStatusFlags = ReadLe<uint8_t>(stream);
    m_nFirstCluster = ReadLe<uint32_t>(stream);
    m_nParentCluster = ReadLe<uint32_t>(stream);
    m_nSectorsPerCluster = ReadLe<uint8_t>(stream);
    m_nVolumeStart = ReadLe<uint64_t>(stream);
    m_pPackedRuns.reset();
    if (ReadLe<uint32_t>(stream) != 0) {
        m_pPackedRuns = LoadPackedRuns(stream);
        // A flag that promises runs, followed by no runs that can be read, throws a cut-short
        // error.
        if (!m_pPackedRuns) throw CRSException(kRSErrorCutShort);
    }
    // A loaded record starts unchecked and unmarked, whatever it was when saved.
    SetCheckState(kUnchecked);
    m_nMark = 0;
    return 1;
}

std::unique_ptr<CFATFileAttribute> CreateFileFromDirEntries(ByteView entries, uint64_t volumeStart,
                                                            uint8_t sectorsPerCluster) {
    using namespace fatdir;
    std::string longName, part;
    bool hasLongName = false;
    size_t slots = 0;
    size_t off = 0;
    // Long-name slots come before the 8.3 entry; they are gathered until the first entry that is
    // not one, and that entry is the short entry.
    for (; entries.Has(off, kEntryBytes) && IsLongNameSlot(entries.Sub(off, kEntryBytes)); off += kEntryBytes) {
        ++slots;
        // Slots are stored last part first.
        if (slots <= CFATFileAttribute::kMaxLongNameSlots && LongNameSlotToAnsi(entries.Sub(off, kEntryBytes), part)) {
            longName.insert(0, part);
            hasLongName = true;
        }
    }
    // Slots that run to the end of the bytes with no short entry after them give no record.
    if (!entries.Has(off, kEntryBytes)) return nullptr;
    const ByteView entry = entries.Sub(off, kEntryBytes);
    // A run longer than any name can be is damage: the 8.3 name is the one to trust.
    if (!hasLongName || slots > CFATFileAttribute::kMaxLongNameSlots || !IsValidLongName(longName))
        longName = FormatShortName(entry, false);
    return CreateFileFromShortEntry(longName, sectorsPerCluster, volumeStart, entry);
}

std::unique_ptr<CFATFileAttribute> CreateFileFromShortEntry(const std::string& name, uint8_t sectorsPerCluster,
                                                            uint64_t volumeStart, ByteView entry) {
    using namespace fatdir;
    // Anything but a folder or an image file gives null, as does a failed allocation.
    if (!fatdir::IsFolder(entry) && !IsImageName(name)) return nullptr;
    std::unique_ptr<CFATFileAttribute> record(CreateFATFileAttribute());
    if (!record) return nullptr;
    record->SetName(name.c_str());
    record->SetSize(Size(entry));
    record->SetAttributes(Attributes(entry));
    // Created time and date at 14 and 16, accessed date at 18 with no time, modified time and date
    // at 22 and 24.
    record->SetTimes(EntryTime(entry, 16, 14), EntryTime(entry, 24, 22), EntryTime(entry, 18, 0));
    record->SetPosition(volumeStart, sectorsPerCluster);
    // The deleted status comes only from the entry itself.
    record->SetStatusFlags(IsDeleted(entry) ? iFileInformation::kStatusDeleted : 0);
    return record;
}
