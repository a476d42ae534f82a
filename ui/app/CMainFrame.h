#pragma once
#include <QWidget>
#include <array>

class CPagePlus;
class CUpdateCheck;
class Cpage;

// The main window's client view: a sunken client edge, 2 pixels wide, around the page
// host, which fills the area inside it.
class CChildView : public QWidget {
public:
    static constexpr int kEdge = 2;

    explicit CChildView(std::array<CPagePlus*, 4> pages, QWidget* parent = nullptr);
    Cpage* PageHost() const { return m_pPageHost; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Cpage* m_pPageHost;
};

// The main window: a client area of 740 x 500 at the least, centred, titled, asking before
// it closes. It starts the update check when it is made. Closed while a job of the window
// runs, it asks the job to stop and closes once the job has ended.
class CMainFrame : public QWidget {
public:
    static constexpr int kClientWidth = 740;
    static constexpr int kClientHeight = 500;

    // Pages left empty are the usual ones (the tests put in their own).
    explicit CMainFrame(std::array<CPagePlus*, 4> pages = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CChildView* View() const { return m_pView; }
    CUpdateCheck* UpdateCheck() const { return m_pUpdateCheck; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CChildView* m_pView;
    CUpdateCheck* m_pUpdateCheck;
    bool m_bExitConfirmed = false;  // the user said Yes; the close waits for a job to end
    bool m_bCloseQueued = false;
};
