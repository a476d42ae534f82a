#pragma once
#include <QColor>
#include <QWidget>

// A custom-painted progress bar with the range, position and step rules the windows rely
// on: the position stays inside the range, and a step past the upper end starts again from
// the lower end.
class CProgressBar : public QWidget {
public:
    explicit CProgressBar(QWidget* parent = nullptr);

    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Returns the previous position.
    int SetPos(int position);
    int GetPos() const { return m_nPos; }
    // Returns the previous step.
    int SetStep(int step);
    // Advances by the step; returns the previous position.
    int StepIt();
    void SetBarColor(const QColor& color);
    void SetBkColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    int m_nStep = 10;
    QColor m_barColor{0, 120, 215};
    QColor m_bkColor{Qt::white};
};
