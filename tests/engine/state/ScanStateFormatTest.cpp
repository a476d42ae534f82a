// The bytes a scan-state file is made of: header, section headers and block headers.
#include <gtest/gtest.h>

#include "ScanStateTestSupport.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/CZlibCompressor.h"
#include "engine/state/RSGuid.h"

using namespace scanstate_test;

namespace {

// Copies the 16 bytes of the GUID struct exactly as they lie in memory, with no reordering, so
// they can be compared with the text form below.
Bytes GuidBytes(const RSGuid& g) { return Bytes(g.bytes, g.bytes + 16); }

// "6EAE44F3-5CA7-49F8-BD8D-7126D446AACA" in the byte order a GUID has in memory.
Bytes GuidFromText(const std::string& text) {
    // Parses `digits` hex characters starting at offset `at` of the text.
    auto hex = [&](size_t at, int digits) { return std::stoul(text.substr(at, size_t(digits)), nullptr, 16); };
    Bytes out;
    // The first three groups are stored low byte first. For example "6EAE44F3" becomes F3 44 AE
    // 6E, the bytes that follow the magic in the PAGE_KINDS section header below. The last eight
    // bytes are taken two hex digits at a time, in text order, skipping the dash at offset 23.
    const unsigned long a = hex(0, 8), b = hex(9, 4), c = hex(14, 4);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(a >> (8 * i)));
    for (int i = 0; i < 2; ++i) out.push_back(uint8_t(b >> (8 * i)));
    for (int i = 0; i < 2; ++i) out.push_back(uint8_t(c >> (8 * i)));
    for (size_t at : {19, 21, 24, 26, 28, 30, 32, 34}) out.push_back(uint8_t(hex(at, 2)));
    return out;
}

// Builds the expected 124-byte file header: 16 magic bytes, the version at offset 16, the
// description length at 20, and the description from 24, with zeros after it. Callers pass at most
// 100 bytes, so the copy ends by offset 124.
Bytes HeaderBytes(uint32_t version, const std::string& description) {
    Bytes h(kMagic, kMagic + 16);
    h.resize(124);
    PutLe32(h, 16, version);
    PutLe32(h, 20, uint32_t(description.size()));
    std::copy(description.begin(), description.end(), h.begin() + 24);
    return h;
}

// Each test gets its own scratch directory and a fresh writer, so files never carry over between
// tests.
class ScanStateFormat : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.File("ts1.rs");
    CRSDataEx writer{CRSData::kModeWrite};

    // The version comes first because a file just created has no header, and SetDescription
    // answers false until SetVersion has written one.
    void StartFile() {
        ASSERT_TRUE(writer.Open(path.c_str(), true));
        ASSERT_TRUE(writer.SetVersion(2));
    }
};

// Every section GUID constant must match its text form. The magic is the same 16 bytes that open
// the file header and every section header in the golden bytes below.
TEST_F(ScanStateFormat, SectionGuidsHaveTheirInMemoryByteOrder) {
    const std::pair<RSGuid, const char*> table[] = {
        {GUID_RS_MAGIC, "2CB3F4EA-3305-3AB6-F4A8-145A233953B1"},
        {GUID_RS_PAGE_KINDS, "6EAE44F3-5CA7-49F8-BD8D-7126D446AACA"},
        {GUID_RS_NODE_TREE, "D208F26C-078C-4E34-9D71-D91F535F7B57"},
        {GUID_RS_RAW_FILE_INFO, "0F1F07F1-A023-4DEF-940E-2CE80A7A8D3D"},
        {GUID_RS_CONTROLLERS, "302B4294-F432-2E33-A10F-2D1287561D44"},
        {GUID_RS_PARTITIONS, "9332EB42-887D-4145-937D-C3C918EA09FE"},
        {GUID_RS_DISK_IDENTITY, "B071A676-0228-345B-1A2E-33042A77B633"},
        {GUID_RS_VOLUME_IDENTITY, "22F3F416-2317-3567-AE33-21B2114ED998"},
    };
    for (const auto& [guid, text] : table) EXPECT_EQ(GuidBytes(guid), GuidFromText(text)) << text;
    EXPECT_EQ(GuidBytes(GUID_RS_MAGIC), Bytes(kMagic, kMagic + 16));
}

