// The carved file's record: naming, its one extent, and its saved form through a real
// scan-state file.
#include "engine/model/CRawFileInformation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/CPackedDataRun.h"
#include "engine/model/SectionFile.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/state/IRSException.h"

namespace {

using Extents = std::vector<DataRunExtent>;

// Copies the record's extents into a vector so tests can compare them with ==. A record without
// runs gives an empty vector.
Extents ExtentsOf(iFileInformation& record) {
    std::unique_ptr<IDataRunList> runs = record.GetDataRuns();
    if (!runs) return {};
    return Extents(runs->Extents().begin(), runs->Extents().end());
}

// Builds a carved-file hit in which only the first sector and the byte size vary; the type id
// stays fixed at 29.
CRawFileInfo Hit(uint64_t firstSector, uint64_t size) {
    CRawFileInfo hit;
    hit.m_nFirstSector = firstSector;
    hit.m_nSize = size;
    hit.m_nTypeId = 29;
    return hit;
}

// A new record is kRaw, with no name, extension or runs, zero size, position and reference, and
// the unnamed category.
TEST(CRawFileInformationTest, StartsUnnamedWithoutData) {
    std::unique_ptr<CRawFileInformation> record(CreateRawFileInformation());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetKind(), iFileInformation::kRaw);
    EXPECT_EQ(record->GetName(), nullptr);
    EXPECT_EQ(record->GetExtension(), nullptr);
    EXPECT_EQ(record->GetCategoryCode(), CRawFileInformation::kUnnamedCategory);
    EXPECT_EQ(record->GetDataRuns(), nullptr);
    EXPECT_EQ(record->GetAvailableFields(), 0x1C7u);
    EXPECT_EQ(record->GetSize(), 0u);
    EXPECT_EQ(record->GetVolumeStart(), 0u);
    EXPECT_EQ(record->GetSectorsPerCluster(), 0);
    EXPECT_EQ(record->GetRecordReference(), 0u);
    EXPECT_EQ(record->GetTempFilePath(), "");
    // Each time getter is called through a member pointer, and the preset 99 shows that each one
    // writes 0.
    for (auto time : {&iFileInformation::GetCreationTime, &iFileInformation::GetLastWriteTime,
                      &iFileInformation::GetLastAccessTime}) {
        uint64_t t = 99;
        ((*record).*time)(&t);
        EXPECT_EQ(t, 0u);
    }
    EXPECT_EQ(record->SetMark(0x1FF), 1u);  // the mark is one byte
    EXPECT_EQ(record->GetMark(), 0xFFu);
    // SetName has no effect; a name comes only from AssignName or a load.
    record->SetName("ignored.JPG");
    EXPECT_EQ(record->GetName(), nullptr);
}

// AssignName takes the extension from the last dot onward, dot included, and chooses the category
// by an exact, case-sensitive comparison of that extension. A name with no dot, or an empty name,
// falls back to 1027.
TEST(CRawFileInformationTest, AssignNameFindsExtensionAndCategory) {
    struct Case {
        const char* name;
        const char* extension;  // null for none
        uint8_t extensionLength;
        uint16_t category;
    };
    const Case cases[] = {
        {"File001.JPG", ".JPG", 4, 1022},
        {"File1234.PNG", ".PNG", 4, 1022},
        {"File001.jpg", ".jpg", 4, 1027},  // compared exactly: carved names carry upper case
        {"File001.MP3", ".MP3", 4, 1024},
        {"File001.ZIP", ".ZIP", 4, 1023},
        {"File001.PDF", ".PDF", 4, 1025},
        {"archive.tar.GZ", ".GZ", 3, 1023},
        {"1-300", nullptr, 0, 1027},
        {"JPG (JPG picture)", nullptr, 0, 1027},
        {"", nullptr, 0, 1027},
    };
    // One record is reused across every case, so each AssignName must fully replace the previous
    // name, extension and category.
    CRawFileInformation record;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record.AssignName(c.name), c.category);
        EXPECT_STREQ(record.GetName(), c.name);
        // The stored length counts the terminating zero, for example 12 for File001.JPG.
        EXPECT_EQ(record.GetNameLength(), std::strlen(c.name) + 1);
        EXPECT_EQ(record.GetCategoryCode(), c.category);
        EXPECT_EQ(record.GetExtensionLength(), c.extensionLength);
        if (c.extension == nullptr) {
            EXPECT_EQ(record.GetExtension(), nullptr);
            EXPECT_EQ(record.GetExtensionText(), "");
        } else {
            EXPECT_STREQ(record.GetExtension(), c.extension);
            // The extension points into the name buffer rather than into a separate copy, for
            // example at offset 11 - 4 = 7 for File001.JPG.
            EXPECT_EQ(record.GetExtension(), record.GetName() + std::strlen(c.name) - c.extensionLength);
            EXPECT_EQ(record.GetExtensionText(), c.extension);
        }
    }
}

