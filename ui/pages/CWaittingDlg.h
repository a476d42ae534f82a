#pragma once
#include "ui/pages/CProgressPanel.h"

class CButtonEx;
class CPictureEx;
class QLabel;

// The panel shown while found partitions are examined: a text, a bar and a Cancel button
// that does nothing, because the wait cannot be cancelled.
class CWaittingDlg : public CProgressPanel {
public:
    explicit CWaittingDlg(QWidget* parent = nullptr);

    void SetInfoText(const QString& text);
    QString InfoText() const;
    CButtonEx* CancelButton() { return m_btnWaitCancel; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CPictureEx* m_picture;
    QLabel* m_text;
    CButtonEx* m_btnWaitCancel;
};
