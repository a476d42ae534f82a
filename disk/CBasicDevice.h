#pragma once
#include <memory>
#include <utility>

#include "disk/IDevice.h"

// A window of consecutive sectors on a parent device: a partition on its disk, or a
// file system that fills a whole disk. The parent is not owned and outlives the window.
class CBasicDevice : public IDevice {
public:
    CBasicDevice(IDevice* parent, uint64_t firstSector, uint64_t sectorCount);

    // Delivers the sectors inside the window and zero-fills the requested bytes past its end.
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
    uint64_t GetSectorCount() override { return m_nSectorCount; }
    bool ReadsConcurrently() override { return m_pParent != nullptr && m_pParent->ReadsConcurrently(); }
    // Passed on to the parent, past the window's end as ReadSectors does.
    SectorReadReport ReadSectorsReporting(void* buffer, uint64_t firstSector, uint64_t count,
                                          int bytesPerSector) override;
    // The parent's, those of its sectors inside the window.
    SectorReadReport ReadGuessedAgain(int bytesPerSector, std::vector<SectorRange>& read,
                                      const PassSettled& settled) override;
    // The whole disk's: its pass reads again every stretch, in this window or not.
    uint64_t GuessedSectors(int bytesPerSector) override {
        return m_pParent != nullptr ? m_pParent->GuessedSectors(bytesPerSector) : 0;
    }
    bool HasStoppedResponding() override { return m_pParent != nullptr && m_pParent->HasStoppedResponding(); }
    void RetryReads() override {
        if (m_pParent != nullptr) m_pParent->RetryReads();
    }
    void SetReadInterruption(std::shared_ptr<ReadInterruption> interruption) override {
        if (m_pParent != nullptr) m_pParent->SetReadInterruption(std::move(interruption));
    }
    // The parent is reconnected; the window keeps its offsets on it.
    bool Reconnect() override { return m_pParent == nullptr || m_pParent->Reconnect(); }
    bool ConfirmDisk() override { return m_pParent == nullptr || m_pParent->ConfirmDisk(); }
    void SetPaused(bool paused) override {
        if (m_pParent != nullptr) m_pParent->SetPaused(paused);
    }
    bool Open() override { return true; }
    bool Close() override { return true; }

    IDevice* GetParent() const { return m_pParent; }
    uint64_t GetFirstSector() const { return m_nFirstSector; }
    uint64_t GetParentSize() const { return m_nParentSize; }

private:
    IDevice* m_pParent;
    uint64_t m_nFirstSector;
    uint64_t m_nSectorCount;
    uint64_t m_nParentSize;  // the parent's size when the window was made; kept for reference
};
