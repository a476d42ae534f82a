#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/Cbitmap.h"
#include "ui/pages/CPagePlus.h"

class CButtonEx;
class CDevice;
struct DiskEntryRecord;
struct VolumeRecord;

// The first page: the user chooses what to do. Each mode lists the machine's disks on a
// worker behind the device-analysis strip, fills the device list with the rows of that
// mode and moves on to the device-list page:
// - lost-file recovery (scan mode 0): partitions, volumes and unallocated areas;
// - lost-partition search (scan mode 1): one row per whole disk;
// - saved scans (scan mode 2): the scan-state files beside the program.
class CScanModeSelectPage : public CPagePlus {
public:
    explicit CScanModeSelectPage(QWidget* parent = nullptr);
    ~CScanModeSelectPage() override;

    void DrawPage(QPainter& dc) override;
    // Drawn last by DrawPage; nothing by default.
    virtual void DrawPageExtras(QPainter& dc);
    void RepositionControls() override;
    void OnNext() override;
    void OnBack() override {}
    void OnEnterPage() override { m_nUnallocatedCount = 0; }
    void RefreshFileList() override {}
    void ResetPage() override {}
    bool SavePageState(IRSData&, iCallback*) override { return true; }
    bool LoadPageState(IRSData&, iCallback*) override { return true; }
    void ShowOwnPage() override {}
    int GetPageKind() const override { return kScanMode; }

    // The three listings (commands 1008, 1007 and 1009). Each ends by moving on from the
    // current page (its OnNext); the host's Refresh runs the first two again.
    virtual void OnLostFileRecovery();
    virtual void OnLostPartitionRecovery();
    virtual void OnScanResultList();

    CButtonEx* LostFileButton() const { return m_btnLostFileRecovery; }
    CButtonEx* ScanResultButton() const { return m_btnScanResultList; }
    CButtonEx* LostPartitionButton() const { return m_btnLostPartitionRecovery; }
    int UnallocatedCount() const { return m_nUnallocatedCount; }

    // What a saved scan's description says; false when it names neither recovery mode.
    struct SavedScanDescription {
        std::string mode;  // the recovery mode as shown
        int savedKind = 0;  // 1 lost-partition search, 0 lost-file recovery
        std::string date;
        std::string info;
    };
    static bool ParseSavedScanDescription(const std::string& description, SavedScanDescription& out);

protected:
    // The worker's job: lists the physical disks and their volumes into the application
    // state. Runs on the enumeration worker; touches no widget and no page member.
    virtual void EnumerateDevices();

private:
    // Steps every listing starts with: the buttons disabled, the lists emptied, the disks
    // enumerated on a worker while the strip runs and this thread keeps the window alive.
    // Each listing is a job of the page host from its start to its end.
    void BeginListing(int mode);
    void EndListing();
    void SetHeaderTexts(int mode);
    std::shared_ptr<DiskEntryRecord> AddDiskEntry(const std::shared_ptr<CDevice>& disk);
    // The disk's sector size becomes the one its rows' sizes are given in.
    static void UseSectorSizeOf(CDevice& disk);
    void ListPartitions(CDevice* disk);
    void ListUnallocatedAreas(const std::shared_ptr<DiskEntryRecord>& entry, const std::string& diskText);
    void ListSavedScanResults();

    CButtonEx* m_btnLostFileRecovery;
    CButtonEx* m_btnScanResultList;
    CButtonEx* m_btnLostPartitionRecovery;
    std::vector<std::shared_ptr<CDevice>> m_ScanDisks;
    std::vector<std::shared_ptr<VolumeRecord>> m_DiskVolumes;
    int m_nUnallocatedCount = 0;
    std::atomic<int> m_bEnumerationDone{1};
    Cbitmap m_bmpBanner;
    Cbitmap m_bmpTypeStrip;
};
