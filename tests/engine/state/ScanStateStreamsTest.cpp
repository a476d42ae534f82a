// The process-wide reader and writer: separate objects, so a background save and a load
// can run at the same time without touching each other.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ScanStateTestSupport.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/RSGuid.h"

using namespace scanstate_test;

namespace {

// Four sections are written in this order and read back in reverse by `LoadMatches`.
const RSGuid kSections[] = {GUID_RS_PAGE_KINDS, GUID_RS_CONTROLLERS, GUID_RS_NODE_TREE, GUID_RS_PARTITIONS};

// Each section is 700000 to 703000 bytes, so each one is larger than one 0x80000 buffer. Adding
// `i` to the seed makes every section's bytes differ.
Bytes SectionData(size_t i, uint32_t seed) { return MixedData(700000 + 1000 * i, seed + uint32_t(i)); }

// Saves four sections through `stream`; false on any stream failure.
bool Save(IRSData& stream, const std::string& path, uint32_t seed) {
    if (!stream.Open(path.c_str(), true)) return false;
    // Stream failures arrive as `IRSException`. `Close` runs before returning false, so a shared
    // writer is left closed for its next use.
    try {
        stream.SetVersion(2);
        for (size_t i = 0; i < std::size(kSections); ++i) {
            const Bytes data = SectionData(i, seed);
            stream.BeginSection(kSections[i]);
            stream.Write(data.data(), data.size());
            stream.EndSection();
        }
    } catch (const IRSException&) {
        stream.Close();
        return false;
    }
    return stream.Close();
}

// Loads the four sections through `stream` (last first) and compares them.
bool LoadMatches(IRSData& stream, const std::string& path, uint32_t seed) {
    if (!stream.Open(path.c_str(), false)) return false;
    bool same = stream.IsValidFile();
    try {
        // `i-- > 0` counts 3, 2, 1, 0 and stops before the unsigned index would wrap around.
        for (size_t i = std::size(kSections); i-- > 0;) {
            const Bytes expected = SectionData(i, seed);
            Bytes back(expected.size());
            stream.BeginSection(kSections[i]);
            stream.Read(back.data(), back.size());
            // A mismatch does not stop the loop; every section is still read.
            same = same && back == expected;
        }
        stream.EndSection();
    } catch (const IRSException&) {
        same = false;
    }
    // The stream is closed on every path, because the same process-wide reader serves each load.
    stream.Close();
    return same;
}

// Eight threads fetch both streams at once. Every pointer they get must equal a later call's, so
// each accessor hands out one object no matter which thread asks first.
TEST(ScanStateStreams, TheReaderAndTheWriterAreTwoLastingObjects) {
    std::vector<IRSData*> readers(8), writers(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            readers[i] = GetStateReader();
            writers[i] = GetStateWriter();
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(readers[i], GetStateReader());
        EXPECT_EQ(writers[i], GetStateWriter());
    }
    ASSERT_NE(GetStateReader(), GetStateWriter());
    // Using a stream in the wrong direction throws code 3, whether that is writing to the reader
    // or asking the writer for the version.
    EXPECT_EQ(ErrorCodeOf([] { GetStateReader()->Write("x", 1); }), 3);
    EXPECT_EQ(ErrorCodeOf([] { GetStateWriter()->GetVersion(); }), 3);
}

TEST(ScanStateStreams, ABackgroundSaveAndALoadRunTogether) {
    ScratchDir dir;
    const std::string saved = dir.File("ts1.rs"), loaded = dir.File("ts2.rs");
    CRSDataEx setup(CRSData::kModeWrite);
    ASSERT_TRUE(Save(setup, loaded, 100));

    // `saving` is atomic because the loader polls it while the saver sets it. `saveOk` is only
    // read after `join`.
    std::atomic<bool> saving{true};
    bool saveOk = false;
    int loads = 0, goodLoads = 0;
    std::thread saver([&] {
        // Three rounds overwrite the same file, and `saveOk` keeps only the last round's result.
        for (uint32_t round = 0; round < 3; ++round) saveOk = Save(*GetStateWriter(), saved, 200);
        saving = false;
    });
    std::thread loader([&] {
        // Loads at least twice, and for as long as the saves go on.
        while (saving || loads < 2) {
            ++loads;
            if (LoadMatches(*GetStateReader(), loaded, 100)) ++goodLoads;
        }
    });
    saver.join();
    loader.join();
    EXPECT_TRUE(saveOk);
    // Every load of the other file must succeed while the writer is busy saving.
    EXPECT_EQ(goodLoads, loads);
    CRSDataEx check(CRSData::kModeRead);
    EXPECT_TRUE(LoadMatches(check, saved, 200));
    // After three overwrites, the saved file holds exactly the four sections of one save.
    EXPECT_TRUE(ParseStateFile(ReadAll(saved)).sections.size() == std::size(kSections));
}

}  // namespace
