/*
 * Checks CNTFSFileProperties in three ways: its defaults and what SetName derives (extension, name
 * length, category), a Save to a MemoryStream and Load back that carries data runs and MFT
 * segments, and how Load handles an empty or damaged payload. Each test builds its own objects, so
 * no state is shared between tests. Failed reads show up as an IRSException thrown out of Load.
 */
#include "engine/ntfs/CNTFSFileProperties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/model/FileTypeHelpers.h"
#include "engine/model/IDataRunList.h"
#include "engine/state/CRSException.h"
#include "engine/state/IRSData.h"
#include "support/MemoryStream.h"

namespace {

TEST(NTFSFilePropertiesTest, ConstructionAndNames) {
    CNTFSFileProperties r;
    EXPECT_EQ(r.GetName(), nullptr);
    EXPECT_EQ(r.GetExtension(), nullptr);
    EXPECT_EQ(r.GetKind(), 0);
    EXPECT_EQ(r.GetAvailableFields(), 0xFFu);
    EXPECT_EQ(r.GetDataRuns(), nullptr);
    r.SetName("holiday.jpg");
    EXPECT_STREQ(r.GetName(), "holiday.jpg");
    EXPECT_STREQ(r.GetExtension(), ".jpg");
    EXPECT_EQ(r.GetNameLength(), 11);
    EXPECT_EQ(r.GetCategoryCode(), kCategoryPicture);
    r.SetName("report.docx");
    EXPECT_STREQ(r.GetExtension(), ".docx");
    // The ".docx" name must give the same category as the upper-case ".DOCX", so the extension's
    // case does not change the category.
    EXPECT_EQ(r.GetCategoryCode(), GetFileCategory(".DOCX"));
    r.SetName("README");
    EXPECT_EQ(r.GetExtension(), nullptr);
    EXPECT_EQ(r.GetCategoryCode(), kCategoryOther);
    // SetMark returns the mark it replaces: 0 on the first call, then the 5 set here.
    EXPECT_EQ(r.SetMark(5), 0u);
    EXPECT_EQ(r.SetMark(7), 5u);
    uint64_t t = 1;
    // t starts at 1, so passing requires GetLastAccessTime to write 0 into it.
    r.GetLastAccessTime(&t);
    EXPECT_EQ(t, 0u);
}

TEST(NTFSFilePropertiesTest, SavedAndLoadedWithRunsAndSegments) {
    CNoneResidentNTFSDataRunList runs;
    runs.AddExtent(100, 0x80);
    runs.AddExtent(-1, 16);
    runs.AddExtent(50, 10);
    CNTFSFileProperties saved;
    CNTFSFileProperties::Description d;
    d.name = "IMG_0001.JPG";
    d.size = 123456789;
    d.attributes = 0x21;
    d.time = 132593079670000000ULL;
    d.statusFlags = 1;
    d.sectorsPerCluster = 8;
    d.volumeStart = 0x123456789ULL;
    d.recordReference = 777;
    d.runs = &runs;
    saved.Fill(d);
    // The kUnlocated entry must survive the round trip next to the located ones.
    saved.SetSegments(std::make_unique<MftSegmentList>(MftSegmentList{{90, 5}, {94, 7}, {MftSegment::kUnlocated, 9}}));
    saved.SetCheckState(2);
    MemoryStream stream;
    EXPECT_EQ(saved.Save(stream), 1);
    // The fixed part: 2 + 12 + 2 + 8 + 2 + 8 + 1 + 8 + 4 + 8 + 4 bytes ahead of the runs.
    EXPECT_EQ(stream.bytes[0], 12);
    // 2 + 12 + 2 + 8 + 2 + 8 + 1 + 8 = 43, so byte 43 holds the sectors per cluster.
    EXPECT_EQ(stream.bytes[2 + 12 + 2 + 8 + 2 + 8 + 1 + 8], 8);      // sectors per cluster
    // Byte 44 is 0x89, the lowest byte of 0x123456789, so the start is written low byte first.
    EXPECT_EQ(stream.bytes[2 + 12 + 2 + 8 + 2 + 8 + 1 + 8 + 1], 0x89);  // low byte of the start

    CNTFSFileProperties loaded;
    // The check state set here reads back as 0 after Load.
    loaded.SetCheckState(2);
    EXPECT_EQ(loaded.Load(stream), 1);
    // Load must stop exactly at the end of what Save wrote.
    EXPECT_EQ(stream.pos, stream.bytes.size());
    EXPECT_STREQ(loaded.GetName(), "IMG_0001.JPG");
    EXPECT_STREQ(loaded.GetExtension(), ".JPG");
    EXPECT_EQ(loaded.GetCategoryCode(), saved.GetCategoryCode());
    EXPECT_EQ(loaded.GetSize(), 123456789u);
    EXPECT_EQ(loaded.GetAttributes(), 0x21);
    EXPECT_EQ(loaded.GetStatusFlags(), 1);
    EXPECT_EQ(loaded.GetSectorsPerCluster(), 8);
    EXPECT_EQ(loaded.GetVolumeStart(), 0x123456789ULL);
    EXPECT_EQ(loaded.GetRecordReference(), 777u);
    EXPECT_EQ(loaded.GetCheckState(), 0);
    ASSERT_NE(loaded.GetSegments(), nullptr);
    EXPECT_EQ(*loaded.GetSegments(), *saved.GetSegments());
    // The test owns the returned list and deletes it through unique_ptr.
    std::unique_ptr<IDataRunList> back(loaded.GetDataRuns());
    ASSERT_NE(back, nullptr);
    std::vector<std::pair<int64_t, uint64_t>> extents;
    // The sparse extent with start -1 has to come back unchanged and in its place.
    for (const DataRunExtent* e = back->FirstExtent(); e; e = back->NextExtent()) extents.push_back({e->start, e->length});
    EXPECT_EQ(extents, (std::vector<std::pair<int64_t, uint64_t>>{{100, 0x80}, {-1, 16}, {50, 10}}));
}

TEST(NTFSFilePropertiesTest, EmptyNameLoadsAsNoName) {
    CNTFSFileProperties saved;
    MemoryStream stream;
    // A default object has no name, so an empty name is written.
    saved.Save(stream);
    CNTFSFileProperties loaded;
    // A name set before Load shows that loading an empty name clears it.
    loaded.SetName("old.txt");
    loaded.Load(stream);
    EXPECT_EQ(loaded.GetName(), nullptr);
    EXPECT_EQ(loaded.GetExtension(), nullptr);
    EXPECT_EQ(loaded.GetSegments(), nullptr);
    EXPECT_EQ(loaded.GetDataRuns(), nullptr);
}

TEST(NTFSFilePropertiesTest, DamagedPayloadsAreRefused) {
    CNTFSFileProperties saved;
    saved.SetName("a.jpg");
    MemoryStream stream;
    saved.Save(stream);
    // Cut anywhere: the stream's error passes on.
    for (size_t cut = 0; cut + 1 < stream.bytes.size(); cut += 3) {
        MemoryStream shortStream;
        shortStream.bytes.assign(stream.bytes.begin(), stream.bytes.begin() + static_cast<long>(cut));
        CNTFSFileProperties loaded;
        EXPECT_THROW(loaded.Load(shortStream), IRSException) << cut;
    }
    // An absurd segment count is refused before anything is allocated for it.
    MemoryStream huge = stream;
    // The last eight bytes, which Load reads as the segment count here, are set to all ones.
    for (int i = 0; i < 8; ++i) huge.bytes[huge.bytes.size() - 8 + i] = 0xFF;
    CNTFSFileProperties loaded;
    EXPECT_THROW(loaded.Load(huge), IRSException);
}

}  // namespace
