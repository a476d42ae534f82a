// How the scan-state stream refuses damaged files and misuse: every error code, and the
// header operations that answer false.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ScanStateTestSupport.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/RSGuid.h"

using namespace scanstate_test;

namespace {

const uint8_t* G(const RSGuid& g) { return g.bytes; }

class ScanStateErrors : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.File("ts1.rs");
    CRSDataEx writer{CRSData::kModeWrite};
    CRSDataEx reader{CRSData::kModeRead};

    // A file written by the stream: one section per entry.
    void WriteFile(const std::vector<std::pair<RSGuid, Bytes>>& sections, const std::string& at = "") {
        ASSERT_TRUE(writer.Open((at.empty() ? path : at).c_str(), true));
        ASSERT_TRUE(writer.SetVersion(2));
        for (const auto& [guid, data] : sections) {
            writer.BeginSection(guid);
            writer.Write(data.data(), data.size());
            writer.EndSection();
        }
        writer.Close();
    }

    void OpenReader(const Bytes& file) {
        WriteAll(path, file);
        ASSERT_TRUE(reader.Open(path.c_str(), false));
    }

    // The code thrown by reading `count` bytes of the section `guid` (0 when all went well).
    int ReadCode(const RSGuid& guid, size_t count, Bytes* out = nullptr) {
        return ErrorCodeOf([&] {
            reader.BeginSection(guid);
            Bytes buffer(count);
            reader.Read(buffer.data(), count);
            if (out) *out = buffer;
        });
    }
};

// --- code 2: a header this program cannot read ---

TEST_F(ScanStateErrors, VersionThreeOrMoreIsCode2AndNotAValidFile) {
    for (uint32_t version : {3u, 4u, 0xFFFFFFFFu}) {
        ASSERT_TRUE(writer.Open(path.c_str(), true));
        ASSERT_TRUE(writer.SetVersion(version));
        writer.Close();
        ASSERT_TRUE(reader.Open(path.c_str(), false));
        EXPECT_FALSE(reader.IsValidFile()) << version;
        EXPECT_EQ(ErrorCodeOf([&] { reader.GetVersion(); }), 2) << version;
    }
}

TEST_F(ScanStateErrors, DescriptionLengthAbove100IsCode2) {
    WriteFile({});
    Bytes file = ReadAll(path);
    for (uint32_t length : {101u, 0x80000000u, 0xFFFFFFFFu}) {
        PutLe32(file, 20, length);
        OpenReader(file);
        char text[260];
        EXPECT_EQ(ErrorCodeOf([&] { reader.GetDescription(text, sizeof text); }), 2) << length;
    }
    PutLe32(file, 20, 100);
    OpenReader(file);
    char text[260];
    EXPECT_TRUE(reader.GetDescription(text, sizeof text));
    EXPECT_EQ(std::strlen(text), 0u);  // the header's description bytes are zeros
}

// --- code 3: an operation of the other side ---

TEST_F(ScanStateErrors, OperationsOfTheOtherSideAreCode3) {
    WriteFile({{GUID_RS_NODE_TREE, Bytes(10, 1)}});
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    reader.BeginSection(GUID_RS_NODE_TREE);
    ASSERT_TRUE(writer.Open(dir.File("other.rs").c_str(), true));
    writer.SetVersion(2);
    writer.BeginSection(GUID_RS_NODE_TREE);
    char buffer[16] = {};
    const std::pair<const char*, std::function<void()>> table[] = {
        {"reader SetVersion", [&] { reader.SetVersion(2); }},
        {"reader SetDescription", [&] { reader.SetDescription("x"); }},
        {"reader Write", [&] { reader.Write("x", 1); }},
        {"reader Flush", [&] { reader.Flush(); }},
        {"writer GetVersion", [&] { writer.GetVersion(); }},
        {"writer GetDescription", [&] { writer.GetDescription(buffer, sizeof buffer); }},
        {"writer Read", [&] { writer.Read(buffer, 1); }},
    };
    for (const auto& [name, op] : table) EXPECT_EQ(ErrorCodeOf(op), 3) << name;
    EXPECT_FALSE(reader.WriteHeader(RSHeaderRecord::Fresh(2)));  // false, not thrown
    // The streams are untouched by the refused calls.
    reader.Read(buffer, 10);
    EXPECT_EQ(Bytes(buffer, buffer + 10), Bytes(10, 1));
}

// --- code 5: a block cut short or damaged, or a read past the section ---

