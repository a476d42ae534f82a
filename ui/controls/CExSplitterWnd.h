#pragma once
#include <QSplitter>
#include <QSplitterHandle>

// A splitter that keeps one pane at a fixed size: the pane keeps its width (or height) when
// the splitter is resized, and dragging the bar moves it only between a minimum and a
// maximum. The bar is drawn as a thin grey line on white.
class CExSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    // What is fixed: nothing, a row's height or a column's width.
    enum Mode { kNoFixedPane = 0, kFixedRow = 1, kFixedColumn = 2 };
    // Width of the bar and where its grey line lies within it.
    static constexpr int kBarWidth = 6;
    static constexpr int kLineOffset = 2;
    static constexpr int kLineWidth = 2;

    explicit CExSplitterWnd(QWidget* parent = nullptr);

    // Fixes pane 0 or 1 at `ideal` pixels, movable only within [minimum, maximum].
    void SetFixedPane(Mode mode, int pane, int ideal, int minimum, int maximum);
    Mode GetMode() const { return m_nMode; }
    int FixedPane() const { return m_nFixedPane; }
    int IdealSize() const { return m_nIdeal; }
    // The fixed pane's present size: the ideal one until the bar is dragged.
    int FixedSize() const { return m_nFixedSize; }

    // The size the fixed pane gets when the bar is let go at `size`: within the limits.
    int ClampFixedSize(int size) const;
    // Moves the bar as a drag to `position` would, the fixed pane's limits applied.
    void DragBarTo(int position);

protected:
    QSplitterHandle* createHandle() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CExSplitterHandle;
    void ApplyFixedSize();

    Mode m_nMode = kNoFixedPane;
    int m_nFixedPane = 0;
    int m_nIdeal = 0;
    int m_nMinimum = 0;
    int m_nMaximum = 0;
    int m_nFixedSize = 0;
};

// The bar of a CExSplitterWnd: a grey line on white; a drag keeps the fixed pane within its
// limits.
class CExSplitterHandle : public QSplitterHandle {
public:
    CExSplitterHandle(Qt::Orientation orientation, CExSplitterWnd* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CExSplitterWnd* m_pSplitter;
    int m_nGrab = 0;
    bool m_bDragging = false;
};
