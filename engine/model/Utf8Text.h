#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Small text helpers for file names, which are UTF-8 on this platform. A "character" is a
// code point; only ASCII letters change case, as in file-system names.

// The number of code points in text (bytes that are not UTF-8 continuation bytes).
size_t Utf8CharCount(std::string_view text);
// The first maxChars code points of text.
std::string_view Utf8Prefix(std::string_view text, size_t maxChars);

char AsciiUpper(char c);
// A copy of text with ASCII letters in upper case.
std::string AsciiUpperCopy(std::string_view text);

// UTF-16LE text (`units` code units at `bytes`) as UTF-8. A lone surrogate becomes
// `replacement` (U+FFFD when 0); conversion stops at a zero unit. At most `maxBytes` bytes
// are produced, never cutting a character in two.
std::string Utf16LeToUtf8(const unsigned char* bytes, size_t units, size_t maxBytes = std::string::npos,
                          char32_t replacement = 0);
// The same for UTF-16 units already in memory (up to maxUnits, cut at the first zero); an
// unpaired surrogate becomes '_'.
std::string Utf16ToUtf8(const char16_t* units, size_t maxUnits);
