#include "engine/recover/Lznt1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Builds a compressed chunk from items: a literal byte, or a back-reference token.
struct ChunkBuilder {
    struct Item {
        bool token;
        uint16_t value;
    };
    std::vector<Item> items;
    ChunkBuilder& Literals(const std::string& s) {
        for (char c : s) items.push_back({false, static_cast<uint8_t>(c)});
        return *this;
    }
    ChunkBuilder& Token(uint16_t t) {
        items.push_back({true, t});
        return *this;
    }
    Bytes Build() const {
        Bytes body;
        for (size_t i = 0; i < items.size(); i += 8) {
            uint8_t flags = 0;
            Bytes group;
            for (size_t j = 0; j < 8 && i + j < items.size(); ++j) {
                const Item& it = items[i + j];
                if (it.token) {
                    flags |= static_cast<uint8_t>(1u << j);
                    group.push_back(static_cast<uint8_t>(it.value));
                    group.push_back(static_cast<uint8_t>(it.value >> 8));
                } else {
                    group.push_back(static_cast<uint8_t>(it.value));
                }
            }
            body.push_back(flags);
            body.insert(body.end(), group.begin(), group.end());
        }
        const uint16_t header = static_cast<uint16_t>(0xB000 | (body.size() + 2 - 3));
        Bytes chunk = {static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)};
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    }
};

std::string Expand(const Bytes& chunk, bool* malformed = nullptr) {
    uint8_t out[kLznt1ChunkBytes];
    Lznt1ChunkResult r = DecompressLznt1Chunk(out, chunk.data(), chunk.size());
    if (malformed) *malformed = r.malformed;
    EXPECT_EQ(r.storedSize, chunk.size());
    return std::string(reinterpret_cast<char*>(out), r.produced);
}

TEST(Lznt1Test, PublishedExampleExpandsToItsText) {
    // The worked example of Microsoft's description of the format: 59 bytes, one chunk,
    // 142 bytes of text with its terminating zero; its back-references reach past 16, 32
    // and 64 produced bytes, so every displacement width up to 7 bits is used.
    const Bytes chunk = Hex(
        "38b08846232000204720410010a24701a04520440008450150790"
        "0c04520052413880"
        "5b4024a44ef0358028c0916014845 00be009e0004011890 00");
    ASSERT_EQ(chunk.size(), 59u);
    std::string text =
        "F# F# G A A G F# E D D E F# F# E E F# F# G A A G F# E D D E F# E D D E E F# D E F# G F# D E F# G "
        "F# E D E A F# F# G A A G F# E D D E F# E D D";
    text.push_back('\0');
    EXPECT_EQ(Expand(chunk), text);
}

TEST(Lznt1Test, LiteralsOnly) {
    EXPECT_EQ(Expand(ChunkBuilder().Literals("abc").Build()), "abc");
    EXPECT_EQ(Expand(ChunkBuilder().Literals("0123456789abcdefXYZ").Build()), "0123456789abcdefXYZ");
}

TEST(Lznt1Test, BackReferencesMayOverlap) {
    // After "abc": displacement 3 (4 bits: 2), length 9 (12 bits: 6).
    EXPECT_EQ(Expand(ChunkBuilder().Literals("abc").Token(0x2006).Build()), "abcabcabcabc");
    // Displacement 1, length 7 repeats one byte.
    EXPECT_EQ(Expand(ChunkBuilder().Literals("z").Token(0x0004).Build()), "zzzzzzzz");
}

TEST(Lznt1Test, DisplacementWidthGrowsWithTheBytesProduced) {
    const std::string sixteen = "0123456789abcdef";
    // At 16 bytes produced the split is 4/12: 0xF000 = displacement 16, length 3.
    // At 19 bytes it is 5/11: 0x9000 = displacement 19, length 3.
    EXPECT_EQ(Expand(ChunkBuilder().Literals(sixteen).Token(0xF000).Token(0x9000).Build()),
              sixteen + "012" + "012");
    // 17 bytes already need 5 bits: 0x8000 read as 5/11 is displacement 17; read as 4/12 it
    // would be displacement 9 ("9ab").
    EXPECT_EQ(Expand(ChunkBuilder().Literals(sixteen + "g").Token(0x8000).Build()), sixteen + "g" + "012");
    const std::string thirtyTwo = sixteen + "GHIJKLMNOPQRSTUV";
    // At 32 bytes 5/11 (0xF800 = displacement 32); at 35 bytes 6/10 (0x8800 = displacement 35).
    EXPECT_EQ(Expand(ChunkBuilder().Literals(thirtyTwo).Token(0xF800).Token(0x8800).Build()),
              thirtyTwo + "012" + "012");
    // At 2048 bytes the split is 11/5: displacement 2048, length 18.
    ChunkBuilder big;
    std::string expect;
    for (int i = 0; i < 2048; ++i) expect.push_back(static_cast<char>('a' + i % 23));
    big.Literals(expect).Token(static_cast<uint16_t>((2047u << 5) | 15u));
    expect += expect.substr(0, 18);
    EXPECT_EQ(Expand(big.Build()), expect);
    // "ab" repeated to 4093 bytes, then at 4093 the 12/4 split: displacement 4093, length 3
    // fills the chunk to exactly 4096 bytes with "aba".
    std::string full;
    for (int i = 0; i < 4093; ++i) full.push_back(i % 2 ? 'b' : 'a');
    full += "aba";
    EXPECT_EQ(Expand(ChunkBuilder().Literals("ab").Token(0x1FF8).Token(0xFFC0).Build()), full);
}

