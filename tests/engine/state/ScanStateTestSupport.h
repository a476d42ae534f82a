#pragma once
// Helpers for the scan-state tests: a scratch folder, file access, test data, and a block
// parser written from the file layout alone (it shares no code with the stream).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/state/IRSException.h"

namespace scanstate_test {

using Bytes = std::vector<uint8_t>;

class ScratchDir {
public:
    ScratchDir() {
        char name[] = "/tmp/opr-state-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The code of the IRSException that `op` throws; 0 when it throws none.
template <typename Op>
int ErrorCodeOf(Op&& op) {
    try {
        op();
    } catch (const IRSException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint16_t Le16(const Bytes& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
inline uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void PutLe16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Stretches of random bytes (stored blocks) alternating with repeated text (deflated blocks),
// different for each seed.
inline Bytes MixedData(size_t size, uint32_t seed) {
    Bytes out(size);
    std::mt19937 rng(seed);
    const char* text = "IMG_0042.JPG DCIM/100CANON ";
    for (size_t i = 0; i < size; ++i)
        out[i] = (i / 6000) % 2 == 0 ? uint8_t(rng()) : uint8_t(text[(i + seed) % 27]);
    return out;
}

inline Bytes RandomData(size_t size, uint32_t seed) {
    Bytes out(size);
    std::mt19937 rng(seed);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

// zlib at level 5 used directly, as a reference for the stream's deflated blocks.
inline Bytes Deflate5(const uint8_t* data, size_t size) {
    uLongf length = compressBound(uLong(size));
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, data, uLong(size), 5), Z_OK);
    out.resize(length);
    return out;
}

// Hand-made files, for damage that the writer never produces.
inline Bytes StoredBlock(const Bytes& data) {
    Bytes out(2);
    PutLe16(out, 0, uint16_t(data.size() - 1));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes DeflatedBlock(const Bytes& zlibStream) {
    Bytes out(2);
    PutLe16(out, 0, uint16_t(0x8000 | (zlibStream.size() - 1)));
    out.insert(out.end(), zlibStream.begin(), zlibStream.end());
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const uint8_t kMagic[16] = {0xEA, 0xF4, 0xB3, 0x2C, 0x05, 0x33, 0xB6, 0x3A,
                            0xF4, 0xA8, 0x14, 0x5A, 0x23, 0x39, 0x53, 0xB1};

// A header (version 2, no description) and the given sections with their stored payloads.
inline Bytes BuildFile(const std::vector<std::pair<const uint8_t*, Bytes>>& sections, uint32_t version = 2) {
    Bytes file(kMagic, kMagic + 16);
    file.resize(124);
    PutLe32(file, 16, version);
    for (const auto& [guid, stored] : sections) {
        const size_t at = file.size();
        file.insert(file.end(), kMagic, kMagic + 16);
        file.insert(file.end(), guid, guid + 16);
        file.resize(at + 36);
        PutLe32(file, at + 32, uint32_t(stored.size()));
        file.insert(file.end(), stored.begin(), stored.end());
    }
    return file;
}

struct ParsedBlock {
    size_t offset;  // of the block header in the file
    bool deflated;
    size_t storedLength;   // data bytes after the header
    size_t decodedLength;
};

struct ParsedSection {
    size_t offset;
    Bytes guid;
    uint32_t storedLength;
    std::vector<ParsedBlock> blocks;
    Bytes payload;
};

struct ParsedFile {
    uint32_t version = 0;
    uint32_t descriptionLength = 0;
    std::vector<ParsedSection> sections;
};

// Parses a whole scan-state file and checks its structure as it goes: the header magic,
// every section's magic and length, every block header (bits 12 to 14 clear), that each
// deflated block is exactly one zlib stream of 1 to 4096 bytes, identical to what zlib at
// level 5 makes of those bytes and shorter than them, and that each stored block would not
// have been shorter deflated.
inline ParsedFile ParseStateFile(const Bytes& file) {
    ParsedFile parsed;
    EXPECT_GE(file.size(), 124u);
    if (file.size() < 124) return parsed;
    EXPECT_EQ(0, std::memcmp(file.data(), kMagic, 16));
    parsed.version = Le32(file, 16);
    parsed.descriptionLength = Le32(file, 20);
    size_t pos = 124;
    while (pos < file.size()) {
        EXPECT_GE(file.size() - pos, 36u) << "section header cut at " << pos;
        if (file.size() - pos < 36) break;
        ParsedSection section;
        section.offset = pos;
        EXPECT_EQ(0, std::memcmp(file.data() + pos, kMagic, 16)) << "section magic at " << pos;
        section.guid.assign(file.begin() + long(pos) + 16, file.begin() + long(pos) + 32);
        section.storedLength = Le32(file, pos + 32);
        const size_t end = pos + 36 + section.storedLength;
        EXPECT_LE(end, file.size()) << "section at " << pos << " runs past the file";
        if (end > file.size()) break;
        size_t at = pos + 36;
        while (at < end) {
            EXPECT_GE(end - at, 3u) << "block cut at " << at;
            if (end - at < 3) break;
            const uint16_t h = Le16(file, at);
            EXPECT_EQ(h & 0x7000, 0) << "block header bits at " << at;
            ParsedBlock block{at, (h & 0x8000) != 0, size_t(h & 0x0FFF) + 1, 0};
            EXPECT_LE(block.storedLength, end - at - 2) << "block runs past its section at " << at;
            if (block.storedLength > end - at - 2) break;
            const uint8_t* data = file.data() + at + 2;
            if (block.deflated) {
                Bytes decoded(4096);
                uLongf decodedLength = 4096;
                uLong consumed = uLong(block.storedLength);
                EXPECT_EQ(uncompress2(decoded.data(), &decodedLength, data, &consumed), Z_OK) << at;
                EXPECT_EQ(consumed, block.storedLength) << "bytes after the zlib stream at " << at;
                decoded.resize(decodedLength);
                EXPECT_GE(decoded.size(), 1u);
                EXPECT_LT(block.storedLength, decoded.size()) << "deflated block not shorter at " << at;
                EXPECT_EQ(Deflate5(decoded.data(), decoded.size()), Bytes(data, data + block.storedLength))
                    << "not zlib level 5 at " << at;
                block.decodedLength = decoded.size();
                section.payload.insert(section.payload.end(), decoded.begin(), decoded.end());
            } else {
                EXPECT_GE(Deflate5(data, block.storedLength).size(), block.storedLength)
                    << "stored block would deflate shorter at " << at;
                block.decodedLength = block.storedLength;
                section.payload.insert(section.payload.end(), data, data + block.storedLength);
            }
            section.blocks.push_back(block);
            at += 2 + block.storedLength;
        }
        parsed.sections.push_back(std::move(section));
        pos = end;
    }
    return parsed;
}

// The decoded sizes of the blocks that one Write of `size` bytes into an empty buffer gives:
// 4096-byte chunks, the last one of each 512 KiB buffer and of the section shorter.
inline std::vector<size_t> ExpectedBlockSizes(size_t size) {
    std::vector<size_t> sizes;
    while (size > 0) {
        size_t flush = std::min<size_t>(size, 0x80000);
        size -= flush;
        for (; flush > 0; flush -= std::min<size_t>(flush, 4096)) sizes.push_back(std::min<size_t>(flush, 4096));
    }
    return sizes;
}

inline std::vector<size_t> DecodedSizes(const ParsedSection& s) {
    std::vector<size_t> sizes;
    for (const auto& b : s.blocks) sizes.push_back(b.decodedLength);
    return sizes;
}

}  // namespace scanstate_test
