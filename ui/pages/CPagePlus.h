#pragma once
#include <QWidget>

class IRSData;
class iCallback;
class QPainter;

// The base of the four pages the page host shows one at a time. The host's buttons, the
// other pages and the scan-state driver drive every page through these operations. Each
// page keeps the page that led to it, so the pages of one run form a chain back to the
// scan-mode page.
class CPagePlus : public QWidget {
public:
    // Page kinds, also the host's index of each page and what scan-state files store.
    enum Kind { kScanMode = 0, kDeviceList = 1, kSelectPartition = 2, kFileFound = 3 };

    explicit CPagePlus(QWidget* parent = nullptr);

    // Draws the page's own content over its white background.
    virtual void DrawPage(QPainter& dc);
    virtual void RepositionControls();
    virtual void OnNext() = 0;
    virtual void OnBack() = 0;
    virtual void OnEnterPage() = 0;
    virtual void RefreshFileList() = 0;
    virtual void ResetPage() = 0;
    virtual bool SavePageState(IRSData& stream, iCallback* callback) = 0;
    virtual bool LoadPageState(IRSData& stream, iCallback* callback) = 0;
    virtual void SetPrevPage(CPagePlus* page) { m_pPrevPage = page; }
    virtual void ShowOwnPage() = 0;
    virtual CPagePlus* GetPrevPage() const { return m_pPrevPage; }
    virtual int GetPageKind() const = 0;
    // Asks any job the page runs to stop, before exit. It may be called from inside the wait
    // for that job, so it only asks: the handler waiting for the job sees it end.
    virtual void StopWork() {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CPagePlus* m_pPrevPage = nullptr;
};
