#pragma once
#include <QAbstractScrollArea>
#include <QRect>

// A child window with both scroll bars that turns scrolling and the wheel into horizontal
// and vertical offsets for what it shows (SetScrollX, SetScrollY). A bar is hidden while
// its content fits, and with no content (extent -1).
class CScrollWnd : public QAbstractScrollArea {
public:
    explicit CScrollWnd(QWidget* parent = nullptr);

    // Becomes a visible child of `parent` at `rect`.
    virtual void Create(const QRect& rect, QWidget* parent);
    virtual void SetScrollY(int position) { (void)position; }
    virtual void SetScrollX(int position) { (void)position; }
    virtual void UpdateScrollBars();

    void SetContentSize(int width, int height);
    // Range 0 .. n of that bar with its page; a bar not needed is disabled, not hidden.
    void SetScrollRangeX(int n);
    void SetScrollRangeY(int n);

    int ContentWidth() const { return m_nContentWidth; }
    int ContentHeight() const { return m_nContentHeight; }
    QWidget* Owner() const { return m_pOwner; }

protected:
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QRect m_ClientRect;
    int m_nContentWidth = -1;
    int m_nContentHeight = -1;
    int m_nPageX = 10;
    int m_nPageY = 10;

private:
    QWidget* m_pOwner = nullptr;
};
