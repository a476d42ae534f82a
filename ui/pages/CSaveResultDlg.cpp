/*
 * Lays out the panel shown while a saved scan loads: a blue-on-white bar with a bold label just
 * above it, and light grey right and bottom edges painted where the bar ends.
 */
#include "ui/pages/CSaveResultDlg.h"

#include <QLabel>
#include <QPainter>

#include "ui/app/Resources.h"

CSaveResultDlg::CSaveResultDlg(QWidget* parent) : CProgressPanel(parent), m_text(new QLabel(this)) {
    SetBackground(Qt::white);
    m_bar->SetBarColor(QColor(56, 146, 255));
    m_bar->SetBkColor(Qt::white);
    m_text->setFont(ui::MakeFont("Arial", 16, 600));
    QPalette colours = m_text->palette();
    colours.setColor(QPalette::WindowText, QColor(46, 105, 175));
    m_text->setPalette(colours);
    m_text->setText(QStringLiteral("Please wait, loading the scan results."));
}

QString CSaveResultDlg::Text() const { return m_text->text(); }

void CSaveResultDlg::resizeEvent(QResizeEvent*) {
    // The bar spans x from 20 to width - 20 and y from 65 to 85, matching the lines paintEvent
    // draws; the label sits above it at y 44.
    m_bar->setGeometry(20, 65, width() - 40, 20);
    m_text->setGeometry(20, 44, width() - 70, 20);
}

void CSaveResultDlg::paintEvent(QPaintEvent*) {
    // The bar's right and bottom edges.
    QPainter painter(this);
    painter.setPen(QPen(QColor(188, 188, 188), 1));
    const int right = width();
    painter.drawLine(right - 20, 65, right - 20, 85);
    painter.drawLine(20, 85, right - 20, 85);
}
