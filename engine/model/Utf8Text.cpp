/*
 * Counts, cuts and upper-cases UTF-8 names by code point, and turns UTF-16 into UTF-8. Utf16ToUtf8
 * packs its units into little-endian bytes and hands them to Utf16LeToUtf8, which pairs
 * surrogates, swaps lone ones for the replacement, and encodes each code point with AppendUtf8
 * after checking its encoded size against the byte limit.
 */
#include "engine/model/Utf8Text.h"

namespace {

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

size_t Utf8CharCount(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if (!IsUtf8Continuation(c)) ++count;
    return count;
}

std::string_view Utf8Prefix(std::string_view text, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Cuts at the lead byte of character maxChars + 1, so a character's continuation bytes
        // always stay with it: "aéb" with 2 gives "aé" (3 bytes).
        if (!IsUtf8Continuation(text[i]) && ++chars > maxChars) return text.substr(0, i);
    }
    return text;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpperCopy(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = AsciiUpper(c);
    return upper;
}

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

std::string Utf16LeToUtf8(const unsigned char* bytes, size_t units, size_t maxBytes, char32_t replacement) {
    if (replacement == 0) replacement = 0xFFFD;
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        char32_t c = char32_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (c == 0) break;
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x1F600. A
        // high surrogate as the last unit falls to the next branch and is replaced.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const char32_t low = char32_t(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8));
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = replacement;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = replacement;
        }
        // Checks the whole encoded length first, so a character that would pass maxBytes is
        // dropped along with the rest rather than split.
        if (maxBytes != std::string::npos && out.size() + Utf8Length(c) > maxBytes) break;
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* units, size_t maxUnits) {
    std::string bytes;
    for (size_t i = 0; i < maxUnits && units[i] != 0; ++i) {
        bytes += static_cast<char>(units[i] & 0xFF);
        bytes += static_cast<char>(units[i] >> 8);
    }
    return Utf16LeToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() / 2,
                         std::string::npos, U'_');
}