TEST(Lznt1Test, UncompressedChunkCopiesItsLength) {
    Bytes chunk = {0xFF, 0x3F};  // bit 15 clear, low bits 4095: 4096 bytes
    for (int i = 0; i < 4096; ++i) chunk.push_back(static_cast<uint8_t>(i * 7));
    const std::string out = Expand(chunk);
    ASSERT_EQ(out.size(), 4096u);
    EXPECT_EQ(static_cast<uint8_t>(out[4095]), static_cast<uint8_t>(4095 * 7));
    EXPECT_EQ(Expand(Bytes{0x02, 0x30, 'x', 'y', 'z'}), "xyz");
}

TEST(Lznt1Test, MalformedChunksProduceNothing) {
    bool malformed = false;
    // A reference before the start of the chunk.
    EXPECT_EQ(Expand(ChunkBuilder().Literals("ab").Token(0x5000).Build(), &malformed), "");
    EXPECT_TRUE(malformed);
    // A reference as the first item.
    EXPECT_EQ(Expand(ChunkBuilder().Token(0x0000).Build(), &malformed), "");
    EXPECT_TRUE(malformed);
    // A token cut off by the chunk's end.
    EXPECT_EQ(Expand(Bytes{0x02, 0xB0, 0x02, 'a', 0x00}, &malformed), "");
    EXPECT_TRUE(malformed);
    // More than 4096 bytes: 16 literals and 0xFFF-long copies.
    ChunkBuilder over;
    over.Literals("0123456789abcdef");
    for (int i = 0; i < 2; ++i) over.Token(0x0FFF);
    EXPECT_EQ(Expand(over.Build(), &malformed), "");
    EXPECT_TRUE(malformed);
    // A stored size beyond the bytes available.
    uint8_t out[kLznt1ChunkBytes];
    const Bytes cut = {0xFF, 0xBF, 0x00, 'a'};
    Lznt1ChunkResult r = DecompressLznt1Chunk(out, cut.data(), cut.size());
    EXPECT_TRUE(r.malformed);
    EXPECT_EQ(r.produced, 0u);
}

Bytes Unit(const std::vector<Bytes>& chunks, size_t tail) {
    Bytes unit;
    for (const Bytes& c : chunks) unit.insert(unit.end(), c.begin(), c.end());
    unit.resize(unit.size() + tail, 0);
    return unit;
}

TEST(Lznt1Test, UnitsExpandChunkAfterChunkUpToTheLimit) {
    Bytes full = {0xFF, 0x3F};
    full.resize(2 + 4096, 'p');
    const Bytes unit = Unit({full, ChunkBuilder().Literals("tail").Build()}, 100);
    std::vector<uint8_t> out(65536, 0xEE);
    Lznt1UnitResult r = ExpandLznt1Unit(unit.data(), unit.size(), out.data(), out.size());
    EXPECT_FALSE(r.malformed);
    ASSERT_EQ(r.produced, 4100u);
    EXPECT_EQ(std::string(out.begin() + 4096, out.begin() + 4100), "tail");
    EXPECT_EQ(out[4100], 0xEE);
    // A limit inside the second chunk: exactly the limit is written.
    std::fill(out.begin(), out.end(), 0xEE);
    r = ExpandLznt1Unit(unit.data(), unit.size(), out.data(), 1000);
    EXPECT_EQ(r.produced, 1000u);
    EXPECT_EQ(out[1000], 0xEE);
}

TEST(Lznt1Test, UnitStoredAsItIsIsCopiedWithinTheLimit) {
    Bytes unit(8192, 'r');
    unit[0] = unit[1] = 0;
    std::vector<uint8_t> out(65536, 0xEE);
    Lznt1UnitResult r = ExpandLznt1Unit(unit.data(), unit.size(), out.data(), out.size());
    EXPECT_EQ(r.produced, 8192u);
    r = ExpandLznt1Unit(unit.data(), unit.size(), out.data(), 1000);
    EXPECT_EQ(r.produced, 1000u);
}

TEST(Lznt1Test, MalformedChunkStopsTheUnitAndKeepsWhatCameBefore) {
    const Bytes good = ChunkBuilder().Literals("good").Build();
    const Bytes bad = ChunkBuilder().Literals("a").Token(0x7000).Build();
    const Bytes unit = Unit({good, bad, good}, 0);
    std::vector<uint8_t> out(65536, 0xEE);
    Lznt1UnitResult r = ExpandLznt1Unit(unit.data(), unit.size(), out.data(), out.size());
    EXPECT_TRUE(r.malformed);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(r.produced)), "good");
    // A chunk header whose size runs past the gathered bytes.
    const Bytes past = {0xFF, 0xBF, 0x00, 'a', 'b'};
    r = ExpandLznt1Unit(past.data(), past.size(), out.data(), out.size());
    EXPECT_TRUE(r.malformed);
    EXPECT_EQ(r.produced, 0u);
    // Too short to hold a chunk.
    r = ExpandLznt1Unit(past.data(), 1, out.data(), out.size());
    EXPECT_EQ(r.produced, 0u);
}

}  // namespace
