// The ISO base media box walk over arbitrary bytes: the brands of the first sector, the
// top-level boxes, the meta box's item locations and the tracks' chunk tables, held as a
// small in-memory disk. The first input byte picks the sector size (odd: 4096, even: 512)
// and, with its other bits, how many zero sectors follow the input, so that sizes and
// offsets may point into a device longer than the input.
//
// Checks that the walk always ends, that a file never ends before its first box, that the
// carving controller's hit (when there is one) never reaches past the device's end, and that
// every box analyser's size rule holds on any bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/raw/CIsoBoxWalker.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/FileBoxAnalysers.h"
#include "engine/raw/FileHEIFAnalyser.h"
#include "support/MemoryImageDevice.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size - 1 > kMaxInput) return 0;
    const int S = (data[0] & 1) ? 4096 : 512;
    CDataBase::GetInstance()->m_nBytesPerSector = S;
    std::vector<uint8_t> bytes(data + 1, data + size);
    bytes.resize(bytes.size() + size_t(data[0] >> 1) * size_t(S), 0);
    MemoryImageDevice device(bytes, S);
    const uint64_t deviceBytes = device.GetSectorCount() * uint64_t(S);

    std::vector<uint8_t> sector(device.Bytes().begin(), device.Bytes().begin() + S);
    (void)CIsoBoxWalker::TypeOfFirstSector(sector.data());

    static CRawFileReader reader;
    reader.Forget();
    reader.Init(&device, 0);
    CIsoBoxWalker walker(reader);
    if (walker.Walk()) {
        Check(walker.FileSize() >= walker.FirstBoxEnd());
        Check(walker.BoxesWalked() <= uint32_t(CIsoBoxWalker::kLookedIntoBoxes));
    }

    static File3GPAnalyser gp;
    static FileMP4Analyser mp4;
    static FileMOVAnalyser mov;
    static FileHEIFAnalyser heif;
    for (IRawFileAnalyser* a : {static_cast<IRawFileAnalyser*>(&gp), static_cast<IRawFileAnalyser*>(&mp4),
                                static_cast<IRawFileAnalyser*>(&mov), static_cast<IRawFileAnalyser*>(&heif)}) {
        CRawFileInfo hit;
        reader.Init(&device, 0);
        a->CheckFileHeader(sector.data(), hit);
        a->CalculateFileSize(hit, reader);
    }

    CRawFileInfoList hits;
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    raw.ExamineSectors(device.Bytes().data(), 0, device.GetSectorCount(), nullptr);
    for (size_t i = 0; i < hits.GetCount(); ++i) {
        const CRawFileInfo* hit = hits.GetHits()[i];
        Check(hit->m_nFirstSector * uint64_t(S) + hit->m_nSize <= deviceBytes);
    }
    return 0;
}
