#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "disk/CBufferStorageDevice.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/search/IFileSystemSearchController.h"

class IRawFileAnalyser;

// The carving controller: at the start of every sector of every block it asks the analysers,
// in list order, whether a file begins there; the first that accepts sizes the candidate, and
// a sized candidate becomes a hit in the scan's hit list. Carving yields no candidate
// partitions and saves nothing of its own in scan states.
class CRAWSearchController : public IFileSystemSearchController {
public:
    // The analysers default to the process-wide list; a test may hand its own (not owned).
    explicit CRAWSearchController(const std::vector<IRawFileAnalyser*>* analysers = nullptr);

    void SetDevice(IDevice* device) override {
        m_pDevice = device;
        m_Reader.Forget();
    }
    void SetBlockSectors(int sectorsPerBlock) override { m_nBlockSectors = sectorsPerBlock; }
    void ResetSearch() override;
    void FinishSearch(iSearch* /*panel*/) override {}
    int ExamineSectors(const unsigned char* buffer, uint64_t firstSector, uint64_t sectorCount,
                       SearchSnapshotInfo* snapshot) override;
    int GetKind() override { return kRaw; }
    void GetFoundPartitions(PartitionList& /*list*/, IDevice* /*device*/) override {}
    void SetRawFileInfoList(CRawFileInfoList* list) override { m_pRawFileList = list; }
    void SetProgressStep(uint64_t /*step*/) override {}
    void SaveState(IRSData& /*archive*/) override {}
    void LoadState(IRSData& /*archive*/) override {}
    CRootNode* OpenPartition(CSearchedPartitionInfo* /*candidate*/, IDevice* /*device*/, iSearch* /*panel*/) override {
        return nullptr;
    }

    // A hit whose size walk met a disk that stopped responding is left undecided, not
    // dropped: it and the sectors after it wait for the resumed run.
    uint64_t UndecidedFrom() override { return m_nUndecidedFrom; }
    void SetLookingAgain(bool again) override { m_bLookingAgain = again; }

    // What the size rules' walks remember of this scan (for tests).
    const CWalkMemo& WalkMemo() const { return m_Reader.Memo(); }

    // True for the type ids that count as found photos.
    static bool IsPictureTypeId(uint32_t typeId);

private:
    void BuildMasks();
    // Asks the analysers whose bits are set in `mask`, then those past the masks, in list order.
    void ExamineSector(const unsigned char* sector, uint64_t sectorNumber, uint64_t mask);
    // Asks one analyser about the sector; true when it accepted, and so decided the sector.
    bool TryAnalyser(IRawFileAnalyser* analyser, const unsigned char* sector, uint64_t sectorNumber);
    // No file reaches past the device's end: a size rule that counted the zeros a reader
    // serves there, or a header that claims more than the device holds, is cut to the device.
    void ClampToDeviceEnd(CRawFileInfo& hit) const;

    IDevice* m_pDevice = nullptr;
    int m_nBlockSectors = 0;
    uint64_t m_nUndecidedFrom = kNothingUndecided;
    CRawFileInfoList* m_pRawFileList = nullptr;  // not owned
    CBufferStorageDevice m_Ring;

    const std::vector<IRawFileAnalyser*>* m_pAnalysers;
    // Bit i of m_FirstByteMasks[b] is set when analyser i of the list may accept a sector
    // beginning with byte b, and of m_FifthByteMasks[b] when it may accept one whose byte 4 is
    // b. A sector is asked of the analysers whose bits are set in both, in list order: that
    // gives the same first acceptance as asking them all, and one look-up in each table
    // passes over the sectors that no analyser could accept. Analysers past the first
    // kMaskedAnalysers are asked about every sector, after the others.
    static constexpr size_t kMaskedAnalysers = 64;
    std::array<uint64_t, 256> m_FirstByteMasks{};
    std::array<uint64_t, 256> m_FifthByteMasks{};
    bool m_bMasksBuilt = false;
    bool m_bLookingAgain = false;  // SetLookingAgain
    CRawFileReader m_Reader;
};
