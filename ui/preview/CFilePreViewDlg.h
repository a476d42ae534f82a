#pragma once
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

class CButtonEx;
class CHexFilePreViewEdit;
class CImageWindow;
class CTextFilePreViewEdit;
class CVscrollwnd;
class QLabel;

// The file the preview shows: the copy to read, the name printed under it, and whether the
// file pane has files before and after it. `endPreview`: there is nothing to show (the disk
// stopped responding; the page has told the user), so the preview closes.
struct PreviewFile {
    std::string path;
    std::string name;
    bool hasPrevious = false;
    bool hasNext = false;
    bool endPreview = false;
};

// How the preview asks its page for the neighbouring file of the same file pane: the page
// copies that file and answers with what to show. `shownFiles` is the pane's file count.
struct PreviewNavigator {
    bool hasPrevious = false;
    bool hasNext = false;
    int shownFiles = 1;
    std::function<PreviewFile(int direction)> prepare;  // 0 previous file, 1 next file
};

// The modal window in which the user looks at one found file before recovering it: as an
// image when it opens as one, else as text, and on request as a hex dump; the arrows step
// to the previous and next file of the pane. Fixed at 800 by 600 pixels.
class CFilePreViewDlg : public QDialog {
public:
    enum Page { kTextPage = 0, kHexPage = 1, kImagePage = 2 };
    static const char kHint[];

    explicit CFilePreViewDlg(QWidget* parent = nullptr);
    ~CFilePreViewDlg() override;

    void SetFile(const std::string& path, const std::string& name);
    void SetNavigator(PreviewNavigator navigator);
    // Shows the file and returns when the window is closed.
    int DoModal();

    // The commands of the arrows and of the Hex and Text buttons.
    void OnPreviousFile();
    void OnNextFile();
    void ShowHexView();
    void ShowTextView();
    // Shows the page at the scroll position; unless forced, at most once every 100 ms (a
    // refresh held back is made when the 100 ms are over).
    void RefreshCurrentPage(bool force);

    int CurrentPage() const { return m_nPage; }
    int Mode() const { return m_nMode; }
    int TextLineCount() const { return m_nTextLines; }
    int HexLineCount() const { return m_nHexLines; }
    int LinesPerPage() const { return m_nLinesPerPage; }
    CTextFilePreViewEdit* TextView() const { return m_pTextView; }
    CHexFilePreViewEdit* HexView() const { return m_pHexView; }
    CImageWindow* ImageWindow() const { return m_pImageWindow; }
    CVscrollwnd* ScrollWindow() const { return m_pScrollWindow; }
    QLabel* HintLine() const { return m_pHint; }
    QLabel* FileNameLine() const { return m_pFileName; }
    CButtonEx* PreviousButton() const { return m_pPrevious; }
    CButtonEx* NextButton() const { return m_pNext; }
    CButtonEx* HexButton() const { return m_pHexButton; }
    CButtonEx* TextButton() const { return m_pTextButton; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnInitDialog();
    void LayoutControls();
    void LoadPreviewFile();
    void ShowCurrentPage();
    void RefreshViewPage(bool text);
    // The scroll bar over `lines` lines at position 0.
    void SetScrollLines(int lines);
    void OnScroll();
    void ShowNameAndHint();

    CTextFilePreViewEdit* m_pTextView = nullptr;
    CHexFilePreViewEdit* m_pHexView = nullptr;
    CVscrollwnd* m_pScrollWindow = nullptr;
    CImageWindow* m_pImageWindow = nullptr;
    QLabel* m_pHint = nullptr;
    QLabel* m_pFileName = nullptr;
    CButtonEx* m_pPrevious = nullptr;
    CButtonEx* m_pNext = nullptr;
    CButtonEx* m_pHexButton = nullptr;
    CButtonEx* m_pTextButton = nullptr;
    QTimer m_HeldRefresh;

    std::string m_strPath;
    std::string m_strName;
    PreviewNavigator m_Navigator;
    bool m_bImageLoaded = false;
    bool m_bInitialised = false;
    int m_nTextLines = 0;
    int m_nHexLines = 0;
    int m_nScrollLines = 0;
    int m_nLinesPerPage = 1;
    uint32_t m_nLastRefresh = 0;
    bool m_bRefreshed = false;
    int m_nMode = 2;
    int m_nPage = kTextPage;
};
