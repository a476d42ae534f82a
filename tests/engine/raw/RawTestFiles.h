#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/IRawFileAnalyser.h"
#include "support/MemoryImageDevice.h"

// The carving fixtures (tests/engine/raw/fixtures, made by make_fixtures.sh) and small
// helpers to run one analyser over bytes held in memory.
namespace rawtest {

struct Fixture {
    std::string name;
    uint64_t size = 0;
    uint32_t type = 0;  // the type id a scan gives it; 0 when the scan finds no file there
};

inline std::string FixturePath(const std::string& name) {
    return std::string(OPR_TEST_DATA_DIR) + "/engine/raw/fixtures/" + name;
}

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(FixturePath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<Fixture> Manifest() {
    std::ifstream in(FixturePath("fixtures.tsv"));
    std::vector<Fixture> out;
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream row(line);
        Fixture f;
        if (row >> f.name >> f.size >> f.type) out.push_back(f);
    }
    return out;
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Outcome {
    bool header = false;  // the header test accepted
    bool sized = false;   // and the size rule answered true
    CRawFileInfo hit;
};

// Runs the header test on the first bytes and, when the header gave no size, the size rule
// over a device holding `bytes` (cut into sectors of the current sector size).
inline Outcome Analyse(IRawFileAnalyser& analyser, const std::vector<uint8_t>& bytes) {
    Outcome o;
    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 4096));
    head.resize(4096, 0);
    o.header = analyser.CheckFileHeader(head.data(), o.hit);
    if (!o.header) return o;
    if (o.hit.m_nSize != 0) {
        o.sized = true;
        return o;
    }
    MemoryImageDevice device(bytes, CDataBase::GetInstance()->m_nBytesPerSector);
    CRawFileReader reader;
    reader.Init(&device, 0);
    o.sized = analyser.CalculateFileSize(o.hit, reader);
    return o;
}

}  // namespace rawtest
