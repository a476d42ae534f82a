#include "engine/raw/CRAWSearchController.h"

#include <algorithm>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/IRawFileAnalyser.h"
#include "engine/raw/RawAnalyserList.h"
#include "engine/raw/RawFileTypeRegistry.h"

CRAWSearchController::CRAWSearchController(const std::vector<IRawFileAnalyser*>* analysers)
    : m_pAnalysers(analysers) {}

bool CRAWSearchController::IsPictureTypeId(uint32_t typeId) {
    switch (typeId) {
    case 8: case 20: case 21: case 28: case 29: case 30: case 45: case 48:
    case 75: case 76: case 77: case 78: case 79: case 80: case 81:
    case 85: case 86: case 87: case 88: case 89: case 90:
        return true;
    default:
        return false;
    }
}

void CRAWSearchController::ResetSearch() {
    // Both lists exist before the first block.
    if (m_pAnalysers == nullptr) m_pAnalysers = &GetAnalyserList();
    GetRawTypeIdList();
    BuildMasks();
    if (m_nBlockSectors > 0) m_Ring.Size(uint32_t(m_nBlockSectors));
    // The scan's cache device may stand where the last scan's did: nothing learnt of that
    // one's bytes carries over.
    m_Reader.Forget();
    m_nUndecidedFrom = kNothingUndecided;
}

void CRAWSearchController::BuildMasks() {
    if (m_pAnalysers == nullptr) m_pAnalysers = &GetAnalyserList();
    m_FirstByteMasks.fill(0);
    m_FifthByteMasks.fill(0);
    const size_t masked = std::min(m_pAnalysers->size(), kMaskedAnalysers);
    for (size_t i = 0; i < masked; ++i) {
        const IRawFileAnalyser* a = (*m_pAnalysers)[i];
        for (int b = 0; b < 256; ++b) {
            if (a->MayAcceptFirstByte(uint8_t(b))) m_FirstByteMasks[size_t(b)] |= uint64_t(1) << i;
            if (a->MayAcceptFifthByte(uint8_t(b))) m_FifthByteMasks[size_t(b)] |= uint64_t(1) << i;
        }
    }
    m_bMasksBuilt = true;
}

int CRAWSearchController::ExamineSectors(const unsigned char* buffer, uint64_t first, uint64_t count,
                                         SearchSnapshotInfo* /*snapshot*/) {
    if (!m_bMasksBuilt) BuildMasks();
    if (m_pAnalysers->empty() || buffer == nullptr) return 1;
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    // Files are looked for at sector starts only: with 4096-byte sectors, a header 512 bytes
    // into a sector is not a file start.
    if (bps < 512) return 1;
    const bool unmasked = m_pAnalysers->size() > kMaskedAnalysers;
    for (uint64_t s = 0; s < count && m_nUndecidedFrom == kNothingUndecided; ++s) {
        const unsigned char* sector = buffer + s * uint64_t(bps);
        if ((sector[0] | sector[1] | sector[2] | sector[3]) == 0) continue;
        const uint64_t mask = m_FirstByteMasks[sector[0]] & m_FifthByteMasks[sector[4]];
        if (mask != 0 || unmasked) ExamineSector(sector, first + s, mask);
    }
    return 1;
}

void CRAWSearchController::ExamineSector(const unsigned char* sector, uint64_t sectorNumber, uint64_t mask) {
    for (; mask != 0; mask &= mask - 1)
        if (TryAnalyser((*m_pAnalysers)[size_t(__builtin_ctzll(mask))], sector, sectorNumber)) return;
    for (size_t i = kMaskedAnalysers; i < m_pAnalysers->size(); ++i)
        if (TryAnalyser((*m_pAnalysers)[i], sector, sectorNumber)) return;
}

bool CRAWSearchController::TryAnalyser(IRawFileAnalyser* analyser, const unsigned char* sector,
                                       uint64_t sectorNumber) {
    // Each analyser sees a blank record, so nothing a rejecting test wrote is passed on.
    CRawFileInfo hit;
    bool accepted = false;
    try {
        accepted = analyser->CheckFileHeader(sector, hit);
    } catch (...) {
        accepted = false;  // a header test that fails counts as a rejection
    }
    if (!accepted) return false;
    // Looking again at sectors the disk read again (its return pass), a file found before is not
    // found twice.
    if (m_bLookingAgain && m_pRawFileList != nullptr && m_pRawFileList->Find(sectorNumber) != nullptr) return true;

    // The first analyser that accepts decides the sector.
    hit.m_nFirstSector = sectorNumber;
    hit.m_pAnalyser = analyser;
    hit.m_nAnalyserId = uint32_t(analyser->m_nTypeId);
    if (hit.m_nSize == 0) {
        m_Reader.Init(m_pDevice, sectorNumber);
        const bool sized = analyser->CalculateFileSize(hit, m_Reader);
        // A walk over a disk that stopped responding read zeros or nothing where the file
        // goes on: whether and how far it does is decided once the disk answers again.
        if (m_pDevice != nullptr && m_pDevice->HasStoppedResponding()) {
            m_nUndecidedFrom = sectorNumber;
            return true;
        }
        if (!sized) return true;
    }
    ClampToDeviceEnd(hit);
    if (m_pRawFileList != nullptr) {
        m_pRawFileList->Add(hit);
        if (IsPictureTypeId(hit.m_nTypeId)) CDataBase::GetInstance()->m_nFoundPhotos += 1;
    }
    return true;
}

void CRAWSearchController::ClampToDeviceEnd(CRawFileInfo& hit) const {
    if (m_pDevice == nullptr) return;
    const uint64_t sectors = m_pDevice->GetSectorCount();
    const uint64_t bps = uint64_t(CDataBase::GetInstance()->m_nBytesPerSector);
    const uint64_t left = hit.m_nFirstSector < sectors ? (sectors - hit.m_nFirstSector) * bps : 0;
    if (hit.m_nSize > left) hit.m_nSize = left;
}
