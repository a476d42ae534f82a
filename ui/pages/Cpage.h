#pragma once
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/Cbitmap.h"

class CButtonEx;
class CShellFileInfo;
class CDeviceListPage;
class CPartitionListCtrl;
class CFileFoundPage;
class CNewVersionDig;
class CPagePlus;
class CScanModeSelectPage;
class CSearchingDeviceDlg;
class CSelectPartitionPage;
struct DiskEntryRecord;
struct VolumeRecord;

// The page host: fills the main window's client area and owns what the user sees, the
// navigation buttons, the four pages (one shown at a time), the new-version banner at the
// top and the device-analysis strip at the bottom. It decides which buttons show on which
// page and in which scan mode, and routes the buttons to the current page.
class Cpage : public QWidget {
public:
    enum HostButton { kScan, kBack, kRefresh, kRecover, kHome, kSupport, kDelete, kResume, kButtonCount };

    // Takes the pages given (indexed by kind; the scan-state tests put in their own) and
    // makes the usual page of each kind left empty.
    explicit Cpage(std::array<CPagePlus*, 4> pages = {}, QWidget* parent = nullptr);
    ~Cpage() override;

    void ShowPage(int page);
    int CurrentPage() const { return m_nCurrentPage; }
    int PrevPage() const { return m_nPrevPage; }
    CPagePlus* Page(int kind) const;
    CPagePlus* CurrentPagePointer() const { return Page(m_nCurrentPage); }
    CScanModeSelectPage* ScanModePage() const;
    CDeviceListPage* DeviceListPage() const;
    CSelectPartitionPage* SelectPartitionPage() const;
    CFileFoundPage* FileFoundPage() const;
    CButtonEx* Button(HostButton button) const { return m_buttons[button]; }
    // Shows or hides a button; Support shows only while a support page is set.
    void ShowHostButton(HostButton button, bool show);
    CSearchingDeviceDlg* DeviceStrip() const { return m_pDeviceStrip; }
    CNewVersionDig* Banner() const { return m_pNewVersion; }
    std::string GetCurrentDeviceName() const;
    // The device list that the scan-mode page fills and the device-list page shows; a
    // child of the device-list page.
    CPartitionListCtrl* PartitionList() const { return m_pPartitionList; }
    // The desktop's small file icons and type names, which the file trees and the
    // found-partition list draw from.
    CShellFileInfo* SystemImages() const { return m_imgSystemSmall.get(); }

    // The records the device list's rows stand for, filled by each listing of the scan-mode
    // page: one entry per physical disk, and the volumes the lost-file listing offers. A row
    // holds its own share of its record, so emptying these frees nothing a row shows.
    std::vector<std::shared_ptr<DiskEntryRecord>> m_DiskEntries;
    std::vector<std::shared_ptr<VolumeRecord>> m_ListedVolumes;

    void OnNextButton();
    void OnBackButton();
    void OnDeleteListButton();
    void OnHomeButton();
    void OnSupportButton();
    void OnRefreshButton();
    void OnResumeButton();

    // Asks every page's job to stop, without waiting.
    void AskJobsToStop();
    // Asks every page's job to stop and waits, pumping, for it and for a background save.
    void StopAllWork();

    // A job the window waits for while it keeps handling events: a device listing, a scan,
    // the opening of partitions, a saved scan's load, a recovery, a preview copy, the end of
    // a background save. Whoever runs one holds a scope for the whole run. While any runs,
    // the host's buttons start and reset nothing, so no click or key frees what the job
    // uses, and the window does not close under it (CallWhenIdle).
    class JobScope {
    public:
        JobScope();
        ~JobScope();
        JobScope(const JobScope&) = delete;
        JobScope& operator=(const JobScope&) = delete;

    private:
        QPointer<Cpage> m_pHost;
    };
    bool IsJobRunning() const { return m_nRunningJobs > 0; }
    // Calls `then` once no job runs any more, after the handler that ran the last one has
    // returned; at once (queued) when none runs.
    void CallWhenIdle(std::function<void()> then);

    // Places the buttons, the current page, the strip and the banner for the present size.
    void LayOut();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int BannerHeight() const;
    void CreateButtons();
    // Resets the pages that Home leaves behind, by the current page and scan mode.
    void ResetPagesForHome();
    // Posts the calls waiting for the last job to end, once none runs.
    void PostIdleCalls();

    std::array<CButtonEx*, kButtonCount> m_buttons{};
    std::array<CPagePlus*, 4> m_pages{};
    CSearchingDeviceDlg* m_pDeviceStrip = nullptr;
    CNewVersionDig* m_pNewVersion = nullptr;
    CPartitionListCtrl* m_pPartitionList = nullptr;
    std::unique_ptr<CShellFileInfo> m_imgSystemSmall;
    Cbitmap m_bmpLogo;
    std::array<Cbitmap, 3> m_bmpModeHeading;
    int m_nCurrentPage = 0;
    int m_nPrevPage = 0;
    bool m_bRepaintDone = false;
    QTimer m_repaintTimer;
    int m_nRunningJobs = 0;
    std::vector<std::function<void()>> m_whenIdle;
};

// The page host of the running window, or null when there is none.
Cpage* GetPageHost();