TEST_F(ScanStateErrors, ReadingFromAnEmptySectionIsCode5) {
    WriteFile({{GUID_RS_CONTROLLERS, {}}});
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    EXPECT_EQ(ReadCode(GUID_RS_CONTROLLERS, 0), 0);
    EXPECT_EQ(reader.GetSectionLength(), 0u);
    EXPECT_EQ(ReadCode(GUID_RS_CONTROLLERS, 1), 5);
}

TEST_F(ScanStateErrors, ASectionEndingInsideABlockIsCode5) {
    const Bytes good = StoredBlock({'a', 'b', 'c'});
    // Stored lengths that end inside the header or the data of the block.
    for (uint32_t cut : {1u, 2u, 4u}) {
        Bytes file = BuildFile({{G(GUID_RS_NODE_TREE), good}});
        PutLe32(file, 124 + 32, cut);
        OpenReader(file);
        EXPECT_EQ(ReadCode(GUID_RS_NODE_TREE, 1), 5) << cut;
    }
    // A stray byte after a whole block.
    OpenReader(BuildFile({{G(GUID_RS_NODE_TREE), Concat({good, {0x00}})}}));
    Bytes out;
    EXPECT_EQ(ReadCode(GUID_RS_NODE_TREE, 3, &out), 0);
    EXPECT_EQ(out, Bytes({'a', 'b', 'c'}));
    EXPECT_EQ(ErrorCodeOf([&] { reader.Read(out.data(), 1); }), 5);
}

TEST_F(ScanStateErrors, ASectionLongerThanTheFileIsCode5) {
    WriteFile({{GUID_RS_PARTITIONS, RandomData(10000, 1)}, {GUID_RS_NODE_TREE, RandomData(10000, 2)}});
    Bytes file = ReadAll(path);
    file.resize(file.size() - 100);  // a save cut short
    OpenReader(file);
    EXPECT_EQ(ReadCode(GUID_RS_PARTITIONS, 10000), 0);
    // Refused when the section is found, before any of it is read.
    EXPECT_EQ(ErrorCodeOf([&] { reader.BeginSection(GUID_RS_NODE_TREE); }), 5);
}

TEST_F(ScanStateErrors, ADeflatedBlockThatDoesNotInflateCleanlyIsCode5NeverData) {
    const Bytes zeros100(100, 0);
    Bytes badChecksum = Deflate5(zeros100.data(), 100);
    badChecksum.back() ^= 0x01;
    Bytes trailing = Deflate5(zeros100.data(), 100);
    trailing.push_back(0x00);
    const Bytes zeros5000(5000, 0);
    const std::pair<const char*, Bytes> table[] = {
        {"not zlib at all", DeflatedBlock(RandomData(50, 3))},
        {"wrong Adler-32", DeflatedBlock(badChecksum)},
        {"bytes after the stream", DeflatedBlock(trailing)},
        {"stream cut short", DeflatedBlock(Bytes(badChecksum.begin(), badChecksum.end() - 3))},
        {"inflates to more than 4096 bytes", DeflatedBlock(Deflate5(zeros5000.data(), 5000))},
        {"inflates to nothing", DeflatedBlock(Deflate5(nullptr, 0))},
    };
    for (const auto& [name, block] : table) {
        // A good block first: its bytes are served, then the bad one stops the read.
        OpenReader(BuildFile({{G(GUID_RS_RAW_FILE_INFO), Concat({StoredBlock({7, 7}), block})}}));
        Bytes out;
        EXPECT_EQ(ReadCode(GUID_RS_RAW_FILE_INFO, 2, &out), 0) << name;
        EXPECT_EQ(out, Bytes({7, 7})) << name;
        EXPECT_EQ(ErrorCodeOf([&] { reader.Read(out.data(), 1); }), 5) << name;
    }
}

TEST_F(ScanStateErrors, AFlippedByteInsideAWrittenFileIsRefused) {
    // Flips each byte of a deflated block's data in turn: never served as other data.
    const Bytes data = MixedData(9000, 5);
    WriteFile({{GUID_RS_NODE_TREE, data}});
    const Bytes file = ReadAll(path);
    const ParsedFile parsed = ParseStateFile(file);
    ASSERT_EQ(parsed.sections.size(), 1u);
    const ParsedBlock* deflated = nullptr;
    for (const auto& b : parsed.sections[0].blocks)
        if (b.deflated) deflated = &b;
    ASSERT_NE(deflated, nullptr);
    for (size_t i = 0; i < deflated->storedLength; ++i) {
        Bytes damaged = file;
        damaged[deflated->offset + 2 + i] ^= 0x20;
        OpenReader(damaged);
        Bytes out;
        const int code = ReadCode(GUID_RS_NODE_TREE, data.size(), &out);
        EXPECT_TRUE(code == 5 || (code == 0 && out == data)) << "byte " << i << " code " << code;
    }
}