TEST(CRawFileInformationTest, ANameTooLongForItsLengthByteIsCut) {
    // 300 characters and a zero would wrap the one-byte length to 45.
    const std::string name = std::string(296, 'n') + ".JPG";
    CRawFileInformation record;
    // The name is cut to kMaxNameLength characters, which with its zero makes a length of 255. The
    // cut drops .JPG, so the category falls back to 1027.
    EXPECT_EQ(record.AssignName(name.c_str()), 1027);  // the cut takes the extension with it
    EXPECT_EQ(record.GetNameLength(), 255);
    EXPECT_EQ(std::strlen(record.GetName()), CRawFileInformation::kMaxNameLength);
    EXPECT_EQ(std::string(record.GetName()), name.substr(0, CRawFileInformation::kMaxNameLength));

    const std::string fits = std::string(250, 'n') + ".JPG";  // 254 characters
    // 254 characters plus the zero exactly fill the length byte, so .JPG survives and the category
    // is 1022.
    EXPECT_EQ(record.AssignName(fits.c_str()), 1022);
    EXPECT_EQ(record.GetNameLength(), 255);
    EXPECT_STREQ(record.GetExtension(), ".JPG");
}

// SetFoundFile makes one extent starting at the first sector, with the size rounded up to whole
// 512-byte sectors: 513 bytes give 2 sectors, 0x40000000 gives 0x200000, and 52428801 gives
// 102401. The largest size gives exactly 2^55, with no wrap to 0. An all-ones first sector with
// size 0 appears as start -1 with 0 sectors.
TEST(CRawFileInformationTest, AHitBecomesOneExtentOfWhole512ByteSectors) {
    struct Case {
        uint64_t firstSector;
        uint64_t size;
        Extents extents;
    };
    const Case cases[] = {
        {700, 1, {{700, 1}}},
        {700, 512, {{700, 1}}},
        {700, 513, {{700, 2}}},
        {0, 0x40000000, {{0, 0x200000}}},
        {5000000000ull, 50 * 1024 * 1024 + 1, {{5000000000ll, 102401}}},
        {700, ~uint64_t(0), {{700, uint64_t(1) << 55}}},  // no wrap to 0
        {~uint64_t(0), 0, {{-1, 0}}},                      // a folder's extent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CRawFileInformation record;
        EXPECT_EQ(record.SetFoundFile(Hit(c.firstSector, c.size)), 1);
        EXPECT_EQ(record.GetSize(), c.size);
        EXPECT_EQ(ExtentsOf(record), c.extents);
        std::unique_ptr<IDataRunList> runs = record.GetDataRuns();
        ASSERT_TRUE(runs);
        EXPECT_EQ(runs->GetKind(), IDataRunList::kNonResidentNtfs);  // unpacked runs come back as kind 2
    }
}

using Bytes = std::vector<uint8_t>;

// The fixture writes and reads one section of a scan-state file. Its helpers build a sample record
// and turn a failed load into its error code.
class RawRecordPayloadTest : public SectionFileTest {
protected:
    // A carved JPEG as the carved-files tree makes it.
    static std::unique_ptr<CRawFileInformation> Photo() {
        // A 513-byte hit at sector 2048 becomes the single extent (2048, 2).
        auto record = std::make_unique<CRawFileInformation>();
        record->AssignName("File001.JPG");
        record->SetFoundFile(Hit(2048, 513));
        record->SetAttributes(iFileInformation::kAttrArchive);
        record->SetStatusFlags(iFileInformation::kStatusDeleted);
        return record;
    }

