/*
 * Tests the recovered-name helpers. SafeFileName turns any recorded name into a single path
 * element of at most 255 bytes, and FitFileName joins a stem, a number and an extension within
 * that limit. NameExtension picks a name's last extension, and PortableFileName also replaces what
 * stricter file systems refuse. IsValidUtf8 confirms that shortening cut between characters.
 */
#include "engine/recover/RecoveredName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool IsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length, e.g. 0xC3 gives 2 and 0xF0 gives 4; a stray
        // continuation byte or an invalid lead gives 0 and fails.
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(RecoveredNameTest, NamesThatCannotBePathElementsAreReplaced) {
    // Slashes become '_', "." and ".." become as many underscores, an embedded NUL ends the name,
    // and backslashes stay.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"a/b.jpg", "a_b.jpg"},
        {"/etc/passwd", "_etc_passwd"},
        {"../../x", ".._.._x"},
        {"", "_"},
        {".", "_"},
        {"..", "__"},
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0", 1), "_"},
        {"...", "..."},
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
}

TEST(RecoveredNameTest, LongNamesAreShortenedAtACharacterKeepingTheExtension) {
    // 300 letters plus ".jpg" is 304 bytes, so it is cut to 255 with ".jpg" as its last 4 bytes.
    const std::string ascii = SafeFileName(std::string(300, 'a') + ".jpg");
    EXPECT_EQ(ascii.size(), 255u);
    EXPECT_EQ(ascii.substr(251), ".jpg");
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";  // é, two bytes
    // 400 bytes of two-byte characters plus ".jpeg": the cut lands between characters, so the
    // result is 254 or 255 bytes.
    const std::string cut = SafeFileName(wide + ".jpeg");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_GE(cut.size(), 254u);
    EXPECT_TRUE(IsValidUtf8(cut));
    EXPECT_EQ(cut.substr(cut.size() - 5), ".jpeg");
    std::string emoji;
    for (int i = 0; i < 80; ++i) emoji += "\xf0\x9f\x93\xb7";  // four bytes each
    // 80 four-byte characters are 320 bytes; the largest whole number of characters within 255 is
    // 63, or 252 bytes.
    const std::string e = SafeFileName(emoji);
    EXPECT_EQ(e.size(), 252u);
    EXPECT_TRUE(IsValidUtf8(e));
    // An absurd "extension" is not kept whole.
    const std::string odd = SafeFileName("x." + std::string(300, 'e'));
    EXPECT_EQ(odd.size(), 255u);
    // A name of exactly 255 bytes is left as it is.
    EXPECT_EQ(SafeFileName(std::string(255, 'k')), std::string(255, 'k'));
}

TEST(RecoveredNameTest, ShorteningNeverLeavesANameOfNothing) {
    // Runs of continuation bytes (not UTF-8) are cut at the limit, not walked back to nothing,
    // and whatever a cut leaves is still a name of its own.
    const std::string continuation(300, '\x80');
    const std::string cases[] = {
        "..." + continuation + "." + std::string(40, 'a'),
        continuation + "." + std::string(40, 'a'),
        continuation,
        ".." + continuation,
    };
    for (const std::string& in : cases) {
        const std::string out = SafeFileName(in);
        EXPECT_FALSE(out.empty());
        EXPECT_NE(out, ".");
        EXPECT_NE(out, "..");
        EXPECT_LE(out.size(), 255u);
        EXPECT_EQ(out.find('/'), std::string::npos);
    }
}

TEST(RecoveredNameTest, NumberedNamesFitToo) {
    EXPECT_EQ(FitFileName("a", "_000", ".jpg"), "a_000.jpg");
    EXPECT_EQ(FitFileName("readme", "_000", ""), "readme_000");
    // 251 + 4 + 4 is 259 bytes, so the stem is cut to 247 to keep the number and extension whole.
    const std::string fitted = FitFileName(std::string(251, 'b'), "_007", ".jpg");
    EXPECT_EQ(fitted.size(), 255u);
    EXPECT_EQ(fitted.substr(247), "_007.jpg");
    EXPECT_EQ(NameExtension("a.tar.gz"), ".gz");
    // A leading dot does not start an extension.
    EXPECT_EQ(NameExtension(".profile"), "");
    EXPECT_EQ(NameExtension("readme"), "");
}

TEST(RecoveredNameTest, PortableNamesAvoidWhatStricterFileSystemsRefuse) {
    EXPECT_EQ(PortableFileName("a:b*c?.jpg"), "a_b_c_.jpg");
    EXPECT_EQ(PortableFileName("tab\there"), "tab_here");
    // Each byte that is not valid UTF-8 is replaced by its own '_'.
    EXPECT_EQ(PortableFileName("bad\xff\xfe.txt"), "bad__.txt");
    EXPECT_EQ(PortableFileName("caf\xc3\xa9.jpg"), "caf\xc3\xa9.jpg");
    // Trailing dots and spaces are stripped; when nothing is left, as with "...", the name becomes
    // "_".
    EXPECT_EQ(PortableFileName("trailing. . "), "trailing");
    EXPECT_EQ(PortableFileName("..."), "_");
}

}  // namespace
