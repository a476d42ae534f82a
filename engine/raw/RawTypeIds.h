#pragma once
#include <cstdint>

// The carving type ids that the carving code itself produces or tests for. Names and
// captions of every id are in the file-type registry (RawFileTypeRegistry.h).
namespace rawtype {
constexpr uint32_t k3gp = 1;
constexpr uint32_t kFlv = 24;
constexpr uint32_t kMidi = 33;
constexpr uint32_t kMov = 37;
constexpr uint32_t kMp3 = 38;
constexpr uint32_t kMp4 = 39;
constexpr uint32_t kOgg = 40;
constexpr uint32_t kMkv = 74;
constexpr uint32_t kBmp = 8;
constexpr uint32_t kCursor = 17;
constexpr uint32_t kGif = 25;
constexpr uint32_t kIcon = 28;
constexpr uint32_t kJpeg = 29;
constexpr uint32_t kJpegPhoto = 30;  // an Exif JPEG that names its camera's make
constexpr uint32_t kPng = 45;
constexpr uint32_t kTiff = 58;
constexpr uint32_t kArw = 75;  // Sony
constexpr uint32_t kCr2 = 76;  // Canon
constexpr uint32_t kNef = 77;  // Nikon
constexpr uint32_t kRaf = 78;  // Fujifilm
constexpr uint32_t kDngPentax = 79;  // a DNG from a Pentax camera
constexpr uint32_t kDng = 80;
constexpr uint32_t kPef = 81;  // Pentax
constexpr uint32_t kAvi = 7;
constexpr uint32_t kWav = 60;
constexpr uint32_t kHeic = 85;  // HEIF holding HEVC images (phones)
constexpr uint32_t kHeif = 86;  // HEIF of other codecs
constexpr uint32_t kAvif = 87;
constexpr uint32_t kCr3 = 88;   // Canon
constexpr uint32_t kJxl = 89;   // JPEG XL, bare codestream or container
constexpr uint32_t kWebp = 90;
}  // namespace rawtype
