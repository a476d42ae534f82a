/*
 * Builds a grey progress panel with a text label, a blue 0 to 100 bar and a cancel button, all
 * laid out from the panel's width on every resize. Painting adds a light frame line beside and
 * under the bar. Escape is swallowed, so it never reaches the base panel.
 */
#include "ui/pages/CWaittingDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "ui/app/Resources.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CPictureEx.h"

CWaittingDlg::CWaittingDlg(QWidget* parent)
    : CProgressPanel(parent),
      m_picture(new CPictureEx(this)),
      m_text(new QLabel(this)),
      m_btnWaitCancel(new CButtonEx(280, 281, 280, 0, this)) {
    SetBackground(QColor(238, 238, 238));
    m_picture->setGeometry(0, 0, 120, 100);
    // The picture stays hidden; only the text, bar and button show.
    m_picture->hide();
    m_btnWaitCancel->SetCommandId(1018);
    m_bar->SetBarColor(QColor(56, 146, 255));
    m_bar->SetBkColor(Qt::white);
    m_bar->SetRange32(0, 100);
    m_bar->SetPos(0);
    m_bar->SetStep(1);
    m_text->setFont(ui::MakeFont("Arial", 16, 400));
}

void CWaittingDlg::SetInfoText(const QString& text) { m_text->setText(text); }
QString CWaittingDlg::InfoText() const { return m_text->text(); }

void CWaittingDlg::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(20, 29, width() - 120, 20);
    m_btnWaitCancel->move(width() - 85, 30);
    m_text->setGeometry(20, 8, 600, 16);
    update();
}

void CWaittingDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(QColor(188, 188, 188), 1));
    const int right = width();
    // The vertical line runs at width minus 100, just left of the button placed at width minus 85.
    // The horizontal line runs under the bar, at y 49, which is 29 plus the bar's height of 20.
    painter.drawLine(right - 100, 29, right - 100, 49);
    painter.drawLine(19, 49, right - 100, 49);
}

void CWaittingDlg::keyPressEvent(QKeyEvent* event) {
    // Escape, like Cancel, changes nothing.
    if (event->key() == Qt::Key_Escape) return;
    CProgressPanel::keyPressEvent(event);
}
