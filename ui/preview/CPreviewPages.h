#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/preview/CPreviewFileWindow.h"

// The pages of a file as the preview shows them: how many lines the file makes, the text of
// the page that starts at a line, and offsets to lines and back. No widget: the views show
// what these make. Pages are produced from the file window, so a page costs the bytes of
// its lines, never the file.
class CPreviewPages {
public:
    virtual ~CPreviewPages() = default;

    // Reads the file's lines; false leaves no lines.
    bool Open(const std::string& path);
    void Reset();

    int64_t LineCount() const { return m_nLineCount; }
    uint64_t FileSize() const { return m_Window.Size(); }

    virtual int64_t OffsetToLine(uint64_t offset) = 0;
    virtual uint64_t LineToOffset(int64_t line) = 0;
    // The text of the page of `linesPerPage` lines from `first`, lines ending in "\r\n". A
    // page asked for near the end starts so that it is full.
    virtual std::string FormatPage(int64_t first, int linesPerPage) = 0;

protected:
    virtual bool LoadLines() = 0;
    virtual void ResetLines() {}
    // The first line of a full page asked for at `first`.
    int64_t ClampFirst(int64_t first, int linesPerPage) const;

    std::string m_strPath;
    CPreviewFileWindow m_Window;
    int64_t m_nLineCount = 0;
};

// 16 bytes a row behind a header line, each row its offset, the bytes in hex and the bytes
// as characters (those up to 30, 0x1E, as ".").
class CHexPreviewPages : public CPreviewPages {
public:
    static const char kHeader[];

    int64_t OffsetToLine(uint64_t offset) override;
    uint64_t LineToOffset(int64_t line) override;
    std::string FormatPage(int64_t first, int linesPerPage) override;
    // The rows [a, b), a row that cannot be read left out.
    std::string FormatHexRows(int64_t a, int64_t b);

protected:
    bool LoadLines() override;
};

// Lines broken after each line feed and after at most 160 bytes (159 after the first line),
// never between the two bytes of a double-byte character. The start of every 256th line is
// kept; a line between two kept starts is found by walking on from the one before it.
class CTextPreviewPages : public CPreviewPages {
public:
    static constexpr int64_t kIndexStep = 256;
    static constexpr uint64_t kMaxLineBytes = 160;

    int64_t OffsetToLine(uint64_t offset) override;
    uint64_t LineToOffset(int64_t line) override;
    std::string FormatPage(int64_t first, int linesPerPage) override;
    // The lines [a, b), bytes up to 30 (0x1E) as spaces, each followed by "\t\r\n".
    std::string FormatTextLines(int64_t a, int64_t b);
    // Bytes the kept line starts take.
    size_t IndexBytes() const { return m_Starts.capacity() * sizeof(uint64_t); }

protected:
    bool LoadLines() override;
    void ResetLines() override { std::vector<uint64_t>().swap(m_Starts); }

private:
    // Where the line after the one starting at `start` starts; the file size for the last.
    uint64_t NextLineStart(uint64_t start);
    // The start of `line` (< line count).
    uint64_t LineStart(int64_t line);

    std::vector<uint64_t> m_Starts;  // the start of lines 0, 256, 512, ...
};
