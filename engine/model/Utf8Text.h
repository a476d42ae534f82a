#pragma once
#include <cstddef>
#include <cstdint>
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

// UTF-16 units (up to maxUnits, cut at the first zero) as UTF-8; an unpaired surrogate becomes '_'.
std::string Utf16ToUtf8(const char16_t* units, size_t maxUnits);
