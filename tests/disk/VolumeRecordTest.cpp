/*
 * Tests that VolumeRecord and DiskEntryRecord are written into fixed little-endian layouts, each
 * pointer stored as a 4-byte value, and checks the text helpers that name volumes and file
 * systems. The writers are checked by reading fields back at fixed byte offsets.
 * GetPartitionDisplayName is checked over labels, GPT names, mount points and a broken UTF-16
 * name. The name tables are checked over every kind and a set of partition type bytes.
 */
#include "disk/VolumeRecord.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disk/CBasicDevice.h"
#include "disk/CDevice.h"
#include "disk/DiskEntryRecord.h"
#include "disk/FileSystemKind.h"
#include "engine/state/LittleEndian.h"
#include "support/MemoryDevice.h"

namespace {

TEST(VolumeRecordTest, StoredFieldByFieldInThePackedLayoutWithFourBytePointers) {
    MemoryDevice disk(100);
    CBasicDevice window(&disk, 10, 20);
    VolumeRecord r;
    r.device = &window;
    r.kind = 1;
    r.fileSystemKind = kFsFat32;
    r.driveLetter = 'E';
    std::strcpy(r.label, "CARD");
    r.gptName[0] = u'é';
    r.gptName[99] = u'z';
    r.usb = 1;
    r.extents[0] = {0x1122334455667788ull, 0x99AABBCCDDEEFF00ull, &disk};
    r.extents[31] = {5, 6, nullptr};
    std::memset(r.description, 'd', sizeof r.description - 1);
    r.mountPoint = "/media/card";  // kept beside the record, not stored

    uint8_t out[kVolumeRecordBytes];
    WriteVolumeRecord(r, out);
    // A pointer is written as 1 when set and 0 when null, as the device here and the extent disks
    // below show.
    EXPECT_EQ(le::Get32(out + 0), 1u);
    EXPECT_EQ(le::Get32(out + 4), 1u);
    // kFsFat32 is stored as 3, the same index that names FAT32 in the table tested below.
    EXPECT_EQ(le::Get32(out + 8), 3u);
    EXPECT_EQ(out[12], 'E');
    // The label field runs from byte 13 to 113, where gptName begins: 100 bytes.
    EXPECT_EQ(std::memcmp(out + 13, "CARD\0\0", 6), 0);
    EXPECT_EQ(le::Get16(out + 113), 0xE9u);
    // gptName holds 2-byte UTF-16 units, so unit 99 sits at 113 + 198, and the field ends at 313,
    // where usb is stored.
    EXPECT_EQ(le::Get16(out + 113 + 198), uint16_t('z'));
    EXPECT_EQ(le::Get32(out + 313), 1u);
    // Extents start at 317, and each takes 20 bytes: two 64-bit values and a 4-byte pointer. Slot
    // 31 therefore starts at 317 + 620 = 937.
    EXPECT_EQ(le::Get64(out + 317), 0x1122334455667788ull);
    EXPECT_EQ(le::Get64(out + 325), 0x99AABBCCDDEEFF00ull);
    EXPECT_EQ(le::Get32(out + 333), 1u) << "a set disk pointer";
    // 337 + 16 is the pointer of slot 1, which was never set.
    EXPECT_EQ(le::Get32(out + 337 + 16), 0u) << "an unused slot";
    EXPECT_EQ(le::Get64(out + 317 + 31 * 20), 5u);
    EXPECT_EQ(le::Get32(out + 317 + 31 * 20 + 16), 0u);
    // The description starts at 957 = 317 + 32 * 20. memset filled all but its last byte, so 1467
    // holds the last 'd' and 1468 the terminator, making the field 512 bytes.
    EXPECT_EQ(out[957], 'd');
    EXPECT_EQ(out[1467], 'd');
    EXPECT_EQ(out[1468], 0);
}

TEST(VolumeRecordTest, DiskEntryIsStoredAsSixtyTwoBytes) {
    auto disk = std::make_shared<CDevice>(7);
    const DiskEntryRecord entry =
        MakeDiskEntryRecord(disk, "A vendor  a product name that runs on and on  USB Device");
    EXPECT_EQ(entry.device, disk.get());
    EXPECT_EQ(entry.disk, disk.get());
    // The long name is cut to 49 characters, leaving room for a terminator in the 50-byte field.
    EXPECT_EQ(std::strlen(entry.name), 49u);
    uint8_t out[kDiskEntryRecordBytes];
    WriteDiskEntryRecord(entry, out);
    EXPECT_EQ(le::Get32(out), 1u);
    EXPECT_EQ(le::Get32(out + 4), 0u);
    EXPECT_EQ(le::Get32(out + 8), 1u);
    EXPECT_EQ(std::memcmp(out + 12, entry.name, 50), 0);
    // The record is 12 bytes of pointers and fields plus the 50-byte name, 62 in all; byte 61 is
    // the name's terminator.
    EXPECT_EQ(out[61], 0);
}

TEST(VolumeRecordTest, DisplayNamesOfVolumes) {
    struct Case {
        int kind;
        const char* label;
        const char16_t* gptName;
        const char* mountPoint;
        const char* expected;
    } cases[] = {
        {kFsNtfs, "Data", u"", "/media/Data", "(NTFS)Data (/media/Data) "},
        {kFsNtfs, "Data", u"Basic data partition", "", "(NTFS)Data"},
        {kFsFat32, "", u"Fotos \u00E9t\u00E9 \U0001F4F7", "", "(FAT32)Fotos été 📷"},
        {kFsUnknown, "", u"", "", "Partition"},
        {kFsRaw, "", u"", "", "Partition"},
        {kFsUnknown, "", u"", "/mnt", " (/mnt) "},
        {kFsExt2, "", u"", "", "(EXT2)"},
        {kFsUnknown, "", u"\xD800x", "", "_x"},  // an unpaired surrogate
    };
    // The label wins over a GPT name, and a GPT name is used only when the label is empty. A mount
    // point adds " (mount) ". With nothing else known, a known kind gives only its tag, such as
    // "(EXT2)", and an unknown or raw kind gives "Partition". An unpaired surrogate becomes '_'.
    for (const Case& c : cases) {
        VolumeRecord r;
        r.fileSystemKind = c.kind;
        std::strcpy(r.label, c.label);
        std::u16string name(c.gptName);
        std::copy(name.begin(), name.end(), r.gptName);
        r.mountPoint = c.mountPoint;
        EXPECT_EQ(GetPartitionDisplayName(&r), c.expected) << c.expected;
    }
    // A null record gives an empty name.
    EXPECT_EQ(GetPartitionDisplayName(nullptr), "");
    VolumeRecord full;
    std::memset(full.label, 'L', sizeof full.label);  // a label that fills its field is still cut there
    // All 100 bytes of the unterminated label are kept, and nothing past the field is read.
    EXPECT_EQ(GetPartitionDisplayName(&full), std::string(100, 'L'));
}

TEST(VolumeRecordTest, FileSystemNameTables) {
    const char* const names[] = {"Unidentified", "FAT12", "FAT16", "FAT32", "NTFS",
                                 "EXT2",         "EXT3",  "HFS+",  "Unidentified", "exFAT",
                                 "Unidentified"};
    // Kinds 0 to 10 index the table; kinds 8 and 10 and the out-of-range -1 all give
    // "Unidentified".
    for (int kind = 0; kind < 11; ++kind) EXPECT_STREQ(GetVolumeFileSystemName(kind), names[kind]) << kind;
    EXPECT_STREQ(GetVolumeFileSystemName(-1), "Unidentified");

    struct Type {
        uint8_t type;
        int kind;
    } types[] = {{0x01, 1}, {0x11, 1}, {0x04, 2}, {0x06, 2}, {0x0E, 2}, {0x14, 2}, {0x16, 2}, {0x1E, 2},
                 {0x0B, 3}, {0x0C, 3}, {0x1B, 3}, {0x07, 4}, {0x17, 4}, {0x82, 5}, {0x83, 5}, {0x85, 5},
                 {0x8E, 5}, {0x92, 5}, {0x93, 5}, {0x00, 0}, {0x05, 0}, {0x42, 0}, {0xEE, 0}, {0xFF, 0}};
    // Types absent from the table, including 0x00, map to kind 0.
    for (const Type& t : types) EXPECT_EQ(FileSystemKindFromPartitionType(t.type), t.kind) << int(t.type);
}

}  // namespace
