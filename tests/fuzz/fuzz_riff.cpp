// RIFF forms over arbitrary bytes: the RIFF analyser's header test and size rule at every
// sector start, and the carving controller with that analyser alone over the whole input,
// held as a small in-memory disk. The first input byte picks the sector size (odd: 4096,
// even: 512) and, with its other bits, the first sector the device holds in memory.
//
// Checks that the controller's hits are those of each candidate sized on its own, with a
// reader of its own (the walks that candidates share through the memo may not change a
// length), that no length reaches past the device's end, and that a hit's type is one of
// the three forms.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/FileRIFFAnalyser.h"
#include "engine/raw/RawTypeIds.h"
#include "support/MemoryImageDevice.h"

namespace {

constexpr size_t kMaxImage = 1 << 20;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size - 1 > kMaxImage) return 0;
    const int S = (data[0] & 1) ? 4096 : 512;
    CDataBase::GetInstance()->m_nBytesPerSector = S;
    MemoryImageDevice device(std::vector<uint8_t>(data + 1, data + size), S);
    const uint8_t* bytes = device.Bytes().data();
    const uint64_t sectors = device.GetSectorCount();
    MemoryImageDevice held(device.Bytes(), S);
    held.heldFrom = sectors == 0 ? 0 : uint64_t(data[0] >> 1) % sectors;
    held.heldTo = sectors;

    static FileRIFFAnalyser riff;
    static CRawFileReader alone;
    std::vector<uint64_t> starts, sizes;
    std::vector<uint32_t> types;
    for (uint64_t s = 0; s < sectors; ++s) {
        const uint8_t* sector = bytes + s * uint64_t(S);
        CRawFileInfo hit;
        const bool header = riff.CheckFileHeader(sector, hit);
        Check(header || hit.m_nTypeId == 0);
        Check(!header || riff.MayAcceptFirstByte(sector[0]));
        // At the first sector the size rule also runs where the header test rejected: it must
        // hold on any bytes.
        if (!header && s != 0) continue;
        alone.Forget();
        alone.Init(&device, s);
        const bool sized = riff.CalculateFileSize(hit, alone);
        const uint64_t left = (sectors - s) * uint64_t(S);
        Check(!sized || (hit.m_nSize > 0 && hit.m_nSize <= left));
        if (!header || !sized) continue;
        Check(hit.m_nTypeId == rawtype::kWebp || hit.m_nTypeId == rawtype::kAvi || hit.m_nTypeId == rawtype::kWav);
        starts.push_back(s);
        sizes.push_back(hit.m_nSize);
        types.push_back(hit.m_nTypeId);
    }

    const std::vector<IRawFileAnalyser*> list = {&riff};
    CRawFileInfoList hits;
    CRAWSearchController raw(&list);
    raw.SetDevice(&held);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    raw.ExamineSectors(bytes, 0, sectors, nullptr);
    Check(hits.GetCount() == starts.size());
    for (size_t i = 0; i < hits.GetCount() && i < starts.size(); ++i) {
        Check(hits.GetHits()[i]->m_nFirstSector == starts[i]);
        Check(hits.GetHits()[i]->m_nTypeId == types[i]);
        Check(hits.GetHits()[i]->m_nSize == sizes[i]);
    }
    return 0;
}
