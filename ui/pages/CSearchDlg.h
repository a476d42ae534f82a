#pragma once
#include <QFont>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "engine/search/iSearch.h"

class CButtonEx;
class CProgressBar;
class QLabel;
class QTimer;

// The scan panel: placed by a page over itself while a scan or a tree build runs, and kept
// as a thin strip with a Resume button after a scan was paused. It shows a progress bar, the
// percentage, the scanned sectors, an estimate of the remaining time, an info line and the
// photos found per type, and asks the user to confirm pause and cancel.
//
// The scan thread and the tree builders call its iSearch operations directly. They never
// touch a widget: the numbers they leave are atomics, and the texts are made on the calling
// thread and handed to the window thread by value, where alone the panel's strings and
// controls live. Pause and cancel reach the workers through atomic flags.
class CSearchDlg : public QWidget, public iSearch {
public:
    // Ids of the panel's controls.
    enum ControlId {
        kIdHiddenCancel = 2,
        kIdProgress = 1000,
        kIdTotal = 1001,
        kIdScanned = 1002,
        kIdJpgPicture = 1012,
        kIdBmpCount = 1013,
        kIdBmpPicture = 1014,
        kIdPngCount = 1015,
        kIdPngPicture = 1016,
        kIdAllCount = 1017,
        kIdTiffPicture = 1018,
        kIdRawCount = 1019,
        kIdAllPicture = 1020,
        kIdJpgCount = 1021,
        kIdInfo = 1022,
        kIdPercent = 1023,
        kIdRemainingLabel = 1025,
        kIdRemaining = 1026,
        kIdGifPicture = 1050,
        kIdGifCount = 1051,
    };
    // Layouts, the value of the application state's scan-panel layout.
    enum Layout { kLostPartitionListing = 0, kQuickScan = 1, kStrip = 2, kFullScan = 3, kLoading = 4 };

    explicit CSearchDlg(QWidget* parent = nullptr);
    ~CSearchDlg() override;
    CSearchDlg(const CSearchDlg&) = delete;
    CSearchDlg& operator=(const CSearchDlg&) = delete;

    // iSearch, callable from any thread.
    void UpdateProgress(uint64_t position, int force) override;
    void SetRange(uint64_t minimum, uint64_t maximum) override;
    // The range, from 0, ends at `maximum` from now on; the run, its requests and its timing go on.
    void ResizeRange(uint64_t maximum) override;
    int GetReserved() override { return 0; }
    bool IsCancelled() override { return m_bCancelled.load() != 0; }
    int NotifyTreeBuild() override { return 0; }
    void PumpMessages() override;
    void SetInfoText(std::string text) override;
    bool IsPaused() override { return m_bPaused.load() != 0; }
    void SetPaused(bool paused) override { m_bPaused.store(paused ? 1 : 0); }
    void GetSnapshot(SearchSnapshotInfo* out) override;
    void SetSnapshot(const SearchSnapshotInfo* snapshot) override;

    // Window thread only.
    void SetTotal(uint64_t total);
    // Shows, before the scan's run reports, where the scan stands: the blocks a paused scan
    // had scanned, its percentage and estimate, and the photos found (nothing yet for a new
    // scan). The progress range is the application state's.
    void ShowProgressMade();
    void ShowCounters(bool show);
    void RefreshCounters();
    void OnPause();
    void OnCancel();
    void OnResume();
    // Asks the scan to stop without a question, as when the program ends.
    void RequestCancel() { m_bCancelled.store(1); }
    // The scan paused by itself: the panel stands as after Pause, Pause and Cancel disabled.
    void ShowPaused();
    // Words that the strip of a paused scan shows in its bar's place, saying why the scan
    // paused; empty, the strip shows its bar.
    void SetStripNotice(std::string text);
    // Places the controls for the application state's present layout.
    void OnSize();

    // 1 for a range of at most 1000, else the smallest power of ten that brings it there.
    static uint64_t ComputeProgressScale(uint64_t minimum, uint64_t maximum);
    // "Remaining time: " and the estimate's words.
    static std::string RemainingTimeText(uint32_t remainingMs);