// --- code 6: writing fails ---

TEST_F(ScanStateErrors, WritingWithoutAFileIsCode6) {
    EXPECT_EQ(ErrorCodeOf([&] { writer.BeginSection(GUID_RS_NODE_TREE); }), 6);
    EXPECT_FALSE(writer.SetVersion(2));
    EXPECT_FALSE(writer.SetDescription("x"));
}

// The file-size limit stands in for a full disk: writes past it fail.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int);
};

TEST_F(ScanStateErrors, AFailedWriteIsCode6) {
    const Bytes noise = RandomData(0x80000 + 10, 4);
    // The buffer flushes when it is full: the flush passes the limit.
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    ASSERT_TRUE(writer.SetVersion(2));
    {
        FileSizeLimit limit(300000);
        writer.BeginSection(GUID_RS_NODE_TREE);
        EXPECT_EQ(ErrorCodeOf([&] { writer.Write(noise.data(), noise.size()); }), 6);
    }
    writer.Close();  // as a failed save does

    // The last, partly filled buffer is written when the section ends.
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    ASSERT_TRUE(writer.SetVersion(2));
    {
        FileSizeLimit limit(124 + 36 + 100);
        writer.BeginSection(GUID_RS_NODE_TREE);
        writer.Write(noise.data(), 1000);
        EXPECT_EQ(ErrorCodeOf([&] { writer.EndSection(); }), 6);
    }
    writer.Close();

    // No room for a section header.
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    ASSERT_TRUE(writer.SetVersion(2));
    {
        FileSizeLimit limit(124 + 10);
        EXPECT_EQ(ErrorCodeOf([&] { writer.BeginSection(GUID_RS_NODE_TREE); }), 6);
    }
    writer.Close();
}

// Lets a test start a section as if 4 GiB had already been written to it.
class NearlyFullSectionWriter : public CRSDataEx {
public:
    NearlyFullSectionWriter() : CRSDataEx(kModeWrite) {}
    void PretendStored(uint32_t length) { m_section.storedLength = length; }
};

TEST_F(ScanStateErrors, ASectionThatWouldPass4GiBIsCode6NotAWrappedLength) {
    const Bytes noise = RandomData(4096, 5);  // one stored block of 4098 bytes
    for (uint32_t already : {0xFFFFFFFFu - 4098, 0xFFFFFFFFu - 4097, 0xFFFFFFFFu}) {
        NearlyFullSectionWriter big;
        ASSERT_TRUE(big.Open(path.c_str(), true));
        ASSERT_TRUE(big.SetVersion(2));
        big.BeginSection(GUID_RS_NODE_TREE);
        big.PretendStored(already);
        big.Write(noise.data(), noise.size());
        const bool fits = already <= 0xFFFFFFFFu - 4098;
        EXPECT_EQ(ErrorCodeOf([&] { big.EndSection(); }), fits ? 0 : 6) << already;
        big.Close();
        if (fits) {
            // The file is sparse, nearly 4 GiB long: look at the section header alone.
            std::ifstream in(path, std::ios::binary);
            Bytes header(36);
            in.seekg(124);
            in.read(reinterpret_cast<char*>(header.data()), 36);
            EXPECT_EQ(Le32(header, 32), 0xFFFFFFFFu);
        }
    }
}

// --- code 7: no such section ---

TEST_F(ScanStateErrors, AMissingSectionIsCode7AndTheNextFileReadsNormally) {
    WriteFile({{GUID_RS_NODE_TREE, Bytes(5, 1)}});
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    EXPECT_EQ(ReadCode(GUID_RS_PAGE_KINDS, 0), 7);
    EXPECT_EQ(ErrorCodeOf([&] { reader.GetSectionLength(); }), 8);  // no section is open
    Bytes out;
    EXPECT_EQ(ReadCode(GUID_RS_NODE_TREE, 5, &out), 0);  // the same file, another section

    const std::string second = dir.File("ts2.rs");
    WriteFile({{GUID_RS_PAGE_KINDS, Bytes(3, 9)}}, second);
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    EXPECT_EQ(ReadCode(GUID_RS_PAGE_KINDS, 0), 7);
    ASSERT_TRUE(reader.Open(second.c_str(), false));
    EXPECT_TRUE(reader.IsValidFile());
    EXPECT_EQ(ReadCode(GUID_RS_PAGE_KINDS, 3, &out), 0);
    EXPECT_EQ(out, Bytes(3, 9));
}

