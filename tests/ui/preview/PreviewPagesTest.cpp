// The pages of the hex and text preview, without a widget: line counts, page texts, the
// line breaks of the text view against a plain byte-by-byte walk, files larger than the
// 1 MiB window, and the size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "ui/preview/PreviewTestFiles.h"
#include "ui/preview/CPreviewPages.h"

namespace {

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

TEST(PreviewPages, EmptyFileHasNoLinesInEitherView) {
    PreviewFiles files;
    const std::string path = files.Write("empty", "");
    CHexPreviewPages hex;
    CTextPreviewPages text;
    ASSERT_TRUE(hex.Open(path));
    ASSERT_TRUE(text.Open(path));
    EXPECT_EQ(hex.LineCount(), 0);
    EXPECT_EQ(text.LineCount(), 0);
    EXPECT_EQ(hex.FormatPage(0, 10), CHexPreviewPages::kHeader);
    EXPECT_EQ(text.FormatPage(0, 10), "");
    EXPECT_FALSE(text.Open(files.Path("missing")));
    EXPECT_EQ(text.LineCount(), 0);
}

TEST(PreviewPages, HexRowsPutEveryByteUnderItsHeading) {
    PreviewFiles files;
    std::string bytes;
    for (int i = 0; i < 17; ++i) bytes += static_cast<char>(0x41 + i);
    bytes[3] = 0x1E;  // "." in the characters
    bytes[4] = 0x1F;  // as it is
    CHexPreviewPages hex;
    ASSERT_TRUE(hex.Open(files.Write("17", bytes)));
    EXPECT_EQ(hex.LineCount(), 2);
    const std::string page = hex.FormatPage(0, 5);
    EXPECT_EQ(page, std::string(CHexPreviewPages::kHeader) +
                        "00000000\t41\t42\t43\t1E\t1F\t46\t47\t48\t49\t4A\t4B\t4C\t4D\t4E\t4F\t50\t\tABC.\x1f" "FGHIJKLMNOP\t\r\n"
                        "00000010\t51\t \t \t \t \t \t \t \t \t \t \t \t \t \t \t \t\tQ\t\r\n");

    // A file of exactly 32 bytes: its second row is as full as its first.
    CHexPreviewPages two;
    ASSERT_TRUE(two.Open(files.Write("32", std::string(32, '\x7f'))));
    EXPECT_EQ(two.LineCount(), 2);
    const std::string rows = two.FormatHexRows(0, 2);
    const size_t split = rows.find("\r\n") + 2;
    EXPECT_EQ(rows.substr(split).substr(8), rows.substr(0, split).substr(8));
    EXPECT_EQ(two.OffsetToLine(17), 1);
    EXPECT_EQ(two.OffsetToLine(32), 0);
    EXPECT_EQ(two.LineToOffset(1), 16u);
    EXPECT_EQ(two.LineToOffset(2), 0u);
}

TEST(PreviewPages, TextBytesBelow30BecomeSpacesAndCrLfEndsLines) {
    PreviewFiles files;
    CTextPreviewPages text;
    ASSERT_TRUE(text.Open(files.Write("crlf", std::string("one\r\ntwo\x1e\x1f\tx\r\nlast"))));
    EXPECT_EQ(text.LineCount(), 3);
    EXPECT_EQ(text.FormatPage(0, 10), Lines({"one  \t", "two \x1f x  \t", "last\t"}));
}

TEST(PreviewPages, LongLinesBreakAt160ThenAt159Bytes) {
    PreviewFiles files;
    CTextPreviewPages text;
    ASSERT_TRUE(text.Open(files.Write("400", std::string(400, 'a'))));
    EXPECT_EQ(text.LineCount(), 3);
    EXPECT_EQ(text.LineToOffset(0), 0u);
    EXPECT_EQ(text.LineToOffset(1), 160u);
    EXPECT_EQ(text.LineToOffset(2), 319u);
    EXPECT_EQ(text.OffsetToLine(318), 1);
    EXPECT_EQ(text.OffsetToLine(319), 2);
    EXPECT_EQ(text.FormatPage(0, 1), std::string(160, 'a') + "\t\r\n");
}

TEST(PreviewPages, BreakNeverSplitsADoubleByteCharacter) {
    PreviewFiles files;
    struct Case {
        const char* what;
        std::string bytes;
        uint64_t secondLine;
    };
    std::string odd(200, 'a');
    odd[159] = '\xb0';  // a pair begins at the break: the line ends before it
    odd[160] = '\xa1';
    std::string even(200, 'a');
    even[158] = '\xb0';  // the pair ends at the break: the line ends after it
    even[159] = '\xa1';
    const Case cases[] = {{"odd run", odd, 159}, {"even run", even, 160}};
    for (const Case& c : cases) {
        CTextPreviewPages text;
        ASSERT_TRUE(text.Open(files.Write("dbcs", c.bytes))) << c.what;
        EXPECT_EQ(text.LineToOffset(1), c.secondLine) << c.what;
        EXPECT_EQ(ReferenceLineStarts(c.bytes)[1], c.secondLine) << c.what;
    }
}

TEST(PreviewPages, LastPageIsFull) {
    PreviewFiles files;
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += "line " + std::to_string(i) + "\n";
    CTextPreviewPages text;
    ASSERT_TRUE(text.Open(files.Write("100", bytes)));
    ASSERT_EQ(text.LineCount(), 100);
    const std::string last = text.FormatPage(95, 10);
    EXPECT_EQ(last.substr(0, 7), "line 90");
    EXPECT_NE(last.find("line 99"), std::string::npos);
    // A page larger than the file starts at the first line.
    EXPECT_EQ(text.FormatPage(50, 200).substr(0, 6), "line 0");
}

// Text of every kind of line over several windows: the paged index must give the same
// starts as the plain walk, for every line, and pages read across window ends.
TEST(PreviewPages, TextLinesOfAFileLargerThanTheWindowMatchThePlainWalk) {
    PreviewFiles files;
    std::mt19937 random(7);
    std::string data;
    while (data.size() < 3 * CPreviewFileWindow::kWindowBytes + 12345) {
        switch (random() % 6) {
            case 4: data += std::string(random() % 40, '\n'); break;                  // runs of empty lines
            case 5: for (int k = random() % 30; k > 0; --k) data += "a\n"; break;     // very short lines
            case 0: data += std::string(random() % 60, 'x') + "\n"; break;            // short lines
            case 1: data += std::string(random() % 700, 'y'); break;                  // long runs
            case 2: data += std::string(random() % 9, '\xc4') + "z"; break;          // high-byte runs
            default: data += "\r\n\t" + std::string(random() % 170, '\xb1'); break;  // CRLF and runs
        }
    }
    const std::vector<uint64_t> reference = ReferenceLineStarts(data);
    CTextPreviewPages text;
    ASSERT_TRUE(text.Open(files.Write("big.txt", data)));
    ASSERT_EQ(text.LineCount(), static_cast<int64_t>(reference.size() - 1));
    for (int64_t line = 0; line < text.LineCount(); ++line)
        ASSERT_EQ(text.LineToOffset(line), reference[static_cast<size_t>(line)]) << "line " << line;
    for (int64_t line : {int64_t(0), text.LineCount() / 2, text.LineCount() - 1}) {
        const uint64_t start = reference[static_cast<size_t>(line)];
        EXPECT_EQ(text.OffsetToLine(start), line);
        const uint64_t end = reference[static_cast<size_t>(line) + 1];
        EXPECT_EQ(text.OffsetToLine(end - 1), line);
        std::string expected = data.substr(start, end - start);
        for (char& c : expected)
            if (static_cast<uint8_t>(c) < 30) c = ' ';
        EXPECT_EQ(text.FormatTextLines(line, line + 1), expected + "\t\r\n") << "line " << line;
    }
    // The kept starts are a fraction of the lines.
    EXPECT_LE(text.IndexBytes(), (reference.size() / CTextPreviewPages::kIndexStep + 1) * sizeof(uint64_t));
}

TEST(PreviewPages, HexPagesOfAFileLargerThanTheWindow) {
    PreviewFiles files;
    std::string data(2 * CPreviewFileWindow::kWindowBytes + 7, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 16));
    CHexPreviewPages hex;
    ASSERT_TRUE(hex.Open(files.Write("big.bin", data)));
    ASSERT_EQ(hex.LineCount(), static_cast<int64_t>((data.size() + 15) / 16));
    // A middle page straddling the first window's end, and the last page.
    const int64_t middle = static_cast<int64_t>(CPreviewFileWindow::kWindowBytes / 16) - 2;
    const std::string page = hex.FormatPage(middle, 4);
    EXPECT_NE(page.find("000FFFE0\t"), std::string::npos);
    EXPECT_NE(page.find("00100010\t"), std::string::npos);
    char byte[8];
    std::snprintf(byte, sizeof byte, "\t%02X", static_cast<uint8_t>(data[0x100010]));
    EXPECT_EQ(page.substr(page.find("00100010") + 8, 3), byte);
    const std::string last = hex.FormatPage(hex.LineCount(), 4);
    EXPECT_NE(last.find("00200000\t"), std::string::npos);
    // The last row: seven bytes, nine blank cells, the characters.
    std::string row = "00200000";
    std::string characters;
    for (size_t i = 0x200000; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, "\t%02X", static_cast<uint8_t>(data[i]));
        row += byte;
        characters += static_cast<uint8_t>(data[i]) < 0x1F ? '.' : data[i];
    }
    for (int i = 0; i < 9; ++i) row += "\t ";
    row += "\t\t" + characters + "\t\r\n";
    EXPECT_EQ(last.substr(last.size() - row.size()), row);
}

TEST(PreviewPages, SizeLimitIsOneHundredMebibytes) {
    PreviewFiles files;
    const std::string path = files.Path("limit");
    std::ofstream(path).close();
    std::filesystem::resize_file(path, CPreviewFileWindow::kMaxFileBytes);
    CHexPreviewPages hex;
    EXPECT_TRUE(hex.Open(path));
    EXPECT_EQ(hex.LineCount(), 6553600);
    EXPECT_NE(hex.FormatPage(hex.LineCount(), 3).find("063FFFF0\t00"), std::string::npos);
    std::filesystem::resize_file(path, CPreviewFileWindow::kMaxFileBytes + 1);
    EXPECT_FALSE(hex.Open(path));
    EXPECT_EQ(hex.LineCount(), 0);
}

}  // namespace
