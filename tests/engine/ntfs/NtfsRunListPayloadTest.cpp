// The stored form of NTFS run lists through the real scan-state container.
#include <gtest/gtest.h>

#include <vector>

#include "engine/model/SectionFile.h"
#include "engine/ntfs/NtfsRunList.h"
#include "engine/state/IRSException.h"

namespace {

using RunListPayloadTest = SectionFileTest;

// One section holds the three-run list and then an empty list. That gives 8 + 3 * 24 + 8 = 88
// bytes: a count and three 24-byte runs, then the empty list's count alone. The brace order of a
// run is {lcn, vcn, length}, but the stored order puts the length before the VCN. In the bytes
// checked, 3 is the count, 8 the LCN, 190 the length and 0 the VCN.
TEST_F(RunListPayloadTest, RoundTripsInTheStoredOrder) {
    NtfsRunList list;
    list.runs = {{8, 0, 190}, {-1, 190, 16}, {0x0102030405060708LL, 206, 3}};
    WriteSection([&](IRSData& s) {
        SaveRunList(list, s);
        SaveRunList(NtfsRunList{}, s);
    });
    Bytes payload = Payload(8 + 3 * 24 + 8);
    // count, then LCN, length, VCN of each run.
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 32),
              (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 190, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    ReadSection([&](IRSData& s) {
        NtfsRunList loaded;
        // The target already holds a run, and the expected vector puts it in front of the loaded
        // runs, so LoadRunList appends rather than replaces.
        loaded.runs = {{1, 0, 1}};
        LoadRunList(s, loaded);
        std::vector<NtfsRun> expected = {{1, 0, 1}};
        expected.insert(expected.end(), list.runs.begin(), list.runs.end());
        EXPECT_EQ(loaded.runs, expected);
        // The second load reads the empty list written second, so loads must follow the order of
        // the saves.
        NtfsRunList empty;
        LoadRunList(s, empty);
        EXPECT_TRUE(empty.Empty());
    });
}

TEST_F(RunListPayloadTest, DamagedCountEndsAtTheSectionsEnd) {
    // After the 8-byte count comes a single 24-byte run. It is LCN 5 at offset 0, length 2 at
    // offset 8 and VCN 0, which is run {5, 0, 2}.
    Bytes payload(8, 0xFF);  // a count of 2^64 - 1 ahead of one run
    Bytes run(24, 0);
    run[0] = 5;
    run[8] = 2;
    payload.insert(payload.end(), run.begin(), run.end());
    WriteBytes(payload);
    ReadSection([&](IRSData& s) {
        NtfsRunList loaded;
        int code = 0;
        try {
            LoadRunList(s, loaded);
        } catch (const IRSException& e) {
            code = e.GetErrorCode();
        }
        // The huge count ends in kRSErrorCutShort once the section runs out, and the run read
        // before the error stays in the list.
        EXPECT_EQ(code, kRSErrorCutShort);
        EXPECT_EQ(loaded.runs, (std::vector<NtfsRun>{{5, 0, 2}}));
    });
}

}  // namespace
