/*
 * Creates the panel's progress bar as a child and lets subclasses fill the panel with one solid
 * colour.
 */
#include "ui/pages/CProgressPanel.h"

CProgressPanel::CProgressPanel(QWidget* parent) : QWidget(parent), m_bar(new CProgressBar(this)) {}

void CProgressPanel::SetBackground(const QColor& color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, color);
    setPalette(colours);
    setAutoFillBackground(true);
}
