// Data-run payloads written and read through the real scan-state container.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/model/CPackedDataRun.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/SectionFile.h"
#include "engine/state/IRSException.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Extents = std::vector<DataRunExtent>;

// Copies the extents into a vector so that lists compare as values.
Extents ExtentsOf(const IDataRunList& list) { return Extents(list.Extents().begin(), list.Extents().end()); }

using PayloadTest = SectionFileTest;

TEST_F(PayloadTest, PackedRunOfTheWorkedExample) {
    CNoneResidentNTFSDataRunList list;
    list.AddExtent(100, 0x80);
    list.AddExtent(-1, 16);
    list.AddExtent(50, 10);
    std::unique_ptr<CPackedDataRun> packed = PackDataRuns(&list);
    ASSERT_TRUE(packed);
    WriteSection([&](IRSData& s) { SavePackedRuns(*packed, s); });
    // The payload is the pair-byte count as a 32-bit little-endian 10, then the ten pair bytes,
    // then two bytes of resident value: 4 + 10 + 2 = 16.
    EXPECT_EQ(Payload(16),
              (Bytes{10, 0, 0, 0, 0x12, 0x80, 0x00, 0x64, 0x01, 0x10, 0x11, 0x0A, 0xCE, 0x00, 0x00, 0x00}));

    ReadSection([&](IRSData& s) {
        std::unique_ptr<CPackedDataRun> loaded = LoadPackedRuns(s);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->pairs, packed->pairs);
        EXPECT_EQ(loaded->residentValue, 0u);
        EXPECT_EQ(ExtentsOf(*UnpackDataRuns(loaded.get())), ExtentsOf(list));
    });
}

TEST_F(PayloadTest, PackedResidentValueKeepsItsLow16Bits) {
    struct Case {
        uint32_t value;
        uint32_t loaded;
    };
    // Only 16 bits of resident value go into the payload, so 0x1234 survives while 0x12345 loads
    // as 0x2345, both in the loaded CPackedDataRun and in the list unpacked from it.
    for (Case c : {Case{0x1234, 0x1234}, Case{0x12345, 0x2345}}) {
        CResidentNTFSDataRunList resident;
        resident.AddExtent(4242, 1, c.value);
        std::unique_ptr<CPackedDataRun> packed = PackDataRuns(&resident);
        ASSERT_TRUE(packed);
        WriteSection([&](IRSData& s) { SavePackedRuns(*packed, s); });
        ReadSection([&](IRSData& s) {
            std::unique_ptr<CPackedDataRun> loaded = LoadPackedRuns(s);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->residentValue, c.loaded);
            std::unique_ptr<IDataRunList> back = UnpackDataRuns(loaded.get());
            ASSERT_TRUE(back);
            EXPECT_EQ(back->GetKind(), IDataRunList::kResidentNtfs);
            EXPECT_EQ(back->GetResidentValue(), c.loaded);
            EXPECT_EQ(ExtentsOf(*back), (Extents{{4242, 1}}));
        });
    }
}

TEST_F(PayloadTest, PackedRunWithoutBytes) {
    CPackedDataRun empty;
    WriteSection([&](IRSData& s) { SavePackedRuns(empty, s); });
    // An empty run still writes a zero count and a zero 16-bit value, 4 + 2 bytes. It loads as a
    // non-null record with no pairs, which UnpackDataRuns then refuses.
    EXPECT_EQ(Payload(6), (Bytes{0, 0, 0, 0, 0, 0}));
    ReadSection([&](IRSData& s) {
        std::unique_ptr<CPackedDataRun> loaded = LoadPackedRuns(s);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->pairs.empty());
        EXPECT_EQ(UnpackDataRuns(loaded.get()), nullptr);
    });
}

