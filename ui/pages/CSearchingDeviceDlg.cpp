/*
 * Shows a thin strip with a bold caption and a green 0 to 100 bar while devices are examined. A
 * 100 ms timer advances the bar one step per tick, but only while m_bAnimating is set. The
 * background follows the host: white on its first page, grey elsewhere.
 */
#include "ui/pages/CSearchingDeviceDlg.h"

#include <QLabel>
#include <QPainter>

#include "ui/app/Resources.h"
#include "ui/pages/Cpage.h"

CSearchingDeviceDlg::CSearchingDeviceDlg(QWidget* parent) : CProgressPanel(parent), m_text(new QLabel(this)) {
    m_bar->SetBarColor(QColor(142, 210, 138));
    m_bar->SetBkColor(Qt::white);
    m_bar->SetRange32(0, 100);
    m_bar->SetPos(0);
    m_bar->SetStep(1);
    m_text->setFont(ui::MakeFont("Helvetica", 16, 700));
    m_text->setText(QStringLiteral("Analysing the device information, please waitting..."));
    connect(&m_timer, &QTimer::timeout, this, &CSearchingDeviceDlg::OnTimerTick);
    m_timer.start(100);
}

QString CSearchingDeviceDlg::Text() const { return m_text->text(); }

void CSearchingDeviceDlg::OnTimerTick() {
    // Each tick reads the position and adds one. When the position read was 99, the bar now stands
    // at 100 and the flag is cleared, so the bar stays full until something sets m_bAnimating
    // again.
    if (!m_bAnimating) return;
    const int position = m_bar->GetPos();
    m_bar->SetPos(position + 1);
    if (position == 99) m_bAnimating = 0;
}

void CSearchingDeviceDlg::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(10, 20, width() - 40, 7);
    m_text->setGeometry(width() / 2 - 200, 3, width() - 100, 16);
}

void CSearchingDeviceDlg::paintEvent(QPaintEvent*) {
    const Cpage* host = GetPageHost();
    // With no host, or while the host shows page 0, the fill is white like the host's first page.
    // Otherwise it is the same grey as the host's footer band.
    const bool firstPage = host == nullptr || host->CurrentPage() == 0;
    QPainter painter(this);
    painter.fillRect(rect(), firstPage ? QColor(Qt::white) : QColor(238, 238, 238));
}