TEST_F(ScanStateErrors, AWrongSectionLengthLeadsTheSearchAstrayToCode7) {
    WriteFile({{GUID_RS_PARTITIONS, RandomData(5000, 6)}, {GUID_RS_NODE_TREE, Bytes(5, 1)}});
    const Bytes file = ReadAll(path);
    for (uint32_t length : {0u, 100u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes damaged = file;
        PutLe32(damaged, 124 + 32, length);
        OpenReader(damaged);
        EXPECT_EQ(ReadCode(GUID_RS_NODE_TREE, 5), 7) << length;
    }
}

TEST_F(ScanStateErrors, NoFileOrAShortFileIsCode7) {
    EXPECT_EQ(ReadCode(GUID_RS_NODE_TREE, 0), 7);
    OpenReader(Bytes(kMagic, kMagic + 16));
    EXPECT_FALSE(reader.IsValidFile());
    EXPECT_EQ(reader.GetVersion(), 0u);
    EXPECT_EQ(ReadCode(GUID_RS_NODE_TREE, 0), 7);
}

// --- code 8: no open section ---

TEST_F(ScanStateErrors, PayloadOperationsWithoutASectionAreCode8) {
    WriteFile({{GUID_RS_NODE_TREE, Bytes(5, 1)}});
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    ASSERT_TRUE(writer.Open(dir.File("w.rs").c_str(), true));
    char buffer[8];
    EXPECT_EQ(ErrorCodeOf([&] { reader.Read(buffer, 1); }), 8);
    EXPECT_EQ(ErrorCodeOf([&] { reader.GetSectionLength(); }), 8);
    EXPECT_EQ(ErrorCodeOf([&] { writer.Write(buffer, 1); }), 8);
    EXPECT_EQ(ErrorCodeOf([&] { writer.GetSectionLength(); }), 8);
    reader.BeginSection(GUID_RS_NODE_TREE);
    reader.EndSection();
    EXPECT_EQ(ErrorCodeOf([&] { reader.Read(buffer, 1); }), 8);
}

// --- answers without exceptions ---

TEST_F(ScanStateErrors, TheFirstOfTwoSectionsWithOneGuidWins) {
    WriteFile({{GUID_RS_NODE_TREE, {'f', 'i', 'r', 's', 't'}},
               {GUID_RS_PARTITIONS, Bytes(3, 0)},
               {GUID_RS_NODE_TREE, {'s', 'e', 'c', 'o', 'n', 'd'}}});
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    Bytes out;
    EXPECT_EQ(ReadCode(GUID_RS_NODE_TREE, 5, &out), 0);
    EXPECT_EQ(out, Bytes({'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(reader.GetSectionLength(), 7u);
}

TEST_F(ScanStateErrors, HeaderOperationsAnswerFalse) {
    EXPECT_FALSE(reader.Open(nullptr, false));
    EXPECT_FALSE(reader.Open("", false));
    EXPECT_FALSE(reader.Open(dir.File("missing.rs").c_str(), false));
    EXPECT_FALSE(reader.IsValidFile());
    EXPECT_FALSE(writer.Open("", true));

    // A file just created has no header yet: the description cannot be set.
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    EXPECT_FALSE(writer.SetDescription("x"));
    writer.Close();
    EXPECT_EQ(ReadAll(path).size(), 0u);

    WriteFile({});
    Bytes file = ReadAll(path);
    file[3] ^= 1;  // the magic
    OpenReader(file);
    EXPECT_FALSE(reader.IsValidFile());
    char text[4];
    EXPECT_FALSE(reader.GetDescription(nullptr, 4));
    EXPECT_FALSE(reader.GetDescription(text, 0));
    EXPECT_FALSE(reader.GetDescription(text, -1));

    // A version 1 file is valid; the writer opened without create keeps what is there.
    WriteFile({{GUID_RS_NODE_TREE, Bytes(5, 1)}});
    file = ReadAll(path);
    ASSERT_TRUE(writer.Open(path.c_str(), false));
    ASSERT_TRUE(writer.SetVersion(1));
    writer.Close();
    PutLe32(file, 16, 1);
    EXPECT_EQ(ReadAll(path), file);
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    EXPECT_TRUE(reader.IsValidFile());
    EXPECT_EQ(reader.GetVersion(), 1u);
    EXPECT_EQ(ReadCode(GUID_RS_NODE_TREE, 5), 0);
}

}  // namespace
