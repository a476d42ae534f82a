#pragma once
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class CButtonEx;
class CEditPlus;
class QPainter;

// One tab of the strip: its name, the window it shows, where it is drawn and, for the
// closable "Search" tab, its close box.
struct TabItem {
    bool closable = false;
    QRect rect;
    QString name;
    QWidget* window = nullptr;
    bool selected = false;
    QRect closeRect;
    bool closePressed = false;

    void Draw(QPainter& painter) const;
    void DrawSelectedBackground(QPainter& painter) const;
    void DrawCloseBox(QPainter& painter) const;
};

// The tab strip of the found-files page: owner-drawn tabs ("Path", "Type" and, after a
// search, a closable "Search"), each showing one registered window in the area below the
// strip, and along the top the report-list and thumbnail buttons, the preview button and
// the search box with its button. A change of tab is reported by viewTabChanged().
class CTabCtrlPlus : public QWidget {
    Q_OBJECT
public:
    // Child ids of the strip's controls.
    enum : int {
        kSearchBoxId = 1010,
        kThumbnailButtonId = 1012,
        kListButtonId = 1013,
        kSearchButtonId = 1019,
        kPreviewButtonId = 1036,
    };
    // Height of the strip above the content area.
    static constexpr int kStripHeight = 20;
    // Room kept between the last tab and the search box's frame.
    static constexpr int kSearchBoxGap = 4;

    explicit CTabCtrlPlus(QWidget* parent = nullptr);
    ~CTabCtrlPlus() override;

    // Registers a window a tab can show; answers its index. The window becomes a child of
    // the strip and is hidden until its tab is selected.
    int AddWindow(QWidget* window);
    // Appends a tab for the registered window of that index; nothing when there is none.
    void AddTab(const QString& name, int windowIndex);
    // Selects tab 0, removes the tab at the index (the first tab when it is not positive)
    // and lays the tabs out.
    void RemoveTab(int index);
    void SelectTab(int index);
    // Index of the selected tab, or -1.
    int GetSelectedTab() const;
    // Window of the selected tab, or null.
    QWidget* GetSelectedWindow() const;
    void LayoutTabs();

    int TabCount() const { return int(m_tabs.size()); }
    const TabItem& Tab(int index) const { return *m_tabs[size_t(index)]; }
    CButtonEx* ThumbnailButton() const { return m_pThumbnailButton; }
    CButtonEx* ListButton() const { return m_pListButton; }
    CButtonEx* PreviewButton() const { return m_pPreviewButton; }
    CButtonEx* SearchButton() const { return m_pSearchButton; }
    CEditPlus* SearchBox() const { return m_pSearchBox; }
    // The left edge of the search box's frame: the middle of the strip, moved right of the
    // last tab when the tabs reach that far.
    int SearchFrameLeft() const;
    // The content area, where the selected tab's window lies.
    QRect ContentRect() const;

    // The view buttons: thumbnails or the report list for the pane on show.
    void OnThumbnailButton();
    void OnListButton();
    // The search button: the box's text without trailing white space goes to searchRequested.
    void OnSearchButton();
    void OnPreviewButton();

signals:
    // The selected tab changed by a click or by closing the "Search" tab.
    void viewTabChanged();
    // The page searches the found files' names for the text.
    void searchRequested(const QString& text);
    // The page previews the focused file.
    void previewRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PlaceChildren();
    void PlaceSearchBox();

    std::vector<QWidget*> m_windows;
    std::vector<std::shared_ptr<TabItem>> m_tabs;
    CButtonEx* m_pThumbnailButton = nullptr;
    CButtonEx* m_pListButton = nullptr;
    CButtonEx* m_pPreviewButton = nullptr;
    CButtonEx* m_pSearchButton = nullptr;
    CEditPlus* m_pSearchBox = nullptr;
    QFont m_searchFont;
    QFont m_tabFont;
    bool m_bCaptured = false;
};
