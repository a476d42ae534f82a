// Payloads written through the block-coded stream come back byte for byte, and the files
// have the structure an independent parser expects.
#include <gtest/gtest.h>

#include "ScanStateTestSupport.h"
#include "engine/state/CRSDataEx.h"

using namespace scanstate_test;

namespace {

// Each instance runs with one payload size. The writer and reader objects live for the whole test
// and are reopened by every helper call, so the same object goes through several open and close
// cycles.
class ScanStateRoundTrip : public ::testing::TestWithParam<size_t> {
protected:
    ScratchDir dir;
    // `dir` is declared above `path`, so it is built first and `File` already has a folder to
    // name.
    std::string path = dir.File("ts1.rs");
    CRSDataEx writer{CRSData::kModeWrite};
    CRSDataEx reader{CRSData::kModeRead};

    // Writes `data` as one section, in pieces of the given sizes (cycled), or all at once.
    Bytes WriteOneSection(const Bytes& data, std::vector<size_t> pieces = {}) {
        EXPECT_TRUE(writer.Open(path.c_str(), true));
        EXPECT_TRUE(writer.SetVersion(2));
        writer.BeginSection(GUID_RS_NODE_TREE);
        // The default is one piece of `data.size() + 1`, so a single `Write` takes everything. The
        // +1 keeps the piece above zero; a piece of 0 would leave `at` where it is forever. For
        // empty data the loop never runs, so nothing is written.
        if (pieces.empty()) pieces = {data.size() + 1};
        for (size_t at = 0, i = 0; at < data.size(); ++i) {
            // The last piece is clipped to what is left. For example, with 4097 bytes and pieces
            // {1, 4095, 7, ...}, the writes are 1, then 4095, then min(7, 1) = 1.
            const size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
            writer.Write(data.data() + at, n);
            at += n;
        }
        writer.EndSection();
        writer.Close();
        return ReadAll(path);
    }

    // Reads the section back in pieces of the given sizes (cycled).
    Bytes ReadOneSection(size_t size, std::vector<size_t> pieces) {
        EXPECT_TRUE(reader.Open(path.c_str(), false));
        EXPECT_TRUE(reader.IsValidFile());
        reader.BeginSection(GUID_RS_NODE_TREE);
        Bytes out(size);
        for (size_t at = 0, i = 0; at < size; ++i) {
            const size_t n = std::min(pieces[i % pieces.size()], size - at);
            reader.Read(out.data() + at, n);
            at += n;
        }
        reader.EndSection();
        reader.Close();
        return out;
    }
};

TEST_P(ScanStateRoundTrip, OneSection) {
    const size_t size = GetParam();
    // The seed equals the size, so every instance writes different bytes.
    const Bytes data = MixedData(size, uint32_t(size));
    const Bytes file = WriteOneSection(data);

    const ParsedFile parsed = ParseStateFile(file);
    ASSERT_EQ(parsed.sections.size(), 1u);
    EXPECT_EQ(parsed.sections[0].payload, data);
    // Even a single `Write` is cut into blocks. For example, 0x80001 bytes give 128 blocks of 4096
    // from the first buffer, then one block of 1.
    EXPECT_EQ(DecodedSizes(parsed.sections[0]), ExpectedBlockSizes(size));
    // The one section ends the file. Its offset, plus its 36-byte header, plus its stored length,
    // must equal the file size.
    EXPECT_EQ(parsed.sections[0].offset + 36 + parsed.sections[0].storedLength, file.size());

    // How the writes and reads are cut up changes nothing in the file or the bytes read.
    EXPECT_EQ(WriteOneSection(data, {1, 4095, 7, 4097, 100000}), file);
    EXPECT_EQ(ReadOneSection(size, {size + 1}), data);
    // The cycled read pieces cross the 4096-byte block edges at odd places, and the 70000 piece
    // spans several blocks at once.
    EXPECT_EQ(ReadOneSection(size, {3, 4096, 1, 70000, 4095}), data);

    // Not one byte more than was written.
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    reader.BeginSection(GUID_RS_NODE_TREE);
    // `GetSectionLength` reports the stored (encoded) length as the parser sees it, not the
    // payload size.
    EXPECT_EQ(reader.GetSectionLength(), parsed.sections[0].storedLength);
    Bytes all(size + 1);
    // Asking for one byte past the payload must throw, with code 5.
    EXPECT_EQ(ErrorCodeOf([&] { reader.Read(all.data(), size + 1); }), 5);
}

// The sizes sit on and around the 4096-byte block edge and the 0x80000 buffer edge. 0 gives an
// empty section. The last size spans ten buffers and leaves a remainder.
INSTANTIATE_TEST_SUITE_P(Sizes, ScanStateRoundTrip,
                         ::testing::Values(0, 1, 4095, 4096, 4097, 0x7FFFF, 0x80000, 0x80001, 5 * 1024 * 1024 + 333),
                         ::testing::PrintToStringParamName());

TEST(ScanStateRoundTripSections, SeveralSectionsOfSomeMegabytesReadInAnyOrder) {
    ScratchDir dir;
    const std::string path = dir.File("ts2.rs");
    // The list includes an empty section and 0x80001 zero bytes, which cross a buffer edge with
    // highly compressible data.
    const std::pair<RSGuid, Bytes> sections[] = {
        {GUID_RS_PAGE_KINDS, MixedData(3 * 1024 * 1024 + 5, 1)},
        {GUID_RS_CONTROLLERS, Bytes()},
        {GUID_RS_NODE_TREE, RandomData(1536 * 1024, 2)},
        {GUID_RS_RAW_FILE_INFO, Bytes(0x80001, 0)},
        {GUID_RS_PARTITIONS, MixedData(12345, 3)},
    };
    CRSDataEx writer(CRSData::kModeWrite);
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    ASSERT_TRUE(writer.SetVersion(2));
    // No `EndSection` comes between sections. The checks below still expect five sections in this
    // order, so a new `BeginSection` must close the open one.
    for (const auto& [guid, data] : sections) {
        writer.BeginSection(guid);
        writer.Write(data.data(), data.size());
    }
    writer.EndSection();
    // The description is set after the sections, just before `Close`.
    ASSERT_TRUE(writer.SetDescription("several"));
    writer.Close();

    const ParsedFile parsed = ParseStateFile(ReadAll(path));
    ASSERT_EQ(parsed.sections.size(), std::size(sections));
    for (size_t i = 0; i < std::size(sections); ++i) {
        EXPECT_EQ(parsed.sections[i].guid, Bytes(sections[i].first.bytes, sections[i].first.bytes + 16));
        EXPECT_EQ(parsed.sections[i].payload, sections[i].second) << i;
        EXPECT_EQ(DecodedSizes(parsed.sections[i]), ExpectedBlockSizes(sections[i].second.size())) << i;
    }

    CRSDataEx reader(CRSData::kModeRead);
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    EXPECT_EQ(reader.GetVersion(), 2u);
    // The reads jump out of file order and read section 2 twice, so `BeginSection` must find a
    // section by its GUID rather than read on from the current position.
    for (size_t i : {2, 4, 0, 3, 1, 2}) {
        const auto& [guid, data] = sections[i];
        reader.BeginSection(guid);
        EXPECT_EQ(reader.GetSectionLength(), parsed.sections[i].storedLength);
        Bytes back(data.size());
        reader.Read(back.data(), back.size());
        EXPECT_EQ(back, data) << i;
    }
}

}  // namespace
