#include "ui/preview/CPreviewPages.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {
// Bytes up to 0x1E (30) are not shown as characters: "." in the hex view, a space in the
// text view; 0x1F and above show as they are.
constexpr uint8_t kFirstShownByte = 0x1F;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kFeeds = 0x0A0A0A0A0A0A0A0AULL;  // eight line feeds
}  // namespace

bool CPreviewPages::Open(const std::string& path) {
    Reset();
    m_strPath = path;
    if (LoadLines()) return true;
    Reset();
    return false;
}

void CPreviewPages::Reset() {
    m_strPath.clear();
    m_Window.Reset();
    ResetLines();
    m_nLineCount = 0;
}

int64_t CPreviewPages::ClampFirst(int64_t first, int linesPerPage) const {
    if (first < 0) first = 0;
    if (first + linesPerPage > m_nLineCount) {
        first = m_nLineCount - linesPerPage;
        if (first < 1) first = 0;
    }
    return first;
}

// ---- hex ----

const char CHexPreviewPages::kHeader[] =
    "   Offset  \t\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\tA\tB\tC\tD\tE\tF\t\t\tANSI ASCII\r\n";

bool CHexPreviewPages::LoadLines() {
    if (!m_Window.LoadFile(m_strPath)) return false;
    m_nLineCount = static_cast<int64_t>((m_Window.Size() + 15) / 16);
    return true;
}

int64_t CHexPreviewPages::OffsetToLine(uint64_t offset) {
    return offset < m_Window.Size() ? static_cast<int64_t>(offset / 16) : 0;
}

uint64_t CHexPreviewPages::LineToOffset(int64_t line) {
    return line >= 0 && line < m_nLineCount ? static_cast<uint64_t>(line) * 16 : 0;
}

std::string CHexPreviewPages::FormatPage(int64_t first, int linesPerPage) {
    first = ClampFirst(first, linesPerPage);
    return kHeader + FormatHexRows(first, std::min<int64_t>(first + linesPerPage, m_nLineCount));
}

// Every row, the last one too, is the offset and sixteen tab-led cells (a missing byte's
// cell blank), so that each byte stands under its column heading.
std::string CHexPreviewPages::FormatHexRows(int64_t a, int64_t b) {
    std::string text;
    const uint64_t size = m_Window.Size();
    for (int64_t row = std::max<int64_t>(a, 0); row < b; ++row) {
        const uint64_t offset = static_cast<uint64_t>(row) * 16;
        if (offset >= size) break;
        const uint64_t count = std::min<uint64_t>(16, size - offset);
        const uint8_t* bytes = m_Window.ReadWindow(offset, count);
        if (!bytes) continue;
        char cell[24];
        std::snprintf(cell, sizeof cell, "%08" PRIX64, offset);
        text += cell;
        std::string characters;
        for (uint64_t i = 0; i < 16; ++i) {
            if (i < count) {
                std::snprintf(cell, sizeof cell, "\t%02X", bytes[i]);
                text += cell;
                characters += bytes[i] < kFirstShownByte ? '.' : static_cast<char>(bytes[i]);
            } else {
                text += "\t ";
            }
        }
        text += "\t\t" + characters + "\t\r\n";
    }
    return text;
}

// ---- text ----

// One pass over the file, a window at a time, by the rule of NextLineStart (which pages
// use later); a window is always read from the start of the line being walked, so that a
// break can look back over the line.
bool CTextPreviewPages::LoadLines() {
    ResetLines();
    if (!m_Window.LoadFile(m_strPath)) return false;
    const uint64_t size = m_Window.Size();
    // Every line holds a byte at least: room for every kept start, of which only the pages
    // written become memory; what is left over is given back below.
    m_Starts.reserve(static_cast<size_t>(size / kIndexStep + 2));
    int64_t lines = 0;
    if (size > 0) {
        m_Starts.push_back(0);
        lines = 1;
    }
    uint64_t start = 0;
    uint64_t breakAt = kMaxLineBytes - 1;
    uint64_t i = 0;
    // The last byte is never examined.
    while (size >= 2 && i <= size - 2) {
        uint64_t held = 0;
        const uint8_t* bytes = m_Window.Held(start, held);
        if (!bytes || i >= start + held) {
            if (!m_Window.ReadWindow(start, std::min(m_Window.Capacity(), size - start))) break;
            bytes = m_Window.Held(start, held);
            if (!bytes || i >= start + held) break;
        }
        const uint64_t base = start;  // bytes[k - base] is byte k; the window stays put below
        const uint64_t stop = std::min(size - 1, base + held);
        while (i < stop) {
            // Short lines: the line feeds of eight bytes at a time, as long as no length
            // break falls among them (then the line is walked again below from its start).
            while (i + 8 <= stop) {
                uint64_t word = 0;
                std::memcpy(&word, bytes + (i - base), 8);
                if (word == kFeeds) break;  // a run of empty lines: counted below
                const uint64_t x = word ^ kFeeds;  // line feeds become zero bytes
                uint64_t feeds = ~(((x & kLow7) + kLow7) | x | kLow7);
                bool walk = false;
                for (; feeds; feeds &= feeds - 1) {
                    const uint64_t at = i + (static_cast<uint64_t>(__builtin_ctzll(feeds)) >> 3);
                    if (at > breakAt) {
                        walk = true;
                        break;
                    }
                    if (lines % kIndexStep == 0) m_Starts.push_back(at + 1);
                    ++lines;
                    start = at + 1;
                    breakAt = start + kMaxLineBytes - 2;
                }
                if (walk || i + 7 >= breakAt) {
                    i = start;
                    break;
                }
                i += 8;
            }
            if (i >= stop) break;
            // The byte that ends the line: a line feed, or the byte at the length break.
            const uint64_t limit = std::min(breakAt, stop - 1);
            uint64_t end = i;
            if (bytes[i - base] == '\n') {
                // A run of line feeds: each ends a line of its own.
                uint64_t feeds = i + 1;
                for (uint64_t word = 0; feeds + 8 <= stop; feeds += 8) {
                    std::memcpy(&word, bytes + (feeds - base), 8);
                    if (word != kFeeds) break;
                }
                while (feeds < stop && bytes[feeds - base] == '\n') ++feeds;
                const uint64_t step = static_cast<uint64_t>(kIndexStep);
                const uint64_t first = static_cast<uint64_t>(lines);  // the line that starts at i + 1
                const uint64_t count = feeds - (i + 1);
                for (uint64_t line = (first + step - 1) / step * step; line < first + count; line += step)
                    m_Starts.push_back(i + 1 + (line - first));
                lines += static_cast<int64_t>(count);
                end = feeds - 1;
            } else {
                // Short lines are found byte by byte, longer ones by the library's search.
                const uint64_t near = std::min(limit, i + 15);
                uint64_t at = i + 1;
                while (at <= near && bytes[at - base] != '\n') ++at;
                const void* feed = at <= near ? bytes + (at - base)
                                   : at <= limit ? std::memchr(bytes + (at - base), '\n', limit - at + 1)
                                                 : nullptr;
                if (feed) end = base + static_cast<uint64_t>(static_cast<const uint8_t*>(feed) - bytes);
                else if (breakAt < stop) end = breakAt;
                else {
                    i = stop;  // the line goes on past the window: read on from its start
                    break;
                }
            }
            uint64_t next = end + 1;
            if (bytes[end - base] != '\n') {
                uint64_t run = 0;
                for (uint64_t k = end + 1; k > start && bytes[k - 1 - base] >= 0x80; --k) ++run;
                if (run & 1) next = end;  // the byte begins a double-byte character
            }
            if (lines % kIndexStep == 0) m_Starts.push_back(next);
            ++lines;
            start = next;
            breakAt = start + kMaxLineBytes - 2;
            i = next;
        }
    }
    m_Starts.shrink_to_fit();
    m_nLineCount = lines;
    return true;
}

