#pragma once
#include <QWidget>

#include "ui/controls/CProgressBar.h"

// A panel with a progress bar: the strip and the waiting panels, whose bars the
// long steps drive (CCallback).
class CProgressPanel : public QWidget {
public:
    explicit CProgressPanel(QWidget* parent = nullptr);
    CProgressBar* Bar() { return m_bar; }

protected:
    // Fills the panel with one colour behind its children.
    void SetBackground(const QColor& color);

    CProgressBar* m_bar;
};
