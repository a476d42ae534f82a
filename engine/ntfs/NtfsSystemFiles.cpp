/*
 * Recognises NTFS metadata files from their FILE records. A fixed table maps metadata names to the
 * record numbers those files always have. The hidden and system flags come from
 * $STANDARD_INFORMATION, and base status comes from the base-record reference. The single-purpose
 * functions each find their attribute with FindAttribute. ReadFileRecordFacts gathers the same
 * facts in one walk over the attributes. Every function expects a record whose fix-ups are already
 * applied.
 */
#include "engine/ntfs/NtfsSystemFiles.h"

#include "engine/ntfs/NtfsAttribute.h"

namespace {

struct SystemFile {
    std::u16string_view name;
    int number;
};

// Names are tried in table order and the first match gives the number; numbers 12 to 31 have no
// entry, so they never come back.
constexpr SystemFile kSystemFiles[] = {
    {u"$MFT", 0},     {u"$MFTMirr", 1}, {u"$LogFile", 2},  {u"$Volume", 3}, {u"$AttrDef", 4},
    {u".", 5},        {u"$Bitmap", 6},  {u"$Boot", 7},     {u"$BadClus", 8}, {u"$Secure", 9},
    {u"$UpCase", 10}, {u"$Extend", 11}, {u"$Quota", 32},   {u"$ObjId", 33}, {u"$Reparse", 34},
};

constexpr uint32_t kFileAttrHidden = 0x02;
constexpr uint32_t kFileAttrSystem = 0x04;

// Hidden and system in the file attributes of a $STANDARD_INFORMATION, read at attribute
// offset 56: value offset 32 behind a 24-byte resident header.
bool IsHiddenSystem(const NtfsAttribute& si) {
    // A missing attribute, or one too short to hold bytes 56 to 59, counts as neither hidden nor
    // system.
    if (!si || !si.Bytes().Has(56, 4)) return false;
    const uint32_t attributes = si.Bytes().U32(56);
    // Both bits are required: attributes 0x06 pass, while 0x02 or 0x04 alone fail.
    return (attributes & (kFileAttrHidden | kFileAttrSystem)) == (kFileAttrHidden | kFileAttrSystem);
}

// The metadata file a $FILE_NAME names, or -1.
int SystemNameNumber(const NtfsAttribute& name) {
    if (!name) return -1;
    for (const SystemFile& f : kSystemFiles)
        if (FileNameEquals(name, f.name)) return f.number;
    return -1;
}

}  // namespace

bool IsBaseRecord(ByteView record) { return record.Has(32, 8) && record.U64(32) == 0; }

bool HasHiddenSystemAttributes(ByteView record) { return IsHiddenSystem(FindAttribute(record, kAttrStandardInformation, 0)); }

int GetSystemFileNumber(ByteView record) {
    // Extension records never yield a number, even when their first $FILE_NAME matches a metadata
    // name.
    if (!IsBaseRecord(record)) return -1;
    return SystemNameNumber(FindAttribute(record, kAttrFileName, 0));
}

FileRecordFacts ReadFileRecordFacts(ByteView record) {
    FileRecordFacts f;
    f.record = record;
    f.base = IsBaseRecord(record);
    // The value 2 in the 16-bit record flags at offset 22 marks a directory.
    f.directory = (record.U16(22) & 2) != 0;
    NtfsAttribute si;
    // The guards keep only the first attribute of each of the three types, as FindAttribute with
    // index 0 would.
    WalkAllAttributes(record, [&](const NtfsAttribute& a) {
        if (a.Type() == kAttrStandardInformation && !si) si = a;
        if (a.Type() == kAttrFileName && !f.fileName) f.fileName = a;
        if (a.Type() == kAttrIndexAllocation && !f.indexAllocation) f.indexAllocation = a;
        return false;
    });
    f.hiddenSystem = IsHiddenSystem(si);
    // Stored whether or not the record is a base record; SystemNumber masks it with `base`, while
    // IsNamed does not.
    f.nameNumber = SystemNameNumber(f.fileName);
    return f;
}

bool IsNamedSystemFileFixed(ByteView record, std::u16string_view name) {
    if (!HasHiddenSystemAttributes(record)) return false;
    const NtfsAttribute fileName = FindAttribute(record, kAttrFileName, 0);
    return fileName && FileNameEquals(fileName, name);
}

bool IsSystemRecord(ByteView record) {
    // The size test comes first, so records under 1,024 bytes are refused before any attribute is
    // searched.
    return record.Size() >= 1024 && GetSystemFileNumber(record) != -1 && HasHiddenSystemAttributes(record);
}
