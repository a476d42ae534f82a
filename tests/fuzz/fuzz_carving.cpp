// Carving over arbitrary bytes: every header test at every sector start, every size rule
// (pictures, TIFF and camera raw, the ISO base media family, video and audio) from every
// sector start, and the carving controller over the whole input, held as a small in-memory
// disk. The first input byte picks the sector size (odd: 4096, even: 512).
//
// Also checks that the controller's hits are those of asking every analyser in list order,
// each candidate sized on its own (neither its first-byte shortcut nor the walks it reuses
// may change which analyser decides a sector, or whether the candidate is a hit), that no
// hit reaches past the device's end, and that sectors the device holds in memory (from a
// point picked by the first byte's other bits) size the hits as reads from the device do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/FileBMPAnalyser.h"
#include "engine/raw/FileBoxAnalysers.h"
#include "engine/raw/FileFLVAnalyser.h"
#include "engine/raw/FileGIFAnalyser.h"
#include "engine/raw/FileHEIFAnalyser.h"
#include "engine/raw/FileICOAnalyser.h"
#include "engine/raw/FileJPGAnalyser.h"
#include "engine/raw/FileMIDAnalyser.h"
#include "engine/raw/FileMP3Analyser.h"
#include "engine/raw/FileOGGAnalyser.h"
#include "engine/raw/FilePNGAnalyser.h"
#include "engine/raw/FileTIFAnalyser.h"
#include "engine/raw/FileWMVAnalyser.h"
#include "engine/raw/RawAnalyserList.h"
#include "support/MemoryImageDevice.h"

namespace {

constexpr size_t kMaxImage = 1 << 20;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The analyser that decides a sector when every analyser is asked in list order, or null.
IRawFileAnalyser* FirstAccepting(const uint8_t* sector, CRawFileInfo& hit) {
    for (IRawFileAnalyser* a : GetAnalyserList()) {
        hit = CRawFileInfo();
        if (a->CheckFileHeader(sector, hit)) return a;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size - 1 > kMaxImage) return 0;
    const int S = (data[0] & 1) ? 4096 : 512;
    CDataBase::GetInstance()->m_nBytesPerSector = S;
    MemoryImageDevice device(std::vector<uint8_t>(data + 1, data + size), S);
    const uint8_t* bytes = device.Bytes().data();
    const uint64_t sectors = device.GetSectorCount();
    // The controller's device hands out sectors from a point on from memory, as the scan's
    // cache does with the block it holds; the expected hits come from reads of `device` alone.
    MemoryImageDevice held(device.Bytes(), S);
    held.heldFrom = sectors == 0 ? 0 : uint64_t(data[0] >> 1) % sectors;
    held.heldTo = sectors;

    static FileJPGAnalyser jpg;
    static FilePNGAnalyser png;
    static FileGIFAnalyser gif;
    static FileBMPAnalyser bmp;
    static FileICOAnalyser ico;
    static FileTIFAnalyser tif;
    static File3GPAnalyser gp;
    static FileMP4Analyser mp4;
    static FileMOVAnalyser mov;
    static FileHEIFAnalyser heif;
    static FileFLVAnalyser flv;
    static FileWMVAnalyser mkv;
    static FileMP3Analyser mp3;
    static FileMIDAnalyser mid;
    static FileOGGAnalyser ogg;
    IRawFileAnalyser* const rules[] = {&jpg, &png, &gif, &bmp, &ico, &tif, &gp, &mp4, &mov, &heif, &flv, &mkv, &mp3, &mid, &ogg};
    static CRawFileReader reader, alone;

    // Header tests need a whole sector of at least 512 bytes, which every sector here is.
    std::vector<uint64_t> expectedStarts;
    std::vector<uint32_t> expectedTypes;
    std::vector<uint64_t> expectedSizes;
    for (uint64_t s = 0; s < sectors; ++s) {
        const uint8_t* sector = bytes + s * uint64_t(S);
        CRawFileInfo first;
        IRawFileAnalyser* decider = FirstAccepting(sector, first);
        reader.Forget();
        reader.Init(&held, s);
        for (IRawFileAnalyser* a : rules) {
            CRawFileInfo hit;
            // At the first sector the size rules also run where the header test rejected:
            // they must hold on any bytes.
            if (a->CheckFileHeader(sector, hit) || s == 0) a->CalculateFileSize(hit, reader);
        }
        if (decider == nullptr || (sector[0] | sector[1] | sector[2] | sector[3]) == 0) continue;
        if (first.m_nSize == 0) {
            alone.Forget();
            alone.Init(&device, s);
            if (!decider->CalculateFileSize(first, alone)) continue;
        }
        expectedStarts.push_back(s);
        expectedTypes.push_back(first.m_nTypeId);
        const uint64_t left = (sectors - s) * uint64_t(S);
        expectedSizes.push_back(first.m_nSize < left ? first.m_nSize : left);
    }

    CRawFileInfoList hits;
    CRAWSearchController raw;
    raw.SetDevice(&held);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    raw.ExamineSectors(bytes, 0, sectors, nullptr);
    Check(hits.GetCount() == expectedStarts.size());
    for (size_t i = 0; i < hits.GetCount() && i < expectedStarts.size(); ++i) {
        Check(hits.GetHits()[i]->m_nFirstSector == expectedStarts[i]);
        Check(hits.GetHits()[i]->m_nTypeId == expectedTypes[i]);
        Check(hits.GetHits()[i]->m_nSize == expectedSizes[i]);
    }
    return 0;
}