// 0x34 is 52, the description's byte count. It fills offsets 24 to 75, and the remaining 48 bytes
// up to 124 stay zero.
TEST_F(ScanStateFormat, HeaderGoldenBytes) {
    StartFile();
    ASSERT_TRUE(writer.SetDescription("Recovery:Lost File RecoveryDate:2024-5-7:9:3Info:sdb"));
    writer.Close();
    const Bytes expected = {
        0xEA, 0xF4, 0xB3, 0x2C, 0x05, 0x33, 0xB6, 0x3A, 0xF4, 0xA8, 0x14, 0x5A, 0x23, 0x39, 0x53, 0xB1,
        0x02, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00,
        'R', 'e', 'c', 'o', 'v', 'e', 'r', 'y', ':', 'L', 'o', 's', 't', ' ', 'F', 'i', 'l', 'e', ' ',
        'R', 'e', 'c', 'o', 'v', 'e', 'r', 'y', 'D', 'a', 't', 'e', ':', '2', '0', '2', '4', '-', '5',
        '-', '7', ':', '9', ':', '3', 'I', 'n', 'f', 'o', ':', 's', 'd', 'b',
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(expected.size(), 124u);
    EXPECT_EQ(ReadAll(path), expected);
}

// The 150-character description is cut to 100 bytes. The later SetVersion rewrites only the
// version and leaves those 100 bytes in place. The 20-byte read buffer then gets 19 characters
// plus the terminator.
TEST_F(ScanStateFormat, SetVersionKeepsTheDescriptionAndSetDescriptionCutsAt100Bytes) {
    StartFile();
    const std::string longText(150, 'x');
    ASSERT_TRUE(writer.SetDescription(longText.c_str()));
    ASSERT_TRUE(writer.SetVersion(1));
    writer.Close();
    EXPECT_EQ(ReadAll(path), HeaderBytes(1, std::string(100, 'x')));

    CRSDataEx reader(CRSData::kModeRead);
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    char text[20];
    ASSERT_TRUE(reader.GetDescription(text, sizeof text));
    EXPECT_EQ(std::string(text), std::string(19, 'x'));
    EXPECT_EQ(reader.GetVersion(), 1u);
}

// Each section header is 36 bytes: the magic, the section GUID, and a little-endian stored length
// at offset 32. Each block starts with a 2-byte little-endian header holding the length minus one,
// with the top bit clear for stored data. The first section therefore has stored length 5 (a
// 2-byte header plus 3 bytes) and block header 0x0002. The random data does not shrink, so it
// stays stored: 0x0FFF is 4095, and the section length 0x1002 is 4098. The third, empty section
// has length 0 and no block at all.
TEST_F(ScanStateFormat, SectionAndBlockGoldenBytes) {
    StartFile();
    const Bytes noise = RandomData(4096, 7);
    writer.BeginSection(GUID_RS_PARTITIONS);
    writer.Write("abc", 3);
    writer.BeginSection(GUID_RS_PAGE_KINDS);  // ends the open section first
    writer.Write(noise.data(), noise.size());
    writer.BeginSection(GUID_RS_NODE_TREE);
    writer.EndSection();
    writer.Close();

    Bytes expected = HeaderBytes(2, "");
    const Bytes first = {0xEA, 0xF4, 0xB3, 0x2C, 0x05, 0x33, 0xB6, 0x3A, 0xF4, 0xA8, 0x14, 0x5A,
                         0x23, 0x39, 0x53, 0xB1, 0x42, 0xEB, 0x32, 0x93, 0x7D, 0x88, 0x45, 0x41,
                         0x93, 0x7D, 0xC3, 0xC9, 0x18, 0xEA, 0x09, 0xFE, 0x05, 0x00, 0x00, 0x00,
                         0x02, 0x00, 'a', 'b', 'c'};  // a stored block of 3 bytes
    expected.insert(expected.end(), first.begin(), first.end());
    const Bytes second = {0xEA, 0xF4, 0xB3, 0x2C, 0x05, 0x33, 0xB6, 0x3A, 0xF4, 0xA8, 0x14, 0x5A,
                          0x23, 0x39, 0x53, 0xB1, 0xF3, 0x44, 0xAE, 0x6E, 0xA7, 0x5C, 0xF8, 0x49,
                          0xBD, 0x8D, 0x71, 0x26, 0xD4, 0x46, 0xAA, 0xCA, 0x02, 0x10, 0x00, 0x00,
                          0xFF, 0x0F};  // 4098 stored bytes; 4096 bytes kept as they are
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), noise.begin(), noise.end());
    const Bytes third = {0xEA, 0xF4, 0xB3, 0x2C, 0x05, 0x33, 0xB6, 0x3A, 0xF4, 0xA8, 0x14, 0x5A,
                         0x23, 0x39, 0x53, 0xB1, 0x6C, 0xF2, 0x08, 0xD2, 0x8C, 0x07, 0x34, 0x4E,
                         0x9D, 0x71, 0xD9, 0x1F, 0x53, 0x5F, 0x7B, 0x57, 0x00, 0x00, 0x00, 0x00};
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(ReadAll(path), expected);
}

