/*
 * Reads a bare JPEG XL codestream's headers and frame headers field by field, to learn how many
 * bytes each frame's sections take without decoding any pixel. ReadHeaders must run first, because
 * the JxlHeaders it fills (sizes, extra channel count, XYB, animation, timecodes) decide which
 * fields ReadFrame expects. ReadFrame reads one frame header, derives the section count from the
 * frame's size, upsampling, subsampling and group size, and sums the table of contents. The
 * helpers return false on values no valid codestream holds, and many of them read fields only to
 * step past them.
 */
#include "engine/raw/CJxlCodestream.h"

#include <initializer_list>

#include "engine/raw/CJxlBitReader.h"
#include "engine/raw/CJxlEntropyDecoder.h"

namespace {

using Choices = CJxlBitReader::U32Choices;

// The fixed aspect ratios of the size headers (numerator, denominator), for ratio codes 1 to 7.
constexpr uint32_t kRatios[7][2] = {{1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};

// Ratio codes 1..7 index kRatios from 0; code 5 with ysize 1080 gives 1080 · 16 / 9 = 1920.
// Callers pass only nonzero codes.
uint64_t FromRatio(uint32_t ratio, uint64_t ysize) {
    return ysize * kRatios[ratio - 1][0] / kRatios[ratio - 1][1];
}

bool ReadSize(CJxlBitReader& br, uint64_t& xsize, uint64_t& ysize) {
    static constexpr Choices kDim = {{1, 9}, {1, 13}, {1, 18}, {1, 30}};
    const bool small = br.Bool();
    // The small form codes a multiple of 8 up to 256: five bits v give (v + 1) · 8. Otherwise a
    // U32 gives 1 up to 2^30.
    ysize = small ? (uint64_t(br.Read(5)) + 1) * 8 : br.U32(kDim);
    const uint32_t ratio = br.Read(3);
    if (ratio != 0) xsize = FromRatio(ratio, ysize);
    else xsize = small ? (uint64_t(br.Read(5)) + 1) * 8 : br.U32(kDim);
    return !br.Failed();
}

bool ReadPreviewSize(CJxlBitReader& br, uint64_t& xsize, uint64_t& ysize) {
    // These values are multiplied by 8; selector 3 with a 9-bit value of 10 gives (33 + 10) · 8 =
    // 344.
    static constexpr Choices kDiv8 = {{16, 0}, {32, 0}, {1, 5}, {33, 9}};
    static constexpr Choices kDim = {{1, 6}, {65, 8}, {321, 10}, {1345, 12}};
    const bool div8 = br.Bool();
    ysize = div8 ? uint64_t(br.U32(kDiv8)) * 8 : br.U32(kDim);
    const uint32_t ratio = br.Read(3);
    if (ratio != 0) xsize = FromRatio(ratio, ysize);
    else xsize = div8 ? uint64_t(br.U32(kDiv8)) * 8 : br.U32(kDim);
    return !br.Failed();
}

bool ReadBitDepth(CJxlBitReader& br, bool& floating) {
    static constexpr Choices kInt = {{8, 0}, {10, 0}, {12, 0}, {1, 6}};
    static constexpr Choices kFloat = {{32, 0}, {16, 0}, {24, 0}, {1, 6}};
    floating = br.Bool();
    // An integer depth above 31 is refused.
    if (!floating) return br.U32(kInt) <= 31 && !br.Failed();
    const uint32_t bits = br.U32(kFloat);
    const uint32_t exponent = br.Read(4) + 1;
    const int mantissa = int(bits) - int(exponent) - 1;
    // Floats need an exponent of 2..8 and a mantissa of bits − exponent − 1 in 2..23; 32 bits with
    // an exponent field of 7 gives exponent 8 and mantissa 23.
    return exponent >= 2 && exponent <= 8 && mantissa >= 2 && mantissa <= 23 && !br.Failed();
}

void SkipName(CJxlBitReader& br) {
    static constexpr Choices kLength = {{0, 0}, {0, 4}, {16, 5}, {48, 10}};
    // The name's length is in bytes, at most 48 + 1023 = 1071, so it is skipped as eight times
    // that many bits.
    br.Skip(uint64_t(br.U32(kLength)) * 8);
}

bool SkipF16s(CJxlBitReader& br, int count) {
    float v = 0;
    for (int i = 0; i < count; ++i)
        if (!br.F16(v)) return false;
    return true;
}

bool ReadExtraChannel(CJxlBitReader& br) {
    if (br.Bool()) return !br.Failed();  // all default: an 8-bit alpha channel
    enum { kAlpha = 0, kSpotColour = 2, kCfa = 5, kThermal = 6, kOptional = 16 };
    uint32_t type = 0;
    // Types 7 to 15 and any above 16 are refused.
    if (!br.Enum(type) || (type > kThermal && type != kOptional)) return false;
    bool floating = false;
    if (!ReadBitDepth(br, floating)) return false;
    static constexpr Choices kShift = {{0, 0}, {3, 0}, {4, 0}, {1, 3}};
    // A shift above 3 is refused.
    if (br.U32(kShift) > 3) return false;
    SkipName(br);
    // An alpha channel carries one more bit, which is stepped over.
    if (type == kAlpha) br.Skip(1);
    if (type == kSpotColour && !SkipF16s(br, 4)) return false;
    static constexpr Choices kCfaChannel = {{1, 0}, {0, 2}, {3, 4}, {19, 8}};
    if (type == kCfa) br.U32(kCfaChannel);
    return !br.Failed();
}

bool IsOneOf(uint32_t v, std::initializer_list<uint32_t> values) {
    for (uint32_t x : values)
        if (v == x) return true;
    return false;
}

bool SkipCustomXy(CJxlBitReader& br) {
    static constexpr Choices kXy = {{0, 19}, {524288, 19}, {1048576, 20}, {2097152, 21}};
    // The two coordinates are read only to pass them.
    br.U32(kXy);
    br.U32(kXy);
    return !br.Failed();
}

// The colour encoding; sets `icc` when an ICC profile follows the headers.
bool ReadColourEncoding(CJxlBitReader& br, bool& icc) {
    icc = false;
    if (br.Bool()) return !br.Failed();  // all default: sRGB
    icc = br.Bool();
    enum { kRgb = 0, kGrey = 1, kXyb = 2, kUnknownSpace = 3 };
    uint32_t space = 0;
    if (!br.Enum(space) || space > kUnknownSpace) return false;
    // With an ICC profile the space is the last field of the encoding; ReadHeaders skips the
    // profile itself after the transform data.
    if (icc) return !br.Failed();
    uint32_t v = 0;
    // An XYB space has no white point field, and neither XYB nor grey has primaries.
    if (space != kXyb) {
        if (!br.Enum(v) || !IsOneOf(v, {1, 2, 10, 11})) return false;  // white point
        if (v == 2 && !SkipCustomXy(br)) return false;
    }
    if (space != kXyb && space != kGrey) {
        if (!br.Enum(v) || !IsOneOf(v, {1, 2, 9, 11})) return false;  // primaries
        // Custom primaries are three coordinate pairs.
        if (v == 2 && !(SkipCustomXy(br) && SkipCustomXy(br) && SkipCustomXy(br))) return false;
    }
    if (space != kXyb) {
        if (br.Bool()) {
            const uint32_t gamma = br.Read(24);  // in units of 1e-7, at most 1
            // The gamma must lie between 1/8192 and 1 in units of 1e-7: 1000 fails because 1000 ·
            // 8192 is below 10^7.
            if (gamma == 0 || gamma > 10000000u || uint64_t(gamma) * 8192 < 10000000u) return false;
        } else if (!br.Enum(v) || !IsOneOf(v, {1, 8, 13, 16, 17, 18})) {  // transfer function (2 is unknown)
            return false;
        }
    }
    if (!br.Enum(v) || v > 3) return false;  // rendering intent
    // An unknown space passes every field but still makes the encoding invalid.
    return space != kUnknownSpace && !br.Failed();
}

bool ReadToneMapping(CJxlBitReader& br) {
    if (br.Bool()) return !br.Failed();
    float intensity = 0, minNits = 0, linearBelow = 0;
    if (!br.F16(intensity) || intensity <= 0) return false;
    // The minimum nits must lie between 0 and the intensity.
    if (!br.F16(minNits) || minNits < 0 || minNits > intensity) return false;
    const bool relative = br.Bool();
    // A relative linear-below value may not exceed 1.
    if (!br.F16(linearBelow) || linearBelow < 0 || (relative && linearBelow > 1)) return false;
    return !br.Failed();
}

bool ReadImageMetadata(CJxlBitReader& br, JxlHeaders& h, bool& icc) {
    icc = false;
    if (br.Bool()) return !br.Failed();  // all default: 8-bit sRGB in XYB, no extras
    const bool extraFields = br.Bool();
    if (extraFields) {
        br.Skip(3);  // orientation
        uint64_t x = 0, y = 0;
        // The intrinsic size is read only to step over it.
        if (br.Bool() && !ReadSize(br, x, y)) return false;  // intrinsic size
        h.preview = br.Bool();
        // The preview's size is kept, because ReadFrame sizes the preview frame from it.
        if (h.preview && !ReadPreviewSize(br, h.previewXsize, h.previewYsize)) return false;
        h.animation = br.Bool();
        if (h.animation) {
            static constexpr Choices kNumerator = {{100, 0}, {1000, 0}, {1, 10}, {1, 30}};
            static constexpr Choices kDenominator = {{1, 0}, {1001, 0}, {1, 8}, {1, 10}};
            static constexpr Choices kLoops = {{0, 0}, {0, 3}, {0, 16}, {0, 32}};
            // The timing fields are only passed; timecodes is kept, because it makes ReadFrame
            // skip 32 bits per animated frame.
            br.U32(kNumerator);
            br.U32(kDenominator);
            br.U32(kLoops);
            h.timecodes = br.Bool();
        }
    }
    if (!ReadBitDepth(br, h.floatSamples)) return false;
    br.Skip(1);  // whether 16-bit buffers suffice
    static constexpr Choices kExtra = {{0, 0}, {1, 0}, {2, 4}, {1, 12}};
    h.extraChannels = br.U32(kExtra);
    // At most 256 extra channels are accepted, and each is read in turn.
    if (h.extraChannels > 256 || br.Failed()) return false;
    for (uint32_t i = 0; i < h.extraChannels; ++i)
        if (!ReadExtraChannel(br)) return false;
    // xyb decides whether the transform data has an opsin matrix and which fields ReadFrame reads.
    h.xyb = br.Bool();
    if (!ReadColourEncoding(br, icc)) return false;
    // Tone mapping follows only when the extra fields were present.
    if (extraFields && !ReadToneMapping(br)) return false;
    br.SkipExtensions();
    return !br.Failed();
}

bool ReadTransformData(CJxlBitReader& br, bool xyb) {
    if (br.Bool()) return !br.Failed();
    if (xyb && !br.Bool() && !SkipF16s(br, 9 + 3 + 4)) return false;  // the opsin inverse matrix
    const uint32_t weights = br.Read(3);  // custom upsampling weights for 2x, 4x and 8x
    // Each set weight bit adds a fixed count of F16s: 15, 55 or 210.
    if ((weights & 1) != 0 && !SkipF16s(br, 15)) return false;
    if ((weights & 2) != 0 && !SkipF16s(br, 55)) return false;
    if ((weights & 4) != 0 && !SkipF16s(br, 210)) return false;
    return !br.Failed();
}

enum FrameType : uint32_t { kRegular = 0, kLf = 1, kReferenceOnly = 2, kSkipProgressive = 3 };
// When this bit is set in a frame's flags, the frame has no subsampling and no upsampling fields.
constexpr uint64_t kUseLfFrame = 32;

// How the frame blends onto earlier ones; sets `replace` for the plain replacing mode.
bool ReadBlending(CJxlBitReader& br, bool extraChannels, bool partial, bool& replace) {
    static constexpr Choices kMode = {{0, 0}, {1, 0}, {2, 0}, {3, 2}};
    static constexpr Choices kAlpha = {{0, 0}, {1, 0}, {2, 0}, {3, 3}};
    static constexpr Choices kSource = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    enum { kReplace = 0, kBlend = 2, kAlphaWeightedAdd = 3, kMul = 4 };
    const uint32_t mode = br.U32(kMode);
    if (mode > kMul) return false;
    // An alpha channel index is read only when extra channels exist and the mode uses alpha.
    const bool usesAlpha = extraChannels && (mode == kBlend || mode == kAlphaWeightedAdd);
    if (usesAlpha) br.U32(kAlpha);
    if (usesAlpha || mode == kMul) br.Skip(1);  // clamp
    // A source is read for every mode except a replace of the whole image.
    if (mode != kReplace || partial) br.U32(kSource);
    replace = mode == kReplace;
    return !br.Failed();
}

bool ReadLoopFilter(CJxlBitReader& br, bool modular) {
    if (br.Bool()) return !br.Failed();
    if (br.Bool() && br.Bool() && !SkipF16s(br, 6)) return false;  // custom Gabor-like weights
    // Any nonzero 2-bit value brings the edge-preserving parameters; a non-modular frame has up to
    // 8 more F16s than a modular one.
    if (br.Read(2) != 0) {                                           // edge-preserving filter
        if (!modular && br.Bool() && !SkipF16s(br, 8)) return false;
        if (br.Bool() && !SkipF16s(br, 5)) return false;
        if (br.Bool() && !SkipF16s(br, modular ? 3 : 4)) return false;
        if (modular && !SkipF16s(br, 1)) return false;
    }
    br.SkipExtensions();
    return !br.Failed();
}

// Rounds up, so DivCeil(1920, 256) = 8; the sizes stay below about 2^31, so a + b − 1 cannot wrap.
uint64_t DivCeil(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

bool CJxlCodestream::ReadHeaders(CJxlBitReader& br, JxlHeaders& h) {
    // Resetting first leaves the defaults in place for every field that an all-default bit skips.
    h = JxlHeaders();
    if (!ReadSize(br, h.xsize, h.ysize)) return false;
    bool icc = false;
    if (!ReadImageMetadata(br, h, icc)) return false;
    if (!ReadTransformData(br, h.xyb)) return false;
    // The ICC profile follows the transform data, so it can only be skipped after it.
    if (icc && !CJxlEntropyDecoder::SkipIcc(br)) return false;
    // The first frame begins on a byte, after zero padding.
    return br.ZeroPadToByte();
}

bool CJxlCodestream::ReadFrame(CJxlBitReader& br, const JxlHeaders& h, bool preview, uint64_t& sectionBytes,
                               bool& last) {
    // If the all-default bit is set, the frame is regular, last and one pass, at the image's or
    // preview's size, with groups of 128 << 1 = 256.
    sectionBytes = 0;
    last = true;
    uint32_t type = kRegular, hshift = 0, vshift = 0, upsampling = 1, groupShift = 1, passes = 1, lfLevel = 0;
    uint64_t xsize = preview ? h.previewXsize : h.xsize;
    uint64_t ysize = preview ? h.previewYsize : h.ysize;
    if (!br.Bool()) {  // not all default
        static constexpr Choices kType = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        static constexpr Choices kFactor = {{1, 0}, {2, 0}, {4, 0}, {8, 0}};
        type = br.U32(kType);
        // A preview frame must be regular.
        if (preview && type != kRegular) return false;
        const bool modular = br.Bool();
        const uint64_t flags = br.U64();
        if (!h.xyb && br.Bool() && (flags & kUseLfFrame) == 0) {  // YCbCr, with its chroma subsampling
            static constexpr uint32_t kH[4] = {0, 1, 1, 0}, kV[4] = {0, 1, 0, 1};
            for (int c = 0; c < 3; ++c) {
                // Each channel's 2-bit mode maps to a horizontal and a vertical shift, and the
                // largest over the three channels is kept; mode 1 sets both shifts to 1.
                const uint32_t mode = br.Read(2);
                if (kH[mode] > hshift) hshift = kH[mode];
                if (kV[mode] > vshift) vshift = kV[mode];
            }
        }
        if ((flags & kUseLfFrame) == 0) {
            upsampling = br.U32(kFactor);
            for (uint32_t i = 0; i < h.extraChannels; ++i) br.U32(kFactor);
        }
        // Modular frames code their group size: 128 << shift, that is 128 to 1024.
        if (modular) groupShift = br.Read(2);
        if (!modular && h.xyb) br.Skip(6);  // quantisation matrix scales
        if (type != kReferenceOnly) {
            static constexpr Choices kPasses = {{1, 0}, {2, 0}, {3, 0}, {4, 3}};
            static constexpr Choices kDownsample = {{0, 0}, {1, 0}, {2, 0}, {3, 1}};
            static constexpr Choices kLastPass = {{0, 0}, {1, 0}, {2, 0}, {0, 3}};
            passes = br.U32(kPasses);
            if (passes != 1) {
                const uint32_t downsample = br.U32(kDownsample);
                // More downsampling entries than passes are refused, and each last-pass index
                // below must name an existing pass.
                if (downsample > passes) return false;
                br.Skip(2 * uint64_t(passes - 1));  // shifts
                for (uint32_t i = 0; i < downsample; ++i) br.U32(kFactor);
                for (uint32_t i = 0; i < downsample; ++i)
                    if (br.U32(kLastPass) >= passes) return false;
            }
        }
        if (type == kLf) {
            static constexpr Choices kLevel = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
            lfLevel = br.U32(kLevel);
        }
        const bool placed = type == kRegular || type == kSkipProgressive;
        bool partial = false;
        if (type != kLf && br.Bool()) {  // a size or origin of its own
            static constexpr Choices kPos = {{0, 8}, {256, 11}, {2304, 14}, {18688, 30}};
            int64_t x0 = 0, y0 = 0;
            if (placed) {
                const uint32_t ux = br.U32(kPos), uy = br.U32(kPos);
                // Origins are zig-zag coded: an odd u gives −(u / 2) − 1 and an even one u / 2, so
                // 5 gives −3 and 4 gives 2.
                x0 = (ux & 1) != 0 ? -int64_t(ux / 2) - 1 : int64_t(ux / 2);
                y0 = (uy & 1) != 0 ? -int64_t(uy / 2) - 1 : int64_t(uy / 2);
            }
            const uint64_t fx = br.U32(kPos), fy = br.U32(kPos);
            if (placed)
                partial = x0 > 0 || y0 > 0 || int64_t(fx) + x0 < int64_t(xsize) || int64_t(fy) + y0 < int64_t(ysize);
            // A size of 0 keeps the image's size.
            if (fx != 0) xsize = fx;
            if (fy != 0) ysize = fy;
        }
        uint32_t duration = 0;
        bool replace = true;  // the colour channels' blending
        if (placed) {
            if (!ReadBlending(br, h.extraChannels > 0, partial, replace)) return false;
            bool all = replace;
            for (uint32_t i = 0; i < h.extraChannels; ++i) {
                bool channel = false;
                if (!ReadBlending(br, true, partial, channel)) return false;
                all = all && channel;
            }
            // A preview must replace every channel over the whole image.
            if (preview && (!all || partial)) return false;
            if (h.animation) {
                static constexpr Choices kDuration = {{0, 0}, {1, 0}, {0, 8}, {0, 32}};
                duration = br.U32(kDuration);
                if (h.timecodes) br.Skip(32);
            }
            last = br.Bool();
        }
        // Only a regular frame can end the codestream; other types always leave last false.
        if (type != kRegular) last = false;
        uint32_t saveAs = 0;
        if (type != kLf && !last) {
            static constexpr Choices kReference = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
            saveAs = br.U32(kReference);
        }
        // Whether the frame is saved before its colour transform: a bit only for a frame
        // that may be referenced and replaces all of the image, and for a reference-only one.
        const bool referenced = type != kLf && !last && (duration == 0 || saveAs != 0);
        if ((referenced && replace && !partial && placed) || type == kReferenceOnly) br.Skip(1);
        SkipName(br);
        if (!ReadLoopFilter(br, modular)) return false;
        br.SkipExtensions();
    }
    // A zero size would give no sections, so it is refused.
    if (br.Failed() || xsize == 0 || ysize == 0) return false;

    // The sections: one for the whole frame when it is a single group read in one pass, else
    // the global ones, one per group of 8x8-blocks (LF group) and one per group and pass.
    if (lfLevel != 0) {
        // An LF frame at level n is 8^n times smaller: a width of 4096 at level 1 gives 512.
        xsize = DivCeil(xsize, uint64_t(1) << (3 * lfLevel));
        ysize = DivCeil(ysize, uint64_t(1) << (3 * lfLevel));
    }
    const uint64_t groupDim = uint64_t(128) << groupShift;
    // Upsampling divides the coded size, so 1000 at 2x gives 500.
    const uint64_t xs = DivCeil(xsize, upsampling), ys = DivCeil(ysize, upsampling);
    // Blocks round up to whole subsampled blocks: with hshift 1, a width of 1000 gives
    // DivCeil(1000, 16) = 63, shifted to 126.
    const uint64_t xBlocks = DivCeil(xs, uint64_t(8) << hshift) << hshift;
    const uint64_t yBlocks = DivCeil(ys, uint64_t(8) << vshift) << vshift;
    const uint64_t groups = DivCeil(xs, groupDim) * DivCeil(ys, groupDim);
    const uint64_t lfGroups = DivCeil(xBlocks, groupDim) * DivCeil(yBlocks, groupDim);
    // For 1920×1080 with groups of 256 and one pass: 8 × 5 = 40 groups, and 240 × 135 blocks make
    // 1 LF group, so there are 2 + 1 + 40 = 43 sections.
    const uint64_t sections = groups == 1 && passes == 1 ? 1 : 2 + lfGroups + groups * passes;
    // The check comes before the permutation is read, which also keeps the cast to uint32 below in
    // range.
    if (sections > kMaxSections) return false;

    // An optional entropy-coded permutation of the sections is skipped.
    if (br.Bool() && !CJxlEntropyDecoder::SkipPermutation(br, uint32_t(sections))) return false;
    if (!br.ZeroPadToByte()) return false;
    static constexpr Choices kSectionSize = {{0, 10}, {1024, 14}, {17408, 22}, {4211712, 30}};
    // At most 65536 sizes of about 2^30 each stay far below 2^64.
    for (uint64_t i = 0; i < sections && !br.Failed(); ++i) sectionBytes += br.U32(kSectionSize);
    // The sections begin on a byte after the table of contents.
    return br.ZeroPadToByte();
}

uint8_t CJxlCodestream::FrameDigest(const JxlHeaders& h) {
    // The image size and the frame-parsing flags are mixed in, and the top 4 bits are kept, so a
    // digest lies in 0..15.
    uint64_t v = h.xsize * 0x9E3779B97F4A7C15ull ^ h.ysize * 0xC2B2AE3D27D4EB4Full;
    v ^= uint64_t(h.extraChannels) << 3 | uint64_t(h.animation) << 2 | uint64_t(h.timecodes) << 1 | uint64_t(h.xyb);
    v *= 0x9E3779B97F4A7C15ull;
    return uint8_t(v >> 60);
}
