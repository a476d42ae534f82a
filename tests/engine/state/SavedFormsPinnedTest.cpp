// The saved forms of the FAT and NTFS records, candidates and controllers, pinned byte for
// byte: each is written from known values and compared with bytes laid out by hand, field
// after field, and those bytes load back into the same values. A round trip alone would not
// notice two fields swapped in both the writer and the reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/fat/CFATFileAttribute.h"
#include "engine/fat/CFATSearchedPartitionInfo.h"
#include "engine/fat/FatDirectorySectorSet.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "support/MemoryStream.h"
#include "support/ScanStateReset.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes laid out one little-endian field at a time.
class Layout {
public:
    // Each field is written low byte first, so U16(0x0102) gives 02 01. A value wider than its
    // width loses its high bytes.
    Layout& U8(uint64_t v) { return Put(v, 1); }
    Layout& U16(uint64_t v) { return Put(v, 2); }
    Layout& U32(uint64_t v) { return Put(v, 4); }
    Layout& U64(uint64_t v) { return Put(v, 8); }
    // Writes only the characters, with no length and no terminator. The saved forms put a U16
    // length before the text.
    Layout& Text(const char* text) {
        for (const char* c = text; *c != 0; ++c) bytes.push_back(uint8_t(*c));
        return *this;
    }
    Bytes bytes;

private:
    Layout& Put(uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
};

// The last `n` bytes; `n` must not exceed the size.
Bytes Tail(const Bytes& bytes, size_t n) { return Bytes(bytes.end() - std::ptrdiff_t(n), bytes.end()); }

// A read stream over `bytes`. Comparing its final pos with the size shows a loader read every byte
// and no more.
MemoryStream StreamOf(const Bytes& bytes) {
    MemoryStream stream;
    stream.bytes = bytes;
    return stream;
}

// Each field gets its own byte pattern, so a swapped, shortened or misplaced field changes the
// bytes.
TEST(SavedFormsPinnedTest, FatRecordPayload) {
    CFATFileAttribute record;
    record.SetName("IMG_0001.jpg");
    record.SetSize(0x0102030405060708);
    record.SetAttributes(0x0021);
    record.SetTimes(0x1112131415161718, 0x2122232425262728, 0x3132333435363738);
    record.SetStatusFlags(0x01);
    record.SetFirstCluster(0x41424344);
    record.SetParentCluster(0x51525354);
    record.SetPosition(0x0000616263646566, 0x40);
    // The name set as IMG_0001.jpg is saved with its extension in capitals. The record fills in
    // category 1022 itself, as no setter gives it. SetPosition takes the start first, but the
    // sectors-per-cluster byte is written before the volume start.
    const Bytes expected = Layout()
                               .U16(4).Text(".JPG")  // extension, dot included
                               .U16(12).Text("IMG_0001.JPG")
                               .U16(1022)  // category: picture
                               .U64(0x0102030405060708)
                               .U16(0x0021)
                               .U64(0x1112131415161718)  // creation
                               .U64(0x2122232425262728)  // last write
                               .U64(0x3132333435363738)  // last access
                               .U8(0x01)
                               .U32(0x41424344)  // first cluster
                               .U32(0x51525354)  // parent cluster
                               .U8(0x40)
                               .U64(0x0000616263646566)
                               .U32(0)  // no data runs follow
                               .bytes;
    MemoryStream out;
    ASSERT_EQ(record.Save(out), 1);
    EXPECT_EQ(out.bytes, expected);

    MemoryStream in = StreamOf(expected);
    CFATFileAttribute loaded;
    ASSERT_EQ(loaded.Load(in), 1);
    EXPECT_EQ(in.pos, expected.size());
    EXPECT_STREQ(loaded.GetName(), "IMG_0001.JPG");
    EXPECT_STREQ(loaded.GetExtension(), ".JPG");
    EXPECT_EQ(loaded.GetCategoryCode(), 1022);
    EXPECT_EQ(loaded.GetSize(), 0x0102030405060708u);
    EXPECT_EQ(loaded.GetAttributes(), 0x0021);
    uint64_t creation = 0, write = 0, access = 0;
    loaded.GetCreationTime(&creation);
    loaded.GetLastWriteTime(&write);
    loaded.GetLastAccessTime(&access);
    EXPECT_EQ(creation, 0x1112131415161718u);
    EXPECT_EQ(write, 0x2122232425262728u);
    EXPECT_EQ(access, 0x3132333435363738u);
    EXPECT_EQ(loaded.GetStatusFlags(), 0x01);
    EXPECT_EQ(loaded.GetFirstCluster(), 0x41424344u);
    EXPECT_EQ(loaded.GetParentCluster(), 0x51525354u);
    EXPECT_EQ(loaded.GetSectorsPerCluster(), 0x40);
    EXPECT_EQ(loaded.GetVolumeStart(), 0x0000616263646566u);
    // A run count of 0 loads as no packed runs at all.
    EXPECT_EQ(loaded.GetPackedRuns(), nullptr);
}

TEST(SavedFormsPinnedTest, FatDirectorySectorSet) {
    FatDirectorySectorSet set;
    set[0x0000000A0B0C0D0E] = {0x11121314, 0x21222324};
    set[0x0000000000001000] = {};  // a directory sector without "." and ".."
    // A count, then entries in ascending sector order whatever the insertion order. The entry with
    // default clusters is written as two 0xFFFFFFFF values and loads back as kNone.
    const Bytes expected = Layout()
                               .U32(2)
                               .U64(0x1000).U32(0xFFFFFFFF).U32(0xFFFFFFFF)  // in sector order
                               .U64(0x0000000A0B0C0D0E).U32(0x11121314).U32(0x21222324)
                               .bytes;
    MemoryStream out;
    SaveDirectorySectors(set, out);
    EXPECT_EQ(out.bytes, expected);

    MemoryStream in = StreamOf(expected);
    FatDirectorySectorSet loaded;
    LoadDirectorySectors(loaded, in);
    // The size is checked before operator[] is used below, because operator[] would add a missing
    // key.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0x0000000A0B0C0D0E].dotCluster, 0x11121314u);
    EXPECT_EQ(loaded[0x0000000A0B0C0D0E].dotDotCluster, 0x21222324u);
    EXPECT_EQ(loaded[0x1000].dotCluster, FatDirectoryClusters::kNone);
}

TEST(SavedFormsPinnedTest, FatCandidateTail) {
    CFATSearchedPartitionInfo c;
    c.m_nReservedSectors = 0x0102;
    c.m_nSectorsPerFat = 0x11121314;
    c.m_nClusterCount = 0x21222324;
    c.m_nRoot = 0x31323334;
    c.m_nFlags = 0x000003DC;
    // The FAT fields are the last 18 bytes of the saved candidate: a U16 of reserved sectors, then
    // four U32 values.
    const Bytes tail = Layout().U16(0x0102).U32(0x11121314).U32(0x21222324).U32(0x31323334).U32(0x3DC).bytes;
    ASSERT_EQ(tail.size(), CFATSearchedPartitionInfo::kOwnSavedSize);
    MemoryStream out;
    c.Save(out);
    EXPECT_EQ(Tail(out.bytes, tail.size()), tail);

    // The base fields as the base writes them, then the hand-laid tail.
    MemoryStream base;
    // Only the tail is replaced, so the FAT fields are the only ones that can take the test values
    // when it loads.
    CFATSearchedPartitionInfo().Save(base);
    Bytes bytes(base.bytes.begin(), base.bytes.end() - std::ptrdiff_t(tail.size()));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    MemoryStream in = StreamOf(bytes);
    CFATSearchedPartitionInfo loaded;
    loaded.Load(in);
    EXPECT_EQ(in.pos, bytes.size());
    EXPECT_EQ(loaded.m_nReservedSectors, 0x0102);
    EXPECT_EQ(loaded.m_nSectorsPerFat, 0x11121314u);
    EXPECT_EQ(loaded.m_nClusterCount, 0x21222324u);
    EXPECT_EQ(loaded.m_nRoot, 0x31323334u);
    EXPECT_EQ(loaded.m_nFlags, 0x3DCu);
}

TEST(SavedFormsPinnedTest, NtfsCandidateTail) {
    CSearchedNTFSPartitionInfo c;
    c.m_nVolumeSerial = 0x0102030405060708;
    c.m_nEvidenceFlags = 0xA5;
    uint64_t* const fields[] = {&c.m_bMftStartKnown,     &c.m_nClusters,          &c.m_nLogFileHitSectors,
                                &c.m_nAttrDefHitSectors, &c.m_nUpCaseHitSectors,  &c.m_nMftStartSector,
                                &c.m_nLogFileRecordSector, &c.m_nAttrDefRecordSector, &c.m_nUpCaseRecordSector,
                                &c.m_nBitmapSectors};
    // Each field its own value: 0x1000...01 for the first, 0x2000...02 for the second, ...
    for (uint64_t i = 0; i < 10; ++i) *fields[i] = ((i + 1) << 60) | (i + 1);
    Layout layout;
    // The serial, then a U32 of 2 that no field set here supplies, then the evidence flags as a
    // U32. With the ten U64 values that makes 96 bytes.
    layout.U64(0x0102030405060708).U32(2).U32(0xA5);
    // In the order: MFT start known, clusters, $LogFile hits, $AttrDef hits, $UpCase hits,
    // MFT start, $LogFile record, $AttrDef record, $UpCase record, $Bitmap sectors.
    for (uint64_t i = 0; i < 10; ++i) layout.U64(((i + 1) << 60) | (i + 1));
    const Bytes tail = layout.bytes;
    ASSERT_EQ(tail.size(), CSearchedNTFSPartitionInfo::kNtfsSavedSize);
    MemoryStream out;
    c.Save(out);
    EXPECT_EQ(Tail(out.bytes, tail.size()), tail);

    MemoryStream base;
    // The same splice as for the FAT tail, this time with the 96-byte NTFS tail.
    CSearchedNTFSPartitionInfo().Save(base);
    Bytes bytes(base.bytes.begin(), base.bytes.end() - std::ptrdiff_t(tail.size()));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    MemoryStream in = StreamOf(bytes);
    CSearchedNTFSPartitionInfo loaded;
    loaded.Load(in);
    EXPECT_EQ(in.pos, bytes.size());
    EXPECT_EQ(loaded.m_nVolumeSerial, 0x0102030405060708u);
    EXPECT_EQ(loaded.m_nEvidenceFlags, 0xA5u);
    EXPECT_EQ(loaded.m_bMftStartKnown, (1ull << 60) | 1);
    EXPECT_EQ(loaded.m_nClusters, (2ull << 60) | 2);
    EXPECT_EQ(loaded.m_nLogFileHitSectors, (3ull << 60) | 3);
    EXPECT_EQ(loaded.m_nAttrDefHitSectors, (4ull << 60) | 4);
    EXPECT_EQ(loaded.m_nUpCaseHitSectors, (5ull << 60) | 5);
    EXPECT_EQ(loaded.m_nMftStartSector, (6ull << 60) | 6);
    EXPECT_EQ(loaded.m_nLogFileRecordSector, (7ull << 60) | 7);
    EXPECT_EQ(loaded.m_nAttrDefRecordSector, (8ull << 60) | 8);
    EXPECT_EQ(loaded.m_nUpCaseRecordSector, (9ull << 60) | 9);
    EXPECT_EQ(loaded.m_nBitmapSectors, (10ull << 60) | 10);
}

// Here the controller's state is checked the other way round: it is loaded from hand-laid bytes
// first, then saved and compared with those same bytes.
TEST(SavedFormsPinnedTest, NtfsControllerPayload) {
    ResetScanState(512);
    // Evidence count 2. Each entry is a U64 sector, two U8 values and a U64 run count, followed by
    // that many LCN, length, VCN triples; the second entry has no runs. A range count and one
    // range close the state.
    const Bytes expected = Layout()
                               .U64(2)  // $MFT evidence
                               .U64(0x0000001011121314).U8(2).U8(8)  // sector, sectors per record, per cluster
                               .U64(2)  // its runs: LCN, length, VCN
                               .U64(0x21).U64(0x31).U64(0)
                               .U64(0x41).U64(0x51).U64(0x31)
                               .U64(0x0000002021222324).U8(8).U8(1)
                               .U64(0)
                               .U64(1)  // record ranges: first sector, record count
                               .U64(0x0000003031323334).U64(0x45)
                               .bytes;
    MemoryStream in = StreamOf(expected);
    CNTFSSearchController controller;
    controller.LoadState(in);
    EXPECT_EQ(in.pos, expected.size());
    const MftEvidenceList& evidence = controller.GetMftEvidence();
    ASSERT_EQ(evidence.size(), 2u);
    EXPECT_EQ(evidence[0].sector, 0x0000001011121314u);
    EXPECT_EQ(evidence[0].sectorsPerRecord, 2);
    EXPECT_EQ(evidence[0].sectorsPerCluster, 8);
    ASSERT_EQ(evidence[0].runs.runs.size(), 2u);
    EXPECT_EQ(evidence[0].runs.runs[1].lcn, 0x41);
    EXPECT_EQ(evidence[0].runs.runs[1].length, 0x51u);
    EXPECT_EQ(evidence[0].runs.runs[1].vcn, 0x31u);
    EXPECT_EQ(evidence[1].sectorsPerRecord, 8);
    EXPECT_EQ(evidence[1].sectorsPerCluster, 1);
    EXPECT_TRUE(evidence[1].runs.runs.empty());
    ASSERT_EQ(controller.GetRecordRanges().ranges.size(), 1u);
    EXPECT_EQ(controller.GetRecordRanges().ranges[0].first, 0x0000003031323334u);
    EXPECT_EQ(controller.GetRecordRanges().ranges[0].count, 0x45u);

    MemoryStream out;
    controller.SaveState(out);
    // Saving the loaded controller gives back every byte, so the writer and reader match the hand
    // layout and not just each other.
    EXPECT_EQ(out.bytes, expected);
}

}  // namespace