TEST_F(PayloadTest, DamagedPackedRunIsRefusedAndTheStreamStaysFailed) {
    struct Case {
        const char* what;
        Bytes payload;
    };
    // Each payload is shorter than its header promises. The cases are 20 pair bytes with only 6
    // left, a count of 0xFFFFFFFF, four pair bytes followed by one of the two value bytes, and a
    // count cut to two of its four bytes. LoadPackedRuns returns null, and the stream stays
    // failed, so the next read fails too.
    for (const Case& c : std::vector<Case>{
             {"count past the section", {20, 0, 0, 0, 0x11, 4, 10, 0, 0, 0}},
             {"count of 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 4, 10, 0, 0, 0}},
             {"value cut short", {4, 0, 0, 0, 0x11, 4, 10, 0, 7}},
             {"count cut short", {4, 0}},
         }) {
        WriteBytes(c.payload);
        ReadSection([&](IRSData& s) {
            EXPECT_EQ(LoadPackedRuns(s), nullptr) << c.what;
            EXPECT_TRUE(NextReadFails(s)) << c.what;
        });
    }
}

TEST_F(PayloadTest, ListPayloadOfEveryKind) {
    CFATDataRun fat;
    fat.AppendExtent({2, 5});
    fat.AppendExtent({100, 1});
    CResidentNTFSDataRunList resident;
    resident.AddExtent(0x1122334455667788LL, 1, 0xA1B2C3D4);
    CNoneResidentNTFSDataRunList runs;
    runs.AddExtent(-1, 16);
    runs.AddExtent(7, 3);
    CRAWDataRunList raw;
    raw.AddExtent(2048, 40);

    // The lists go back to back into one section and must be loaded in the same order, since each
    // Load reads from where the previous one stopped.
    WriteSection([&](IRSData& s) {
        fat.Save(s);
        resident.Save(s);
        runs.Save(s);
        raw.Save(s);
    });
    // count, then start and length of each extent; the resident list adds its value.
    Bytes fatBytes = {2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0,
                      100, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Here the resident list stores its whole 32-bit value, unlike the packed form, which keeps 16
    // bits.
    Bytes residentBytes = {1, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                           1, 0, 0, 0, 0, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1};
    // Only the first two lists' bytes are compared directly; the other two are checked by loading
    // them back.
    Bytes payload = Payload(fatBytes.size() + residentBytes.size());
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + fatBytes.size()), fatBytes);
    EXPECT_EQ(Bytes(payload.begin() + fatBytes.size(), payload.end()), residentBytes);

    ReadSection([&](IRSData& s) {
        CFATDataRun fat2;
        fat2.AppendExtent({1, 1});  // Load appends to what is there, without merging
        fat2.Load(s);
        EXPECT_EQ(ExtentsOf(fat2), (Extents{{1, 1}, {2, 5}, {100, 1}}));
        CResidentNTFSDataRunList resident2;
        resident2.Load(s);
        EXPECT_EQ(ExtentsOf(resident2), ExtentsOf(resident));
        EXPECT_EQ(resident2.GetResidentValue(), 0xA1B2C3D4u);
        CNoneResidentNTFSDataRunList runs2;
        runs2.Load(s);
        EXPECT_EQ(ExtentsOf(runs2), ExtentsOf(runs));
        CRAWDataRunList raw2;
        raw2.Load(s);
        EXPECT_EQ(ExtentsOf(raw2), ExtentsOf(raw));
        // The four loads together use up the section exactly.
        EXPECT_TRUE(NextReadFails(s));
    });
}

TEST_F(PayloadTest, DamagedListCountThrowsAfterWhatTheSectionHolds) {
    // Two extents stored under a count of four billion: the load ends at the section's end
    // with the stream's error, holding only what was there.
    Bytes payload = {0x00, 0x00, 0x00, 0xF0};
    for (int i = 0; i < 2; ++i) {
        // Each extent is 16 bytes: an 8-byte start of 10 + i and an 8-byte length of 1.
        Bytes extent(16, 0);
        extent[0] = static_cast<uint8_t>(10 + i);
        extent[8] = 1;
        payload.insert(payload.end(), extent.begin(), extent.end());
    }
    WriteBytes(payload);
    ReadSection([&](IRSData& s) {
        CNoneResidentNTFSDataRunList list;
        // The code stays 0 if Load does not throw, which fails the check below.
        int code = 0;
        try {
            list.Load(s);
        } catch (const IRSException& e) {
            code = e.GetErrorCode();
        }
        EXPECT_EQ(code, kRSErrorCutShort);
        EXPECT_EQ(ExtentsOf(list), (Extents{{10, 1}, {11, 1}}));
    });
}

}  // namespace
