#pragma once
#include <QFont>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "ui/pages/CPagePlus.h"
#include "ui/pages/CSearchDlg.h"
#include "ui/pages/CWaittingDlg.h"

class CDiskListCtrl;
class CDiskListCtrlPlus;
class CRawFileInfoList;
class CRootNode;
class CSearchedPartitionInfo;
class IFileSystemSearchController;

// The page of the partitions a lost-partition search of a whole disk inferred: a "Raw
// Partition" entry for the carved files, then at most ten probed candidates named
// Partition1, Partition2..., each with a tick box. Scan opens the ticked ones into trees of
// found files and hands one result root to the found-files page. The page writes and reads
// its own sections of a scan-state file, so that such a search can be saved and resumed.
class CSelectPartitionPage : public CPagePlus {
public:
    // The texts of the page.
    static constexpr const char* kHint =
        "The following partitions are found during lost partion recovery, please select the partition you want "
        "to recover: ";
    static constexpr const char* kWaitingText = "It may take a few minutes to end the scanning, please wait...";
    static constexpr const char* kPanelText = "Please wait for loading the partition information.";
    static constexpr const char* kWaitForSearch = "Please wait for the search to stop.";
    // Candidates probed, and candidates listed, at most.
    static constexpr int kMaxProbed = 20;
    static constexpr int kMaxListed = 10;

    explicit CSelectPartitionPage(QWidget* parent = nullptr);
    ~CSelectPartitionPage() override;

    void DrawPage(QPainter& dc) override;
    void RepositionControls() override;
    void OnNext() override;
    void OnBack() override;
    void OnEnterPage() override;
    void RefreshFileList() override {}
    void ResetPage() override;
    bool SavePageState(IRSData& stream, iCallback* callback) override;
    bool LoadPageState(IRSData& stream, iCallback* callback) override;
    void ShowOwnPage() override;
    int GetPageKind() const override { return kSelectPartition; }
    void StopWork() override;

    // Lists the partitions the device-list page's lost-partition search found: probes the
    // candidates and keeps those worth showing.
    virtual void ListFoundPartitions();
    // Empties the list of found partitions before a new search.
    virtual void ClearPartitionRows();
    // True when an earlier candidate of the application's found partitions has the same
    // directory hits, size and file-system type.
    static bool IsDuplicatePartition(const CSearchedPartitionInfo* candidate);
    // Gives the device-list page's machine the current device, this page's carved hits and
    // the scan's controllers (a resumed scan).
    void AttachControllersToMachine();

    // The carved hits of the device-list page's scan; not owned.
    void SetRawFileInfoList(CRawFileInfoList* hits) { m_pScanHits = hits; }
    // The carved hits this page works with: those a scan-state file gave it, else the scan's.
    CRawFileInfoList* GetRawFileInfoList() const;

    // What the tests read.
    CDiskListCtrl* PartitionListCtrl() const { return m_pPartitionList; }
    CDiskListCtrlPlus* ListView() const;
    const PartitionList& ListedCandidates() const { return m_ListedCandidates; }
    const std::string& Hint() const { return m_strHint; }
    CSearchDlg* ScanStrip() const { return m_pSearchDlg; }
    CWaittingDlg* WaitingDialog() const { return m_pWaitDlg; }
    bool IsListing() const { return m_bListing; }
    // Destroys the scan strip, as the host's Resume does before a paused search goes on.
    void DestroyScanStrip();

private:
    void AppendRow(const std::shared_ptr<CSearchedPartitionInfo>& candidate);
    void EmptyRows();
    // Probes the candidates worth probing and lists those kept.
    void ProbeCandidates();
    void ShowWaitingDialog();
    void CloseWaitingDialog();
    void PlaceScanStrip();
    // Opens the ticked candidates below a new result root; the root, or null.
    CRootNode* OpenTickedCandidates(int ticked);
    void ShowButtons(bool scan, bool back, bool home);
    void ReleaseLoadedScanObjects();

    QFont m_fontHint;
    CRawFileInfoList* m_pScanHits = nullptr;
    std::unique_ptr<CRawFileInfoList> m_pLoadedHits;  // read from a scan-state file
    // The controllers a scan-state file gave back; the device-list page's machine uses them.
    std::vector<std::unique_ptr<IFileSystemSearchController>> m_LoadedControllers;
    CDiskListCtrl* m_pPartitionList;
    QPointer<CSearchDlg> m_pSearchDlg;
    std::string m_strHint;
    // The candidates the rows show, which this list keeps alive; written to scan-state files.
    PartitionList m_ListedCandidates;
    // Candidates a scan-state file gave back, until the page is shown with them.
    PartitionList m_RestoredCandidates;
    QPointer<CWaittingDlg> m_pWaitDlg;
    bool m_bListing = false;
    bool m_bStopRequested = false;
    bool m_bRestored = false;  // a scan-state file gave candidates the rows do not show yet
};
