#pragma once
#include <QWidget>

class CButtonEx;
class QLabel;

// The one-line banner at the top of the window when a newer version exists, with an
// Update button that opens the download page; the button shows only while a download page
// is set.
class CNewVersionDig : public QWidget {
public:
    explicit CNewVersionDig(QWidget* parent = nullptr);
    QString Text() const;
    CButtonEx* UpdateButton() { return m_btnUpdate; }
    QLabel* TextLabel() { return m_text; }
    // Room kept between the text and the button or the left edge.
    static constexpr int kTextGap = 5;
    void OnUpdateButton();
    // Shows Update while a download page is set and hides it while none is; run whenever the
    // banner is shown and each time the page host lays it out.
    void ShowUpdateWhenPageSet();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_text;
    CButtonEx* m_btnUpdate;
};
