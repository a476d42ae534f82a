#pragma once
#include <QPlainTextEdit>
#include <memory>
#include <string>

#include "ui/preview/CPreviewPages.h"

class QScrollBar;

// A read-only view that shows one page of a file at a time: the dialog owns the scrolling
// and asks for the page from a line; the view says how many lines the file has and how many
// fit. Nothing can be typed; keys, the wheel and the context menu do not reach the edit.
class CFilePreViewEdit : public QPlainTextEdit {
public:
    CFilePreViewEdit(std::unique_ptr<CPreviewPages> pages, QWidget* parent);

    // Reads the file's lines; on failure the view forgets the file and shows nothing.
    bool Open(const std::string& path);
    // Shows the page from `line`; a view without lines shows nothing.
    void ShowFromLine(int line);
    // The text of the page from `first` as the view shows it.
    QString FormatPage(int first);
    int OffsetToLine(uint64_t offset) { return static_cast<int>(m_pPages->OffsetToLine(offset)); }
    uint64_t LineToOffset(int line) { return m_pPages->LineToOffset(line); }

    int GetLineCount() const { return static_cast<int>(m_pPages->LineCount()); }
    // Recomputes and returns how many lines fit: the client height over the font's line
    // spacing (less the header line of the hex view); 1 at least.
    int GetLinesPerPage();
    int LinesPerPage() const { return m_nLinesPerPage; }
    // The height of one line of the view.
    int LineSpacing() const;

    // The window that gets the wheel's scrolling (the dialog's scroll bar), or null.
    void SetScrollWindow(QScrollBar* window) { m_pScrollWindow = window; }
    CPreviewPages& Pages() { return *m_pPages; }

protected:
    // One line of page bytes as characters.
    virtual QString DecodeLine(const std::string& bytes) const = 0;
    virtual int HeaderLines() const { return 0; }

    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    static constexpr int kMargin = 2;

private:
    std::unique_ptr<CPreviewPages> m_pPages;
    QScrollBar* m_pScrollWindow = nullptr;
    int m_nLinesPerPage = 1;
};

// The bytes 16 a row: offset, the bytes in hex and as characters, under a header line.
class CHexFilePreViewEdit : public CFilePreViewEdit {
public:
    explicit CHexFilePreViewEdit(QWidget* parent = nullptr);
    // Where the grid lines of the hex page run, in the view's viewport.
    static constexpr int kOffsetRuleX = 70;
    static constexpr int kCharacterRuleX = 500;
    int HeaderRuleY() const;

protected:
    QString DecodeLine(const std::string& bytes) const override;
    int HeaderLines() const override { return 1; }
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SetTabStops();
};

// The file as lines of text, broken at line feeds and after at most 160 bytes.
class CTextFilePreViewEdit : public CFilePreViewEdit {
public:
    explicit CTextFilePreViewEdit(QWidget* parent = nullptr);

protected:
    QString DecodeLine(const std::string& bytes) const override;
};
