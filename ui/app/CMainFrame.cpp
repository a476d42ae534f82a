#include "ui/app/CMainFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>

#include "ui/app/CUpdateCheck.h"
#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/pages/Cpage.h"

CChildView::CChildView(std::array<CPagePlus*, 4> pages, QWidget* parent)
    : QWidget(parent), m_pPageHost(new Cpage(pages, this)) {}

void CChildView::resizeEvent(QResizeEvent*) { m_pPageHost->setGeometry(0, 0, width(), height()); }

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
    if (ui::MessageBox("Did you want to exit?", "Orvane Photo Recovery", ui::kMbYesNo) != ui::kIdYes) {
        event->ignore();
        return;
    }
    // A job still running is asked to stop; the window closes once it has.
    m_pView->PageHost()->StopAllWork();
    event->accept();
}

void CMainFrame::resizeEvent(QResizeEvent*) { m_pView->setGeometry(0, 0, width(), height()); }

void CMainFrame::focusInEvent(QFocusEvent*) { m_pView->setFocus(); }