    int LoadErrorCode(iFileInformation& record) {
        try {
            // Load reports a damaged section by throwing IRSException. The helper returns that
            // exception's code, or 0 when nothing is thrown.
            ReadSection([&](IRSData& s) { record.Load(s); });
        } catch (const IRSException& e) {
            return e.GetErrorCode();
        }
        return 0;
    }
};

// N, the name with its zero, size, attributes, category, status, then the packed run.
const Bytes kPhotoPayload = {
    12, 'F', 'i', 'l', 'e', '0', '0', '1', '.', 'J', 'P', 'G', 0,
    0x01, 0x02, 0, 0, 0, 0, 0, 0,  // 513 bytes
    0x20, 0x00,                    // archive
    0xFE, 0x03,                    // 1022 picture
    0x01,                          // deleted
    5, 0, 0, 0, 0x21, 0x02, 0x00, 0x08, 0x00,  // (2048, 2) and the end byte
    0x00, 0x00,                    // resident value
};

// Save writes exactly the bytes of kPhotoPayload. Loading them into a record that already has
// another name replaces every saved field. Check state, mark, temp path and file count are not in
// the payload, so they stay at their defaults.
TEST_F(RawRecordPayloadTest, SavedBytesAndRoundTrip) {
    std::unique_ptr<CRawFileInformation> photo = Photo();
    photo->SetCheckState(iFileInformation::kChecked);
    photo->SetMark(1);
    photo->SetTempFilePath("/tmp/preview.jpg");
    photo->SetFileCount(3);
    WriteSection([&](IRSData& s) { EXPECT_EQ(photo->Save(s), 1); });
    EXPECT_EQ(Payload(kPhotoPayload.size()), kPhotoPayload);

    CRawFileInformation loaded;
    loaded.AssignName("an older name.PNG");  // replaced by the load
    ReadSection([&](IRSData& s) {
        EXPECT_EQ(loaded.Load(s), 1);
        EXPECT_TRUE(NextReadFails(s));  // the record read exactly its payload
    });
    EXPECT_STREQ(loaded.GetName(), "File001.JPG");
    // The length 12 is the stored N: eleven characters and the zero.
    EXPECT_EQ(loaded.GetNameLength(), 12);
    EXPECT_STREQ(loaded.GetExtension(), ".JPG");
    EXPECT_EQ(loaded.GetSize(), 513u);
    EXPECT_EQ(loaded.GetAttributes(), iFileInformation::kAttrArchive);
    EXPECT_EQ(loaded.GetCategoryCode(), 1022);
    EXPECT_EQ(loaded.GetStatusFlags(), iFileInformation::kStatusDeleted);
    EXPECT_EQ(ExtentsOf(loaded), (Extents{{2048, 2}}));
    // The view state is not saved.
    EXPECT_EQ(loaded.GetCheckState(), iFileInformation::kUnchecked);
    EXPECT_EQ(loaded.GetMark(), 0u);
    EXPECT_EQ(loaded.GetTempFilePath(), "");
    EXPECT_EQ(loaded.GetFileCount(), 0u);
}

// Bytes 23 and 24 hold the category, stored for 1022 as FE 03. Writing 03 04 stores 1027, and the
// load keeps that value instead of working one out from .JPG.
TEST_F(RawRecordPayloadTest, TheStoredCategoryIsKeptAsItStands) {
    Bytes payload = kPhotoPayload;
    payload[23] = 0x03;  // 1027 with the extension .JPG
    payload[24] = 0x04;
    WriteBytes(payload);
    CRawFileInformation loaded;
    ReadSection([&](IRSData& s) { loaded.Load(s); });
    EXPECT_EQ(loaded.GetCategoryCode(), 1027);
}

