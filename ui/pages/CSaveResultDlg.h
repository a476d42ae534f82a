#pragma once
#include "ui/pages/CProgressPanel.h"

class QLabel;

// The panel shown while a saved scan loads: its text and a bar the loading drives.
class CSaveResultDlg : public CProgressPanel {
public:
    explicit CSaveResultDlg(QWidget* parent = nullptr);
    QString Text() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text;
};
