// The JPEG XL codestream size rule over arbitrary bytes, held as a small in-memory disk of
// 512-byte sectors: its headers, frame headers and tables of contents, and the entropy-coded
// ICC profiles and section orders on their own (a codestream reaches those only behind
// valid headers). The first input byte picks what is read: the whole size rule from the
// second byte on (which should begin FF 0A), an ICC profile, or a section order whose
// section count is the next two bytes.
//
// Checks that no size reaches past the device's end and that the reader never reads there.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/raw/CJxlBitReader.h"
#include "engine/raw/CJxlEntropyDecoder.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/FileJXLAnalyser.h"
#include "support/MemoryImageDevice.h"

namespace {

constexpr size_t kMaxImage = 1 << 20;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size - 1 > kMaxImage) return 0;
    const int S = 512;
    CDataBase::GetInstance()->m_nBytesPerSector = S;
    const uint8_t mode = data[0] % 3;
    MemoryImageDevice device(std::vector<uint8_t>(data + 1, data + size), S);
    const uint64_t deviceBytes = device.GetSectorCount() * uint64_t(S);
    static CRawFileReader reader;
    reader.Forget();
    reader.Init(&device, 0);
    if (mode == 0) {
        static FileJXLAnalyser jxl;
        CRawFileInfo hit;
        if (jxl.CheckFileHeader(device.Bytes().data(), hit) && jxl.CalculateFileSize(hit, reader))
            Check(hit.m_nSize > 2 && hit.m_nSize <= deviceBytes);
        return 0;
    }
    // The data proper, with the bytes the device pads its last sector with: both streams
    // must stop at `end` whatever they hold.
    const uint64_t end = size - 1;
    if (mode == 1) {
        CJxlBitReader br(reader, 0, end);
        CJxlEntropyDecoder::SkipIcc(br);
        Check(br.BitPosition() <= end * 8);
    } else {
        const uint32_t sections = 1 + (uint32_t(data[1]) | uint32_t(data[2]) << 8);
        CJxlBitReader br(reader, 2, end);
        CJxlEntropyDecoder::SkipPermutation(br, sections);
        Check(br.BitPosition() <= end * 8);
    }
    return 0;
}