// The writer cuts the payload into blocks of at most 4096 bytes, giving 4096 + 4096 + 1808 =
// 10000. Each block header sets 0x8000 for deflated data, and the section's stored length is the
// sum of 2 + stored length over the blocks.
TEST_F(ScanStateFormat, TenThousandZerosAreThreeDeflatedBlocks) {
    StartFile();
    const Bytes zeros(10000, 0);
    writer.BeginSection(GUID_RS_NODE_TREE);
    writer.Write(zeros.data(), zeros.size());
    writer.EndSection();
    writer.Close();

    const Bytes file = ReadAll(path);
    const ParsedFile parsed = ParseStateFile(file);
    ASSERT_EQ(parsed.sections.size(), 1u);
    const ParsedSection& s = parsed.sections[0];
    ASSERT_EQ(s.blocks.size(), 3u);
    const size_t inputs[] = {4096, 4096, 1808};
    size_t stored = 0;
    for (size_t i = 0; i < 3; ++i) {
        const ParsedBlock& b = s.blocks[i];
        EXPECT_TRUE(b.deflated);
        EXPECT_EQ(b.decodedLength, inputs[i]);
        EXPECT_EQ(Le16(file, b.offset), 0x8000 | (b.storedLength - 1));
        EXPECT_EQ(file[b.offset + 2], 0x78);  // zlib header of level 5
        EXPECT_EQ(file[b.offset + 3], 0x5E);
        stored += 2 + b.storedLength;
    }
    EXPECT_EQ(s.storedLength, stored);
    EXPECT_EQ(s.payload, zeros);
}

// Negative zlib codes that have a text map to it. Any other code, including 0 and -1, gives
// "unknown error".
TEST(ZlibCompressor, NameAndErrorTexts) {
    CZlibCompressor z;
    EXPECT_STREQ(z.GetName(), "zlib");
    const std::pair<int, const char*> table[] = {
        {-2, "invalid stream - bad call"}, {-3, "data error"},   {-4, "not enough memory"},
        {-5, "buffer error - bad call"},   {-6, "version error"}, {-1, "unknown error"},
        {0, "unknown error"},              {-7, "unknown error"},
    };
    for (const auto& [code, text] : table) EXPECT_STREQ(z.GetErrorText(code), text) << code;
}

}  // namespace