// The line that starts at `start` ends after its first line feed, or where the length rule
// breaks it: the first line after 160 bytes, a later one after 159 (it begins one byte after
// the byte that ended the line before). A break that would fall between the two bytes of a
// double-byte character (an odd run of bytes of 0x80 or more) comes one byte earlier. The
// last byte of the file never breaks a line. Runs of such bytes are counted afresh at each
// line start: whatever line broke before left an even run behind it.
uint64_t CTextPreviewPages::NextLineStart(uint64_t start) {
    const uint64_t size = m_Window.Size();
    if (size < 2 || start + 1 >= size) return size;
    const uint64_t breakAt = start == 0 ? kMaxLineBytes - 1 : start + kMaxLineBytes - 2;
    const uint64_t last = std::min(breakAt, size - 2);
    const uint64_t length = last - start + 1;
    const uint8_t* bytes = m_Window.ReadWindow(start, length);
    if (!bytes) return size;
    if (const void* feed = std::memchr(bytes, '\n', length))
        return start + static_cast<uint64_t>(static_cast<const uint8_t*>(feed) - bytes) + 1;
    if (breakAt != last) return size;
    uint64_t run = 0;
    for (uint64_t i = length; i > 0 && bytes[i - 1] >= 0x80; --i) ++run;
    return (run & 1) ? breakAt : breakAt + 1;
}

uint64_t CTextPreviewPages::LineStart(int64_t line) {
    const size_t kept = static_cast<size_t>(line / kIndexStep);
    if (kept >= m_Starts.size()) return m_Window.Size();
    uint64_t start = m_Starts[kept];
    for (int64_t i = 0; i < line % kIndexStep; ++i) start = NextLineStart(start);
    return start;
}

int64_t CTextPreviewPages::OffsetToLine(uint64_t offset) {
    if (offset >= m_Window.Size() || m_nLineCount <= 1) return 0;
    const auto after = std::upper_bound(m_Starts.begin(), m_Starts.end(), offset);
    const int64_t kept = static_cast<int64_t>(after - m_Starts.begin()) - 1;
    int64_t line = kept * kIndexStep;
    uint64_t start = m_Starts[static_cast<size_t>(kept)];
    for (;;) {
        const uint64_t next = NextLineStart(start);
        if (next > offset || line + 1 >= m_nLineCount) return line;
        start = next;
        ++line;
    }
}

uint64_t CTextPreviewPages::LineToOffset(int64_t line) {
    return line >= 0 && line < m_nLineCount ? LineStart(line) : 0;
}

std::string CTextPreviewPages::FormatPage(int64_t first, int linesPerPage) {
    first = ClampFirst(first, linesPerPage);
    return FormatTextLines(first, std::min<int64_t>(first + linesPerPage, m_nLineCount));
}

std::string CTextPreviewPages::FormatTextLines(int64_t a, int64_t b) {
    std::string text;
    if (a < 0) a = 0;
    if (a >= b) return text;
    uint64_t start = LineStart(a);
    for (int64_t line = a; line < b; ++line) {
        const uint64_t next = NextLineStart(start);
        const uint64_t length = std::min(next - start, kMaxLineBytes);
        const uint8_t* bytes = m_Window.ReadWindow(start, length);
        if (bytes) {
            std::string piece(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
            for (char& c : piece)
                if (static_cast<uint8_t>(c) < kFirstShownByte) c = ' ';
            text += piece + "\t\r\n";
        }
        start = next;
    }
    return text;
}
