#include "engine/recover/RecoveredName.h"

#include <cstring>

#include "platform/FileSystem.h"

namespace {

constexpr size_t kMaxName = platform::kMaxNameBytes;
// An extension longer than this is not kept whole when a name must be shortened.
constexpr size_t kMaxKeptExtension = 32;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The longest prefix of text of at most `bytes` bytes that ends on a character boundary. A
// character is at most four bytes; where more continuation bytes follow each other the text
// is not UTF-8 there and is cut at `bytes` itself.
std::string_view CutAtBoundary(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t cut = bytes;
    while (cut > 0 && bytes - cut < 3 && IsContinuation(static_cast<unsigned char>(text[cut]))) --cut;
    if (IsContinuation(static_cast<unsigned char>(text[cut]))) cut = bytes;
    return text.substr(0, cut);
}

// "", "." and ".." name no file of their own.
std::string NotSpecial(std::string name) {
    if (name.empty() || name == ".") return "_";
    if (name == "..") return "__";
    return name;
}

// The length of the UTF-8 sequence starting at text[i], or 0 when it is not well formed.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || (n == 2 && c < 0xC2) || text.size() - i < n) return 0;
    for (size_t k = 1; k < n; ++k)
        if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return 0;
    return n;
}

}  // namespace

std::string_view NameExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot);
}

std::string FitFileName(std::string_view base, std::string_view suffix, std::string_view extension) {
    if (extension.size() > kMaxKeptExtension) extension = CutAtBoundary(extension, kMaxKeptExtension);
    const size_t room = kMaxName - suffix.size() - extension.size();  // suffixes are a few bytes
    std::string out(CutAtBoundary(base, room));
    if (out.empty() && base.empty() == false) out = "_";
    out.append(suffix);
    out.append(extension);
    return out;
}

std::string SafeFileName(std::string_view name) {
    const size_t zero = name.find('\0');
    if (zero != std::string_view::npos) name = name.substr(0, zero);
    std::string clean(name);
    for (char& c : clean)
        if (c == '/') c = '_';
    if (clean.size() > kMaxName) {
        const std::string_view ext = NameExtension(clean);
        clean = ext.size() > kMaxKeptExtension
                    ? std::string(CutAtBoundary(clean, kMaxName))
                    : FitFileName(std::string_view(clean).substr(0, clean.size() - ext.size()), "", ext);
    }
    return NotSpecial(std::move(clean));  // also after a cut, which may leave next to nothing
}

std::string PortableFileName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const size_t n = Utf8SequenceLength(name, i);
        if (n == 0) {
            out.push_back('_');
            ++i;
            continue;
        }
        const char c = name[i];
        if (n == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || std::strchr("\"*/:<>?\\|", c) != nullptr))
            out.push_back('_');
        else
            out.append(name.substr(i, n));
        i += n;
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    if (out.empty()) out = "_";
    return SafeFileName(out);
}
