#pragma once
#include <QFont>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/DiskEntryRecord.h"
#include "engine/search/CSearchMachine.h"
#include "ui/pages/CPagePlus.h"

class CExFATSearchController;
class CFATSearchController;
class CNTFSSearchController;
class CNode;
class CRAWSearchController;
class CRawFileInfoList;
class CSaveResultDlg;
class CSearchDlg;
class CSearchedPartitionInfo;
class IDevice;
class IFileSystemSearchController;
struct VolumeRecord;

// The page that lists what the scan mode offers (partitions, volumes and unallocated areas;
// whole disks; saved scans) and acts on the selected row: scans a partition and hands the
// found files to the found-files page, searches a whole disk for lost partitions and hands
// them to the select-partition page, or loads a saved scan. It owns the scan's controllers,
// its carved-hit list, its search machine and the scan panel shown while the scan runs.
class CDeviceListPage : public CPagePlus {
public:
    // One row of the device list as this page reads it.
    struct DeviceRow {
        std::string name;
        int kind = 3;
        void* source = nullptr;  // VolumeRecord, or DiskEntryRecord for a whole disk or an area
        std::string path;        // a saved scan's file
        int isArea = 0;
        uint64_t firstSector = 0;
        uint64_t sectorCount = 0;
        std::shared_ptr<VolumeRecord> volume;  // the row's share of its volume, when it has one
    };

    explicit CDeviceListPage(QWidget* parent = nullptr);
    ~CDeviceListPage() override;

    void DrawPage(QPainter& dc) override;
    void RepositionControls() override;
    void OnNext() override;
    void OnBack() override;
    void OnEnterPage() override;
    void RefreshFileList() override {}
    void ResetPage() override;
    bool SavePageState(IRSData& stream, iCallback* callback) override;
    bool LoadPageState(IRSData& stream, iCallback* callback) override;
    void ShowOwnPage() override {}
    int GetPageKind() const override { return kDeviceList; }
    void StopWork() override;

    // Scan mode 0: scans the partition, volume or area of the row and shows what it found.
    void ScanSelectedPartition(int row);
    // Scan mode 1: searches the whole disk of the row for lost partitions.
    void StartPartitionSearch(int row);
    // Scan mode 2: loads the saved scan of the row.
    void ResumeSavedScan(int row);
    // Builds or keeps the controllers and the machine and runs one scan with the panel.
    void StartFileSearch();
    // Continues a suspended scan from its saved block, on this page.
    virtual void ResumeSearch();
    // Why the suspended scan paused, for the strip that offers to resume it: the words for a
    // disk that stopped responding, or for one that was not found again when resumed, or
    // empty when the user paused it.
    std::string PausedScanNotice() const;
    void ResetFoundCounters();
    // The carved-files partition: file-system kind 8, named by the text (at most 29
    // characters), every other field 0.
    static std::shared_ptr<CSearchedPartitionInfo> MakeRawPartitionInfo(const char* name);
    // Adds to the count the nodes of the subtree, the node itself included, that are not folders.
    void CountFileNodes(CNode* node);
    static void DeleteVolumeRecords(std::vector<std::shared_ptr<VolumeRecord>>& list);
    // Frees the scan's machine, controllers and carved hits, once no background save reads them.
    void DeleteScanObjects();

    // The scan-state file of the selected saved-scan row; false when no row is selected.
    virtual bool GetSelectedStatePath(std::string& path) const;
    virtual void RemoveSelectedRow();

    // What the other pages and the tests read.
    const std::vector<IFileSystemSearchController*>& Controllers() const { return m_Controllers; }
    CSearchMachine* SearchMachine() const { return m_pSearchMachine.get(); }
    CRawFileInfoList* RawFileInfoList() const { return m_pRawFileInfoList.get(); }
    CSearchDlg* SearchPanel() const { return m_pSearchDlg; }
    const std::string& Hint() const { return m_strHint; }
    const ScanRange& GetScanRange() const { return m_ScanRange; }
    VolumeRecord* SelectedVolume() const { return m_pSelectedVolume; }
    const DiskEntryRecord* ResumedDisk() const { return m_pResumedDisk; }
    const VolumeRecord* ResumedVolume() const { return m_pResumedVolume; }
    // The application state's current device with a share of what this page holds for it
    // (the selected or resumed volume, the selected or resumed disk), which keeps it alive
    // for a reader that may outlive the lists; a share that keeps nothing alive when the
    // page holds no such device.
    std::shared_ptr<IDevice> ShareCurrentDevice() const;

protected:
    // The device list control of the page host, which this page shows.
    virtual int SelectedRowIndex() const;
    virtual bool ReadRow(int index, DeviceRow& row) const;
    virtual void ShowDeviceList(bool show);
    virtual void ClearDeviceList();
    virtual void PlaceDeviceList(int x, int y, int w, int h);
    virtual void DeleteDeviceRow(int index);

private:
    void CreateScanObjects();
    void ShowListAndButtons(bool deleteButton);
    void DestroySearchPanel();
    void BuildScanResult();
    // After the result of a scan that ended is shown: tells how much of the disk could not be
    // read, when any of it could not.
    void ReportUnreadableSectors() const;
    uint64_t CountTreeFiles(CNode* tree);
    // Keeps the disk entry of a row for as long as the page works with it.
    DiskEntryRecord* KeepSelection(const DiskEntryRecord* entry);
    void KeepSelectedVolume(VolumeRecord* record, std::shared_ptr<VolumeRecord> share);

    std::vector<IFileSystemSearchController*> m_Controllers;  // links; the controllers are below
    std::unique_ptr<CSearchMachine> m_pSearchMachine;
    CSearchDlg* m_pSearchDlg = nullptr;
    int m_bAreaSelected = 0;
    bool m_bAskedToStop = false;  // the user agreed to leave during the last scan
    std::string m_strHint;
    QFont m_fontHint;
    int m_bListImagesReady = 0;
    const VolumeRecord* m_pResumedVolume = nullptr;
    std::string m_strSelectedName;
    std::vector<std::shared_ptr<VolumeRecord>> m_ResumeVolumes;
    VolumeRecord* m_pSelectedVolume = nullptr;
    std::shared_ptr<VolumeRecord> m_SelectedVolumeHold;  // keeps the selected volume's devices alive
    DiskEntryRecord* m_pResumedDisk = nullptr;
    QPointer<CSaveResultDlg> m_pLoadPanel;
    ScanRange m_ScanRange;
    std::unique_ptr<CFATSearchController> m_pFatController;
    std::unique_ptr<CExFATSearchController> m_pExFatController;
    std::unique_ptr<CNTFSSearchController> m_pNtfsController;
    std::unique_ptr<CRAWSearchController> m_pRawController;
    std::unique_ptr<CRawFileInfoList> m_pRawFileInfoList;
    uint64_t m_nCountedFiles = 0;
    // The disk entries this page works with: the selected one and a resumed one.
    DiskEntryRecord m_SelectionEntry;
    std::shared_ptr<DiskEntryRecord> m_ResumedDiskHold;
};
