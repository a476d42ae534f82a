#pragma once
#include <QTimer>

#include "ui/pages/CProgressPanel.h"

class QLabel;

// The strip at the bottom of the window while the devices are listed: a bar that fills by
// one step every 100 ms while animating, and the text of the wait.
class CSearchingDeviceDlg : public CProgressPanel {
public:
    explicit CSearchingDeviceDlg(QWidget* parent = nullptr);

    // Set by the listing while it runs; cleared here when the bar reaches 100.
    int m_bAnimating = 0;
    // One animation step (the timer's work).
    void OnTimerTick();
    QString Text() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text;
    QTimer m_timer;
};