    // What the window shows, for the pages and the tests.
    QWidget* Control(int id) const;
    QString ControlText(int id) const;
    CProgressBar* Bar() const { return m_pBar; }
    CButtonEx* ResumeButton() const { return m_pBtnResume; }
    CButtonEx* PauseButton() const { return m_pBtnPause; }
    CButtonEx* CancelButton() const { return m_pBtnCancel; }
    uint64_t ScannedShown() const { return m_nScannedShown.load(); }
    uint32_t RemainingMs() const { return m_dwRemainingMs.load(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    // A scan's speed: `ms` milliseconds for `blocks` blocks.
    struct ScanRate {
        uint64_t ms = 0;
        uint64_t blocks = 0;
    };
    // The texts one progress report leaves, made on the reporting thread.
    struct ProgressTexts {
        std::string remaining;
        std::string scanned;
        std::string percent;
        int barPos = 0;
    };

    void CreateControls();
    QLabel* AddStatic(int id, const char* text, int x, int y, int w, int h);
    void AddPicture(int id, int bitmap, int x, int y, int w, int h);
    ProgressTexts MakeProgressTexts(uint64_t position, uint32_t now);
    void ApplyProgress(const ProgressTexts& texts);
    // This run's own rate at `position`, reported at `now`, once the run has scanned enough
    // to tell it.
    bool RunRate(uint64_t position, uint32_t now, ScanRate& out) const;
    // The rate the estimate uses: this run's own, else, while a run that continues a paused
    // scan has not measured its own, the rate measured before the pause.
    bool EstimateRate(uint64_t position, uint32_t now, ScanRate& out) const;
    // Keeps this run's rate for the run that resumes the scan after a pause.
    void KeepRateForResume();
    // Shows the last report when the once-a-second refresh held it back and none came since.
    void ShowHeldBackReport();
    void SetControlText(int id, const std::string& text);
    void DisableRequestButtons();
    // True when the layout is the strip and it has a notice to show.
    bool ShowsStripNotice() const;

    std::atomic<int> m_bPaused{0};
    std::atomic<int> m_bCancelled{0};
    std::atomic<uint64_t> m_nScale{1};
    std::atomic<uint64_t> m_nRangeBlocks{0};
    std::atomic<uint32_t> m_dwStartTick{0};
    std::atomic<uint32_t> m_dwRemainingMs{0};
    std::atomic<int> m_bTimingStarted{0};  // this run has reported
    std::atomic<uint64_t> m_nRunStartPosition{0};  // the position of this run's first report
    std::atomic<int> m_bRunContinues{0};  // this run goes on with a paused scan
    std::atomic<int> m_bRefreshPending{0};  // a report was held back by the refresh period
    std::atomic<uint64_t> m_nTotalSectors{0};
    std::atomic<uint64_t> m_nScannedShown{0};
    std::atomic<float> m_fLastPercent{0.0f};
    std::atomic<int> m_bPauseDisabled{0};  // the window disabled Pause on a request

    // Window thread only.
    int m_nLastBarPos = 0;
    std::string m_strInfo;
    std::string m_strPercent;
    std::string m_strRemaining;
    std::string m_strScanned;
    std::string m_strTotal;
    std::string m_strNotice;

    std::mutex m_snapshotLock;
    SearchSnapshotInfo m_Snapshot;
    // The last report: its position and when it came.
    mutable std::mutex m_reportLock;
    uint64_t m_nReportPosition = 0;
    uint32_t m_dwReportTick = 0;
    QTimer* m_pRefreshTimer = nullptr;

    QFont m_fontRegular;
    QFont m_fontBold;
    QFont m_fontNotice;
    std::map<int, QWidget*> m_Controls;
    CProgressBar* m_pBar = nullptr;
    CButtonEx* m_pBtnResume = nullptr;
    CButtonEx* m_pBtnPause = nullptr;
    CButtonEx* m_pBtnCancel = nullptr;
};