TEST_F(RawRecordPayloadTest, AnUnnamedRecordWithoutDataRoundTrips) {
    CRawFileInformation blank;
    WriteSection([&](IRSData& s) { blank.Save(s); });
    // A blank record is 20 bytes: N = 0 with no name bytes, eight bytes of size, two of
    // attributes, the category bytes 02 04, one status byte, a four-byte run count of 0, and the
    // two resident bytes.
    EXPECT_EQ(Payload(20), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x04, 0, 0, 0, 0, 0, 0, 0}));
    CRawFileInformation loaded;
    ReadSection([&](IRSData& s) { loaded.Load(s); });
    // The loaded name is an empty string, not null as on a fresh record.
    EXPECT_STREQ(loaded.GetName(), "");
    EXPECT_EQ(loaded.GetExtension(), nullptr);
    EXPECT_EQ(loaded.GetDataRuns(), nullptr);
    EXPECT_EQ(loaded.GetCategoryCode(), CRawFileInformation::kUnnamedCategory);
}

// Load keeps the name ending inside its N bytes. A missing zero replaces the last stored byte, so
// ABDE with the dot becomes AB.D. A zero inside the name ends it early, and N of 0 or 1 leaves an
// empty name.
TEST_F(RawRecordPayloadTest, ALoadedNameIsAlwaysTerminatedInsideItsLength) {
    struct Case {
        Bytes name;  // N and the stored bytes
        std::string loaded;
        const char* extension;
    };
    const Case cases[] = {
        {{5, 'A', 'B', '.', 'D', 'E'}, "AB.D", ".D"},  // no zero where the length says
        {{3, 'x', 0, 'y'}, "x", nullptr},             // a zero inside the name
        {{1, 'Q'}, "", nullptr},
        {{0}, "", nullptr},
    };
    for (const Case& c : cases) {
        Bytes payload = c.name;
        // Only the name differs between cases; everything from byte 13 on is the sample's size,
        // fields and run.
        payload.insert(payload.end(), kPhotoPayload.begin() + 13, kPhotoPayload.end());
        WriteBytes(payload);
        CRawFileInformation loaded;
        ReadSection([&](IRSData& s) { loaded.Load(s); });
        EXPECT_EQ(std::string(loaded.GetName()), c.loaded);
        // The loaded text plus its zero fits within N bytes, or within one byte when N is 0.
        EXPECT_LE(std::strlen(loaded.GetName()) + 1, std::max<size_t>(c.name[0], 1));
        if (c.extension == nullptr)
            EXPECT_EQ(loaded.GetExtension(), nullptr);
        else
            EXPECT_STREQ(loaded.GetExtension(), c.extension);
        EXPECT_EQ(ExtentsOf(loaded), (Extents{{2048, 2}}));
    }
}

// Each payload is cut short or claims more run bytes than the section holds. Load throws with
// kRSErrorCutShort, and the record keeps the sample's name, size and extent.
TEST_F(RawRecordPayloadTest, DamagedPayloadsAreRefusedAndLeaveTheRecordAsItWas) {
    struct Case {
        const char* what;
        Bytes payload;
    };
    Bytes hugeRuns = kPhotoPayload;
    hugeRuns[26] = 0xFF;  // a run count of 0xFF000005 bytes
    hugeRuns[29] = 0xFF;
    const Case cases[] = {
        {"empty", {}},
        {"cut inside the name", Bytes(kPhotoPayload.begin(), kPhotoPayload.begin() + 7)},
        {"cut inside the size", Bytes(kPhotoPayload.begin(), kPhotoPayload.begin() + 16)},
        {"cut before the status", Bytes(kPhotoPayload.begin(), kPhotoPayload.begin() + 25)},
        {"cut inside the run count", Bytes(kPhotoPayload.begin(), kPhotoPayload.begin() + 28)},
        {"cut inside the runs", Bytes(kPhotoPayload.begin(), kPhotoPayload.begin() + 32)},
        {"without the resident value", Bytes(kPhotoPayload.begin(), kPhotoPayload.end() - 2)},
        {"run count past the section", hugeRuns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(c.payload);
        std::unique_ptr<CRawFileInformation> record = Photo();
        EXPECT_EQ(LoadErrorCode(*record), kRSErrorCutShort);
        EXPECT_STREQ(record->GetName(), "File001.JPG");
        EXPECT_EQ(record->GetSize(), 513u);
        EXPECT_EQ(ExtentsOf(*record), (Extents{{2048, 2}}));
    }
}

}  // namespace
