#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "disk/CDataBase.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/IRawFileAnalyser.h"
#include "support/MemoryImageDevice.h"

// The carving fixtures (tests/engine/raw/fixtures, made by make_fixtures.sh) and small
// helpers to run one analyser over bytes held in memory.
namespace rawtest {

struct Fixture {
    std::string name;      // file name; a name ending in .gz is read gunzipped
    std::string format;    // jpg, png, gif, bmp, ico or cur
    uint64_t size = 0;     // bytes of the (gunzipped) file
    uint32_t type = 0;     // the type id a scan gives the file at a sector start; 0 for no hit
    uint32_t analyser = 0; // the type id of the analyser that accepts it; 0 for no hit
    uint64_t hitSize = 0;  // the size of that hit; 0 for no hit
};

inline std::string FixturePath(const std::string& name) {
    return std::string(OPR_TEST_DATA_DIR) + "/engine/raw/fixtures/" + name;
}

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::vector<uint8_t> out;
    gzFile in = gzopen(FixturePath(name).c_str(), "rb");  // reads plain files unchanged
    if (in == nullptr) return out;
    uint8_t buffer[65536];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    gzclose(in);
    return out;
}

// The manifest fixtures.tsv (made with the fixtures by make_fixtures.sh).
//
// One row differs from what this scan does: a camera make of up to three letters is held in
// the directory entry itself, which the manifest's rules read as an offset; this scan reads
// it where it is, so that file is a photo.
inline std::vector<Fixture> Manifest() {
    std::ifstream in(FixturePath("fixtures.tsv"));
    std::vector<Fixture> out;
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        std::string cell;
        while (std::getline(row, cell, '\t')) cells.push_back(cell);
        if (cells.size() < 8) continue;
        Fixture f;
        f.name = cells[0];
        f.size = std::stoull(cells[1]);
        f.format = cells[3];
        f.type = uint32_t(std::stoul(cells[5]));
        f.analyser = uint32_t(std::stoul(cells[6]));
        f.hitSize = std::stoull(cells[7]);
        out.push_back(f);
    }
    return out;
}

// The TIFF, camera-raw, video and audio fixtures (made by make_media_fixtures.sh, the ISO
// base media ones by make_bmff_fixtures.sh) and the JPEG XL codestreams (made by
// make_jxl_fixtures.sh): each is
// carved whole, with the type id given here, by the analyser of `analyser`; a Matroska file
// whose segment size is unknown is a hit of size 0 (`whole` false).
inline std::vector<Fixture> MediaManifest() {
    struct Row {
        const char* name;
        const char* format;
        uint32_t type, analyser;
        bool whole = true;
    };
    static const Row rows[] = {
        {"tif_le.tif", "tif", 58, 58},           {"tif_le_strips.tif", "tif", 58, 58},
        {"tif_le_gray_dir_last.tif", "tif", 58, 58}, {"tif_le_lzw.tif", "tif", 58, 58},
        {"tif_le_tiled.tif", "tif", 58, 58},     {"tif_be.tif", "tif", 58, 58},
        {"tif_be_strips.tif", "tif", 58, 58},    {"tif_le_sony.tif", "tif", 75, 58},
        {"tif_le_canon.tif", "tif", 76, 58},     {"tif_le_other_make.tif", "tif", 58, 58},
        {"tif_le_dng.tif", "tif", 58, 58},       {"tif_be_nikon.tif", "tif", 77, 58},
        {"tif_be_pentax.tif", "tif", 81, 58},    {"tif_be_dng_pentax.tif", "tif", 79, 58},
        {"tif_be_dng.tif", "tif", 80, 58},
        {"3gp_mpeg4.3gp", "3gp", 1, 1},          {"mp4_isom.mp4", "mp4", 39, 39},
        {"mov_quicktime.mov", "mov", 37, 37},    {"flv_video.flv", "flv", 24, 24},
        {"mkv_video.mkv", "mkv", 74, 74},        {"mkv_live_unknown_size.mkv", "mkv", 74, 74, false},
        {"mp3_id3v1.mp3", "mp3", 38, 38},        {"mp3_no_id3v1.mp3", "mp3", 38, 38},
        {"ogg_vorbis.ogg", "ogg", 40, 40},       {"oga_phone_outgoing_calling.oga", "ogg", 40, 40},
        {"oga_dialog_information.oga", "ogg", 40, 40}, {"midi_two_voices.mid", "mid", 33, 33},
        // made by make_bmff_fixtures.sh
        {"heic_x265_exif.heic", "heic", 85, 86}, {"heic_x265_thumbnail.heic", "heic", 85, 86},
        {"avif_heifenc_aom.avif", "avif", 87, 86}, {"avif_avifenc_8bit.avif", "avif", 87, 86},
        {"avif_avifenc_10bit.avif", "avif", 87, 86}, {"avif_sequence.avif", "avif", 87, 86},
        {"jxl_container.jxl", "jxl", 89, 86},    {"cr3_canon_layout.cr3.gz", "cr3", 88, 86},
        {"bmff_h264.mp4", "mp4", 39, 39},        {"bmff_hevc.mov", "mov", 37, 37},
        {"bmff_mjpeg.mov", "mov", 37, 37},
    };
    std::vector<Fixture> out;
    for (const Row& r : rows) {
        Fixture f;
        f.name = r.name;
        f.format = r.format;
        f.size = ReadFixture(r.name).size();
        f.hitSize = r.whole ? f.size : 0;
        f.type = r.type;
        f.analyser = r.analyser;
        out.push_back(f);
    }
    return out;
}

// The first sector of every fixture, photos and media alike (zero-padded to 512 bytes).
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> FixtureFirstSectors() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    std::vector<Fixture> all = Manifest();
    for (const Fixture& f : MediaManifest()) all.push_back(f);
    for (const Fixture& f : all) {
        std::vector<uint8_t> sector = ReadFixture(f.name);
        sector.resize(512, 0);
        out.emplace_back(f.name, sector);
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
