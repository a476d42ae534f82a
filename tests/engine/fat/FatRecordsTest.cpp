/*
 * Tests CFATFileAttribute records made by CreateFileFromDirEntries from runs of long-name slots
 * and a closing short entry. It checks the name chosen, the fallback to the 8.3 name, deleted
 * status and times. It also tests the record's own name and extension setters. Save and Load round
 * trips are run through SectionFileTest's WriteSection and ReadSection, for a record with its data
 * runs and for a CFATSearchedPartitionInfo candidate. FromEntries passes volume start 1000 and 4
 * sectors per cluster, which come back from GetVolumeStart and GetSectorsPerCluster.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/fat/CFATFileAttribute.h"
#include "engine/fat/CFATSearchedPartitionInfo.h"
#include "engine/fat/FatDirectoryEntry.h"
#include "engine/model/CPackedDataRun.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/IDataRunList.h"
#include "engine/fat/FatImages.h"
#include "engine/model/SectionFile.h"

using namespace fattest;

namespace {

std::unique_ptr<CFATFileAttribute> FromEntries(const std::vector<std::vector<uint8_t>>& entries) {
    // A size of 0 means no zero padding, so the buffer holds exactly the given entries.
    const std::vector<uint8_t> bytes = Sector(entries, 0);
    return CreateFileFromDirEntries(ByteView(bytes.data(), bytes.size()), 1000, 4);
}

}  // namespace

TEST(FatFileAttributeTest, NamesFromLongNameSlotsOrTheShortEntry) {
    const auto shortEntry = ShortEntry("SUMMER~1JPG", 0x20, 9, 5000);
    // The slots are given last part first (0x42, then 0x01), so the name is "Summer holida"
    // followed by "y.jpg".
    auto r = FromEntries({LongNameSlot(u"y.jpg", 0x42), LongNameSlot(u"Summer holida", 0x01), shortEntry});
    ASSERT_NE(r, nullptr);
    // The extension of the long name comes back in capitals, giving 18 characters.
    EXPECT_STREQ(r->GetName(), "Summer holiday.JPG");
    EXPECT_EQ(r->GetNameLength(), 18);
    EXPECT_STREQ(r->GetExtension(), ".JPG");
    EXPECT_EQ(r->GetCategoryCode(), kCategoryPicture);
    EXPECT_EQ(r->GetSize(), 5000u);
    EXPECT_EQ(r->GetAttributes(), 0x20);
    EXPECT_EQ(r->GetStatusFlags(), 0);
    EXPECT_EQ(r->GetVolumeStart(), 1000u);
    EXPECT_EQ(r->GetSectorsPerCluster(), 4);
    EXPECT_EQ(r->GetAvailableFields(), 0xFFu);
    EXPECT_EQ(r->GetKind(), 1);
    uint64_t t = 0;
    r->GetLastWriteTime(&t);
    EXPECT_NE(t, 0u);
    r->GetLastAccessTime(&t);
    // The access time is a date alone, so it is a whole number of days of 86400 s in 100 ns units.
    EXPECT_EQ(t % (86400ull * 10000000ull), 0u);  // the access date has no time

    // A '?' makes the long name invalid, and the short name is used instead.
    r = FromEntries({LongNameSlot(u"what?.jpg", 0x41), ShortEntry("WHAT_   JPG", 0x20, 9, 10)});
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->GetName(), "WHAT_.JPG");

    r = FromEntries({ShortEntry("\xE5HOTO   JPG", 0x20, 9, 10)});
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->GetName(), " HOTO.JPG");
    EXPECT_EQ(r->GetStatusFlags(), iFileInformation::kStatusDeleted);

    // NOTES.TXT yields no record, while a folder and the long-named .JPEG file do.
    EXPECT_EQ(FromEntries({ShortEntry("NOTES   TXT", 0x20, 9, 10)}), nullptr);
    EXPECT_NE(FromEntries({ShortEntry("DOCS", 0x10, 9, 0)}), nullptr);
    EXPECT_NE(FromEntries({LongNameSlot(u"photo.JPEG", 0x41), ShortEntry("PHOTO~1 JPE", 0x20, 9, 10)}), nullptr);
    // Slots with no short entry after them give no record.
    EXPECT_EQ(FromEntries({LongNameSlot(u"photo.JPEG", 0x41)}), nullptr);  // slots only
    // A bad time leaves that time 0.
    auto bad = ShortEntry("A       JPG", 0x20, 9, 10);
    // Offset 22 is the time ShortEntry writes next to the date at 24. Hour 24 cannot be converted,
    // so only that time stays 0 while the creation time at offset 14 is still converted.
    PutU16(bad, 22, uint16_t(24 << 11));
    r = FromEntries({bad});
    r->GetLastWriteTime(&t);
    EXPECT_EQ(t, 0u);
    r->GetCreationTime(&t);
    EXPECT_NE(t, 0u);
}

TEST(FatFileAttributeTest, OverlongLongNameRunFallsBackToTheShortName) {
    std::vector<std::vector<uint8_t>> entries;
    // Sequence bytes 0 to 99: a run this long is dropped, and the short name is used.
    for (int i = 0; i < 100; ++i) entries.push_back(LongNameSlot(u"abcdefghijklm", uint8_t(i)));
    entries.push_back(ShortEntry("LONG    JPG", 0x20, 9, 10));
    auto r = FromEntries(entries);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->GetName(), "LONG.JPG");
    // Twenty slots are a name of 260 characters, still taken.
    entries.erase(entries.begin(), entries.begin() + 80);
    // 0x54 is the last-part flag 0x40 plus 20; twenty slots of 13 units give 260 characters.
    entries[0] = LongNameSlot(u"abcdefghi.jpg", 0x54);  // slots come last part first
    r = FromEntries(entries);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetNameLength(), 260);
}

TEST(FatFileAttributeTest, SetExtensionKeepsItsOwnCopyAndTheCategory) {
    CFATFileAttribute r;
    // SetName puts the extension in capitals and derives the extension and category from it.
    r.SetName("photo.jpg");
    EXPECT_STREQ(r.GetName(), "photo.JPG");
    r.SetExtension(".png");
    EXPECT_STREQ(r.GetExtension(), ".PNG");
    EXPECT_EQ(r.GetExtensionText(), ".PNG");
    EXPECT_EQ(r.GetCategoryCode(), kCategoryPicture);
    // A null extension leaves the previous one in place.
    r.SetExtension(nullptr);
    EXPECT_STREQ(r.GetExtension(), ".PNG");
    r.SetName("README");
    // A name with no dot clears the extension, and the category falls back to kCategoryOther.
    EXPECT_EQ(r.GetExtension(), nullptr);
    EXPECT_EQ(r.GetCategoryCode(), kCategoryOther);
    // The mark keeps only its low byte: 0x1FF is stored as 0xFF, and the call returns 1.
    EXPECT_EQ(r.SetMark(0x1FF), 1u);
    EXPECT_EQ(r.GetMark(), 0xFFu);
}

class FatRecordPayloadTest : public SectionFileTest {};

TEST_F(FatRecordPayloadTest, RecordRoundTripKeepsTimesClustersAndRuns) {
    auto r = FromEntries({LongNameSlot(u"Day at se.jpg", 0x41), ShortEntry("DAYATS~1JPG", 0x20, 0x12345, 9000)});
    ASSERT_NE(r, nullptr);
    // The first cluster is set again after creation.
    r->SetFirstCluster(0x12345);
    r->SetParentCluster(77);
    r->SetStatusFlags(iFileInformation::kStatusDeleted);
    // The check state is not carried through Save and Load; the loaded record comes back
    // kUnchecked.
    r->SetCheckState(iFileInformation::kChecked);
    CFATDataRun runs;
    // The two extents are appended in this order, and the loaded list must keep both in the same
    // order.
    runs.AppendExtent({0x12343, 2});
    runs.AppendExtent({10, 1});
    r->SetDataRuns(&runs);
    WriteSection([&](IRSData& s) { EXPECT_EQ(r->Save(s), 1); });

    CFATFileAttribute back;
    ReadSection([&](IRSData& s) { EXPECT_EQ(back.Load(s), 1); });
    EXPECT_STREQ(back.GetName(), "Day at se.JPG");
    EXPECT_STREQ(back.GetExtension(), ".JPG");
    EXPECT_EQ(back.GetCategoryCode(), kCategoryPicture);
    EXPECT_EQ(back.GetSize(), 9000u);
    EXPECT_EQ(back.GetFirstCluster(), 0x12345u);
    EXPECT_EQ(back.GetParentCluster(), 77u);
    EXPECT_EQ(back.GetStatusFlags(), iFileInformation::kStatusDeleted);
    EXPECT_EQ(back.GetCheckState(), iFileInformation::kUnchecked);
    EXPECT_EQ(back.GetVolumeStart(), 1000u);
    EXPECT_EQ(back.GetSectorsPerCluster(), 4);
    for (auto get : {&CFATFileAttribute::GetCreationTime, &CFATFileAttribute::GetLastWriteTime,
                     &CFATFileAttribute::GetLastAccessTime}) {
        // a and b start different, so equal values show that both getters wrote the same time.
        uint64_t a = 0, b = 1;
        ((*r).*get)(&a);
        (back.*get)(&b);
        EXPECT_EQ(a, b);
    }
    auto list = back.GetDataRuns();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Extents().size(), 2u);
    EXPECT_EQ(list->Extents()[0], (DataRunExtent{0x12343, 2}));
    EXPECT_EQ(list->Extents()[1], (DataRunExtent{10, 1}));
}

TEST_F(FatRecordPayloadTest, CandidateRoundTripKeepsGeometryAndFlags) {
    CFATSearchedPartitionInfo c;
    c.m_nFileSystemType = 3;
    c.m_nSectorsPerCluster = 8;
    // The data area starts after the volume start, the reserved sectors and two FATs: 32768 + 32 +
    // 2 × 1000 = 34800.
    c.m_nFirstSector = 32768 + 32 + 2 * 1000;
    c.m_nVolumeStart = 32768;
    c.m_nSize = 2000000;
    c.m_nScore = 100;
    c.m_nDirectoryHits = 3;
    c.m_nReservedSectors = 32;
    c.m_nSectorsPerFat = 1000;
    c.m_nClusterCount = 249000;
    c.m_nRoot = 2;
    c.m_nFlags = 0x04 | 0x08 | 0x40 | 0x80;
    // The name is not part of the saved payload and loads back empty.
    std::strcpy(c.m_szName, "not saved");
    WriteSection([&](IRSData& s) { c.Save(s); });
    // The payload is the base part plus 18 bytes of FAT fields.
    EXPECT_EQ(Payload(CSearchedPartitionInfo::kSavedSize + 18).size(), CSearchedPartitionInfo::kSavedSize + 18);

    CFATSearchedPartitionInfo back;
    ReadSection([&](IRSData& s) {
        back.Load(s);
        // Nothing is left after Load, so the payload has no trailing bytes.
        EXPECT_TRUE(NextReadFails(s));  // the payload is 77 + 18 bytes
    });
    EXPECT_EQ(back.GetKind(), 1);
    EXPECT_EQ(back.m_nFileSystemType, 3u);
    EXPECT_EQ(back.m_nSectorsPerCluster, 8);
    EXPECT_EQ(back.m_nFirstSector, c.m_nFirstSector);
    EXPECT_EQ(back.m_nVolumeStart, 32768u);
    EXPECT_EQ(back.m_nSize, 2000000u);
    EXPECT_EQ(back.m_nScore, 100u);
    EXPECT_EQ(back.m_nDirectoryHits, 3u);
    EXPECT_EQ(back.m_nReservedSectors, 32);
    EXPECT_EQ(back.m_nSectorsPerFat, 1000u);
    EXPECT_EQ(back.m_nClusterCount, 249000u);
    EXPECT_EQ(back.m_nRoot, 2u);
    EXPECT_EQ(back.m_nFlags, c.m_nFlags);
    EXPECT_STREQ(back.m_szName, "");
}
