#include "ui/app/CMainFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

#include "ui/app/CUpdateCheck.h"
#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/pages/Cpage.h"

CChildView::CChildView(std::array<CPagePlus*, 4> pages, QWidget* parent)
    : QWidget(parent), m_pPageHost(new Cpage(pages, this)) {}

void CChildView::resizeEvent(QResizeEvent*) {
    m_pPageHost->setGeometry(kEdge, kEdge, std::max(0, width() - 2 * kEdge), std::max(0, height() - 2 * kEdge));
}

void CChildView::paintEvent(QPaintEvent*) {
    // The sunken edge: the outer ring dark above and left, light below and right; the inner
    // ring darker above and left, the face colour below and right.
    QPainter dc(this);
    const int r = width() - 1;
    const int b = height() - 1;
    auto ring = [&dc](int left, int top, int right, int bottom, const QColor& upper, const QColor& lower) {
        dc.setPen(upper);
        dc.drawLine(left, top, right - 1, top);
        dc.drawLine(left, top, left, bottom - 1);
        dc.setPen(lower);
        dc.drawLine(left, bottom, right, bottom);
        dc.drawLine(right, top, right, bottom);
    };
    ring(0, 0, r, b, QColor(160, 160, 160), QColor(255, 255, 255));
    ring(1, 1, r - 1, b - 1, QColor(105, 105, 105), QColor(227, 227, 227));
}

CMainFrame::CMainFrame(std::array<CPagePlus*, 4> pages, QWidget* parent)
    : QWidget(parent), m_pView(new CChildView(pages, this)), m_pUpdateCheck(new CUpdateCheck(this)) {
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    m_pView->setGeometry(0, 0, kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area(QPoint(0, 0), size());
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
    setWindowTitle(QStringLiteral("Orvane Photo Recovery"));
    setWindowIcon(QIcon(QPixmap::fromImage(ui::LoadBitmapResource(128))));
    setFocusPolicy(Qt::StrongFocus);
    m_pUpdateCheck->Start(ui::UpdateServerSetting());
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_bExitConfirmed &&
        ui::MessageBox("Did you want to exit?", "Orvane Photo Recovery", ui::kMbYesNo) != ui::kIdYes) {
        event->ignore();
        return;
    }
    Cpage* host = m_pView->PageHost();
    if (!host->IsJobRunning()) {
        // A job of a page that nothing waits for is stopped here, and a background save ends.
        host->StopAllWork();
        event->accept();
        return;
    }
    // A job the window waits for is asked to stop. The handler waiting for it still uses
    // what the job does: the window stays until that handler has returned, then closes
    // without asking again.
    host->AskJobsToStop();
    m_bExitConfirmed = true;
    event->ignore();
    if (m_bCloseQueued) return;
    m_bCloseQueued = true;
    host->CallWhenIdle([this] {
        m_bCloseQueued = false;
        close();
    });
}

void CMainFrame::resizeEvent(QResizeEvent*) { m_pView->setGeometry(0, 0, width(), height()); }

void CMainFrame::focusInEvent(QFocusEvent*) { m_pView->setFocus(); }
